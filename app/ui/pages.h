#pragma once

namespace dm {

// Puts every built screen into the route table's registry (routes without a screen show the
// placeholder page). Called once before the router is first made.
void registerPages();

// Each area registers its own screens.
void registerShellPages();       // app shell, splash (ui/shell)
void registerAuthPages();        // sign-in, sign-up, password recovery and change (ui/auth)
void registerOnboardingPages();  // store creation (ui/onboarding)
void registerPlatformPages();    // the operator console and its second factor (ui/platform)
void registerInvoicesPages();    // invoice list, review queue (ui/invoices)
void registerCustomersPages();   // customers (ui/customers)
void registerSettingsPages();    // store settings, activity log (ui/settings)
void registerStaffPages();       // staff and roles (ui/staff)
void registerHomePages();        // home dashboard (ui/home)
void registerReportsPages();     // period reports (ui/reports)
void registerPosPages();         // the till (ui/pos)
void registerProductPages();     // products and stock (ui/products)
void registerInventoryPages();   // stock control (ui/inventory)
void registerWhatsAppPages();    // the WhatsApp page (ui/whatsapp)
void registerZatcaPages();       // the e-invoicing console (ui/settings/zatca_page)

}  // namespace dm
