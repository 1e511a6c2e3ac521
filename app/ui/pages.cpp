/*
 * Runs the registration functions of the screen areas once: a static flag, set before the first of
 * them, makes later calls do nothing.
 */
#include "ui/pages.h"

namespace dm {

void registerPages() {
  static bool done = false;
  if (done) return;
  done = true;
  registerShellPages();
  registerAuthPages();
  registerOnboardingPages();
  registerPlatformPages();
  registerInvoicesPages();
  registerCustomersPages();
  registerSettingsPages();
  registerStaffPages();
  registerHomePages();
  registerReportsPages();
  registerPosPages();
  registerProductPages();
  registerInventoryPages();
  registerWhatsAppPages();
  registerZatcaPages();
}

}  // namespace dm
