#pragma once

// The business details card of the settings page: the store's names, VAT registration, VAT
// number and commercial registration, address and phone, national address and invoice footer,
// saved in one write. Its rules are plain functions, checked without a window.

#include "data/management_models.h"
#include "data/store_context.h"
#include "ui/widgets/common.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QPointer>
#include <QString>

#include <optional>

class QLabel;
class QPushButton;

namespace dm {

namespace reactive {
class Container;
}

class FormField;
class NationalAddressFields;
class ToggleSwitch;

// "s_cr_bad" unless the trimmed text is empty or exactly 10 digits.
std::optional<QString> crNumberProblem(const QString& text);
// "s_addr_needed" when a VAT-registered store's address is empty once trimmed.
std::optional<QString> settingsAddressProblem(bool vatRegistered, const QString& address);
// The line under a typed VAT number: none while the switch is off or the number is empty, else
// "s_vat_ok" or "s_vat_bad".
std::optional<QString> vatNumberVerdict(bool vatRegistered, const QString& number);

namespace detail {

class BusinessCard : public SectionCard {
 public:
  BusinessCard(reactive::Container& container, StoreContext store, StoreSettings settings, std::optional<QString> focus,
               bool fromSetup, QWidget* parent = nullptr);

  // Checks every field, then saves; does nothing while a save runs or without "settings.manage".
  void save();
  bool saving() const { return saving_; }
  bool registered() const { return registered_; }
  void setRegistered(bool on);
  FormField* field(const QString& key) const { return fields_.value(key); }
  NationalAddressFields* nationalAddress() const { return national_; }
  QWidget* nationalSection() const { return nationalBody_; }
  QPushButton* saveButton() const { return save_; }
  // The texts of all thirteen fields, by their keys.
  QMap<QString, std::optional<QString>> values() const;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  FormField* addField(const QString& key, const QString& labelKey);
  bool can() const;
  void judgeVat();
  void retranslate();
  QCoro::Task<void> run();

  reactive::Container& container_;
  StoreContext store_;
  std::optional<QString> focus_;
  bool fromSetup_;
  bool registered_;
  bool saving_ = false;
  bool focused_ = false;
  QMap<QString, FormField*> fields_;
  ToggleSwitch* vatSwitch_ = nullptr;
  QLabel* vatTitle_ = nullptr;
  QLabel* vatLine_ = nullptr;
  QLabel* vatVerdict_ = nullptr;
  QWidget* vatBox_ = nullptr;
  QPushButton* nationalToggle_ = nullptr;
  QLabel* nationalHint_ = nullptr;
  QWidget* nationalBody_ = nullptr;
  NationalAddressFields* national_ = nullptr;
  QPushButton* save_ = nullptr;
};

}  // namespace detail
}  // namespace dm
