/*
 * Checks what a store context answers after it is read from a single reply: permissions, limits,
 * modules, payment methods, colours, tax readiness and the seller. Each test takes a fresh Json
 * from reply() and edits its own copy, so no change reaches another test. Much of it concerns the
 * difference between missing, null, false and wrongly typed values, because the answer to each
 * depends on the question asked.
 */
#include "data/store_context.h"

#include <gtest/gtest.h>

using namespace dm;

namespace {
// Odd values are mixed in on purpose: a limit as text, a null permission, a module set by text and
// a colour without its # sign.
Json reply() {
  return Json::parse(R"({
    "tenant":{"id":"t1","name":"متجر النخبة","vat_number":"300000000000003","address":"Riyadh","clock_24h":true,
              "brand_color":"#1E40AF","accent_color":"f59e0b","invoice_terms":[" a ",""]},
    "member":{"id":"m1","display_name":"Sara","role_id":"r1","role_key":"cashier","role_name":"Cashier"},
    "permissions":{"pos.sell":true,"pos.edit_price":"15","invoices.view":null,"reports.dashboard":false},
    "activity":{"primary":"abayas","csr_industry":null,"isic":" 4771 "},
    "modules":{"variants":"no","quotes":false},
    "payment_methods":{"mada":false}
  })");
}
}  // namespace

TEST(StoreContext, PermissionsModulesAndMethods) {
  const StoreContext c = StoreContext::fromJson(reply());
  EXPECT_TRUE(c.can("pos.sell"));
  EXPECT_TRUE(c.can("invoices.view"));      // any value but false grants
  EXPECT_FALSE(c.can("reports.dashboard"));  // false is a refusal
  // A permission that is not listed is refused, unlike one listed as null.
  EXPECT_FALSE(c.can("staff.manage"));
  EXPECT_EQ(c.limitOf("pos.edit_price"), 15.0);
  // A plain true grants the permission but carries no limit.
  EXPECT_EQ(c.limitOf("pos.sell"), std::nullopt);
  EXPECT_TRUE(c.uses("variants"));  // a text value is dropped: the module stays on
  EXPECT_FALSE(c.uses("quotes"));
  // A module that is not listed is on.
  EXPECT_TRUE(c.uses("recurring"));
  EXPECT_TRUE(c.offers("cash"));
  EXPECT_FALSE(c.offers("mada"));
  // Unlisted methods do not share one default: cash and tabby are offered, split is not.
  EXPECT_FALSE(c.offers("split"));
  EXPECT_TRUE(c.offers("tabby"));
  EXPECT_EQ(c.csrIndustry, "Retail");
  EXPECT_EQ(c.isic, QString("4771"));
  EXPECT_TRUE(c.clock24h);
  // Colours are read with or without the # sign and made opaque: "f59e0b" becomes 0xFFF59E0B.
  EXPECT_EQ(c.palette(), BrandPalette::of(0xFF1E40AF, 0xFFF59E0B));
  EXPECT_EQ(c.seller().terms, QStringList({"a"}));

  Json noActivity = reply();
  noActivity.erase("activity");
  // The false for quotes is still in the reply, but without the activity part it no longer
  // switches the module off.
  EXPECT_TRUE(StoreContext::fromJson(noActivity).uses("quotes"));
}

TEST(StoreContext, TaxReadinessAndSeller) {
  Json j = reply();
  EXPECT_TRUE(StoreContext::fromJson(j).taxReady());
  j["tenant"]["address"] = "   ";
  EXPECT_FALSE(StoreContext::fromJson(j).taxReady());
  // The address is restored first, so the empty VAT number is the one thing missing.
  j["tenant"]["address"] = "Riyadh";
  j["tenant"]["vat_number"] = "";
  EXPECT_FALSE(StoreContext::fromJson(j).taxReady());
  j["tenant"]["vat_registered"] = false;
  j["tenant"]["vat_number"] = "300000000000003";
  const StoreContext notRegistered = StoreContext::fromJson(j);
  EXPECT_TRUE(notRegistered.taxReady());
  // The number is still in the reply, but a store that is not registered does not pass it to the
  // seller.
  EXPECT_EQ(notRegistered.seller().vatNumber, std::nullopt);
}

TEST(StoreContext, RequiredFieldsAndDisplaySettings) {
  for (const char* path : {"/tenant/id", "/tenant/name", "/member/id", "/member/display_name", "/member/role_id"}) {
    Json j = reply();
    // The parent pointer finds the object and the last part names the key to erase, so each pass
    // removes a single required field.
    j.at(Json::json_pointer(path).parent_pointer()).erase(Json::json_pointer(path).back());
    EXPECT_THROW(StoreContext::fromJson(j), TypeError) << path;
  }
  const StoreContext missing = StoreContext::fromJson(reply());
  EXPECT_FALSE(missing.hasCustomerDisplay);
  EXPECT_EQ(missing.customerDisplay, DisplaySettings());
  Json withNull = reply();
  withNull["customer_display"] = nullptr;
  const StoreContext nulled = StoreContext::fromJson(withNull);
  // Missing and null both give the default settings; this flag is what tells the two cases apart.
  EXPECT_TRUE(nulled.hasCustomerDisplay);
  EXPECT_EQ(nulled.customerDisplay, DisplaySettings());
}
