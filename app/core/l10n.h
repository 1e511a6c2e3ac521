#pragma once

// Every text a user sees is a message key looked up, at the moment of display, in the Arabic
// or the English table. A counted text ("{n} products") holds one text per plural form of its
// language, and the count given as "n" picks the form: English has one and other; Arabic zero,
// one, two, few (3 to 10), many (11 to 99) and other, by the last two digits.

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

namespace dm {

// Key to text; a counted text stands here in its "other" form.
using MessageTable = QHash<QString, QString>;
const MessageTable& arabicMessages();
const MessageTable& englishMessages();
// Key to the forms of a counted text: form name ("one", "few" ...) to text.
using PluralTable = QHash<QString, QHash<QString, QString>>;
const PluralTable& arabicPlurals();
const PluralTable& englishPlurals();
// The plural form of the count `n` in Arabic (`ar`) or English: "zero", "one", "two", "few",
// "many" or "other". A count with a fraction takes "other".
QString pluralForm(bool ar, double n);

// Placeholder values, filled in the order given.
using MessageArgs = std::vector<std::pair<QString, QVariant>>;

class L10n {
public:
  explicit L10n(bool ar) : ar_(ar) {}
  // Arabic for a language code "ar"; any other language reads the English table.
  static L10n forLanguage(const QString& languageCode) { return L10n(languageCode == QLatin1String("ar")); }

  bool ar() const { return ar_; }
  // The text of `key` with its placeholders filled: the current table, then the Arabic one,
  // then the key itself. A counted text takes the form of its count "n" (a number, or a text
  // that reads as one: "12", "1,200", "2.5").
  QString t(const QString& key, const MessageArgs& args = {}) const;
  // The English name in English when there is one, else the Arabic name.
  QString pick(const QString& arabic, const QString& english) const;
  // A built-in role's name by its key; a role the store made itself keeps its own name.
  QString roleName(const QString& roleKey, const QString& roleName) const;

private:
  bool ar_;
};

// The language of the screens ("ar" at every start). Screens look their texts up through it and
// rebuild when it changes.
class Language : public QObject {
  Q_OBJECT
public:
  static Language& instance();
  const QString& code() const { return code_; }
  void set(const QString& code);
  L10n l10n() const { return L10n::forLanguage(code_); }
  Qt::LayoutDirection direction() const { return code_ == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight; }
signals:
  void changed(const QString& code);

private:
  QString code_ = QStringLiteral("ar");
};

// The current language's texts.
inline L10n l10n() { return Language::instance().l10n(); }
inline QString t(const QString& key, const MessageArgs& args = {}) { return l10n().t(key, args); }

// Fills "{name}" placeholders entry after entry on the text built so far.
QString fillPlaceholders(QString text, const MessageArgs& args);

}  // namespace dm
