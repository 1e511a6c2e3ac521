#pragma once

// The store's settings, route "/settings": the business details and invoice terms beside the
// cards of the logo, business activity and modules, clock, colours, payment methods, customer
// display, e-invoicing link and branches. Members with "settings.manage" edit them; members with
// only "branches.manage" see the details read-only and manage the branches.
//
//   new SettingsPage(container, route.query("focus"), route.query("from") == "setup");

#include "data/store_context.h"
#include "dm/reactive/consumer.h"

#include <QString>

#include <optional>

class QBoxLayout;
class QLabel;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace dm {

class BrandColorsCard;
class CustomerDisplayCard;
class PageBody;
class PageHeader;
class SectionCard;
class Spinner;

namespace detail {
class ActivityCard;
class BranchesCard;
class BusinessCard;
class ClockCard;
class LogoCard;
class PaymentMethodsCard;
class TermsCard;
}  // namespace detail

// The page's width at which the details and the cards stand side by side.
inline constexpr int kSettingsTwoColumns = 1100;

class SettingsPage : public reactive::ConsumerWidget {
 public:
  SettingsPage(reactive::Container& container, std::optional<QString> focus, bool fromSetup, QWidget* parent = nullptr);

  bool twoColumns() const { return twoColumns_; }
  detail::BusinessCard* businessCard() const { return business_; }
  detail::TermsCard* termsCard() const { return terms_; }
  detail::LogoCard* logoCard() const { return logo_; }
  detail::ActivityCard* activityCard() const { return activity_; }
  detail::ClockCard* clockCard() const { return clock_; }
  BrandColorsCard* brandCard() const { return brand_; }
  detail::PaymentMethodsCard* paymentsCard() const { return payments_; }
  CustomerDisplayCard* displayCard() const { return display_; }
  SectionCard* zatcaCard() const { return zatca_; }
  detail::BranchesCard* branchesCard() const { return branches_; }

 protected:
  void build(reactive::WidgetRef& ref) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void buildCards(const StoreContext& store);
  void showDetails(reactive::WidgetRef& ref, const StoreContext& store);
  void clearAll();
  void adapt();
  void retranslate();

  std::optional<QString> focus_;
  bool fromSetup_;
  QStackedLayout* stack_;
  Spinner* loading_;
  QWidget* noAccess_;
  PageBody* body_;
  PageHeader* header_;
  QBoxLayout* columns_;
  QWidget* detailsColumn_;
  QVBoxLayout* details_;
  QVBoxLayout* cards_;
  Spinner* detailsLoading_;
  QWidget* detailsError_;
  QLabel* detailsErrorText_;
  QPushButton* detailsRetry_;
  bool twoColumns_ = true;

  QString tenant_;
  bool settingsLoading_ = true;
  int loads_ = 0;          // fresh loads of the store's details seen
  int businessLoad_ = -1;  // the load the business card was made from
  std::optional<size_t> termsKey_;
  std::optional<std::string> displayKey_;

  detail::BusinessCard* business_ = nullptr;
  detail::TermsCard* terms_ = nullptr;
  detail::LogoCard* logo_ = nullptr;
  detail::ActivityCard* activity_ = nullptr;
  detail::ClockCard* clock_ = nullptr;
  BrandColorsCard* brand_ = nullptr;
  detail::PaymentMethodsCard* payments_ = nullptr;
  CustomerDisplayCard* display_ = nullptr;
  SectionCard* zatca_ = nullptr;
  detail::BranchesCard* branches_ = nullptr;
};

}  // namespace dm
