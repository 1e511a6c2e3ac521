#pragma once

// The form block for a Saudi national address (the seller's, a business buyer's) and for a
// buyer's address abroad on an export invoice: six text fields, one per address part, in a
// fixed order. The checks are plain functions so that they are reachable without a window.

#include "dm/json.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace dm {

// The address parts, in the form's order; the same keys as in the stored JSON of customers,
// stores and branches.
inline const QStringList& nationalAddressKeys() {
  static const QStringList keys{QStringLiteral("street"),   QStringLiteral("building_no"),
                                QStringLiteral("additional_no"), QStringLiteral("district"),
                                QStringLiteral("city"),     QStringLiteral("postal_code")};
  return keys;
}

// The text of each part as the form edits it, by key (all six keys).
using NationalAddressTexts = QMap<QString, QString>;
// The value of each part for saving, in the form's order; nothing for a part left empty.
using NationalAddressValues = std::vector<std::pair<QString, std::optional<QString>>>;

// The starting texts for the form: each part's stored value when it is a text, empty otherwise
// (also when `values` is not an object at all).
NationalAddressTexts nationalAddressControllers(const Json& values);
// The six parts trimmed; a part that is empty once trimmed is nothing.
NationalAddressValues nationalAddressValues(const NationalAddressTexts& texts);
// The values as a JSON object of all six keys, null for nothing.
Json nationalAddressJson(const NationalAddressValues& values);

// How many digits a digit field takes in the Saudi form (building and secondary number 4, postal
// code 5), or 0 for a part that is free text.
int nationalAddressDigits(const QString& key, bool foreign);
// What the digit fields let through as the user types or pastes: the digits 0 to 9 only, at
// most `maxDigits` of them.
QString filterAddressDigits(const QString& text, int maxDigits);
// The message key of the first failed check of one part, or nothing: "na_building_bad" (building
// and secondary number), "na_postal_bad" (postal code), "required" (street and city abroad).
std::optional<QString> nationalAddressProblem(const QString& key, const QString& text, bool foreign);
// Every failing part and its message key.
QMap<QString, QString> nationalAddressProblems(const NationalAddressTexts& texts, bool foreign);

// The form block. Pairs of fields stand side by side, or stacked when the window is narrower
// than kNarrowWidth. Texts follow the application's language; the block lays out in the
// application's reading direction, with the digit fields always left to right.
class NationalAddressFields : public QWidget {
  Q_OBJECT
public:
  static constexpr int kNarrowWidth = 640;
  static constexpr int kGap = 10;

  NationalAddressFields(NationalAddressTexts texts, bool enabled, bool foreign, QWidget* parent = nullptr);

  NationalAddressTexts texts() const;
  NationalAddressValues values() const { return nationalAddressValues(texts()); }
  void setTexts(const NationalAddressTexts& texts);

  // false: every field is read-only.
  void setEditable(bool editable);
  bool editable() const { return editable_; }
  void setForeign(bool foreign);
  bool foreign() const { return foreign_; }

  // Checks every part and shows the failures under their fields; true when all pass.
  bool validate();
  // The failures shown now, by key (message keys).
  const QMap<QString, QString>& shownProblems() const { return problems_; }

  // The field of one part (object name "na_field_<key>"), for the enclosing form and tests.
  QLineEdit* field(const QString& key) const;
  bool narrow() const { return narrow_; }

signals:
  void edited();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  struct Part {
    QString key;
    QWidget* box = nullptr;
    QLabel* label = nullptr;
    QLineEdit* edit = nullptr;
    QLabel* error = nullptr;
  };

  Part& part(const QString& key);
  const Part& part(const QString& key) const;
  void configureFields();
  void layOut();
  void updateNarrow();
  void retranslate();
  void showProblem(Part& p);

  std::vector<Part> parts_;
  QVBoxLayout* rows_ = nullptr;
  std::vector<QBoxLayout*> pairs_;
  QMap<QString, QString> problems_;
  QPointer<QWidget> watchedWindow_;
  bool editable_ = true;
  bool foreign_ = false;
  bool narrow_ = false;
};

}  // namespace dm
