/*
 * Looks up message texts, chooses the plural form for a count and fills in the placeholders. It
 * also holds the screens' language, one object per process that signals each change.
 */
#include "core/l10n.h"

#include <cmath>
#include <optional>

namespace dm {

QString fillPlaceholders(QString text, const MessageArgs& args) {
  for (const auto& [name, value] : args) {
    const QString v = value.isNull() ? QStringLiteral("null") : value.toString();
    // Works on the text built so far, so a value that itself contains "{b}" is filled by a later
    // entry named b.
    text.replace(u'{' + name + u'}', v);
  }
  return text;
}

Language& Language::instance() {
  static Language language;
  return language;
}

void Language::set(const QString& code) {
  if (code == code_) return;
  // Stored before the signal, so that slots asking for the language get the new one.
  code_ = code;
  emit changed(code_);
}

namespace {

// The count given as "n", when it reads as a number.
std::optional<double> countOf(const MessageArgs& args) {
  for (const auto& [name, value] : args) {
    if (name != QLatin1String("n")) continue;
    bool ok = false;
    const double n = value.typeId() == QMetaType::QString ? QString(value.toString()).remove(u',').trimmed().toDouble(&ok)
                                                          : value.toDouble(&ok);
    return ok && std::isfinite(n) ? std::optional<double>(n) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

QString pluralForm(bool ar, double n) {
  const double whole = std::fabs(n);
  // Infinity and NaN end here too, and the limit keeps the cast below in range.
  if (whole != std::floor(whole) || whole > 1e15) return QStringLiteral("other");
  const auto i = static_cast<long long>(whole);
  if (!ar) return i == 1 ? QStringLiteral("one") : QStringLiteral("other");
  if (i == 0) return QStringLiteral("zero");
  if (i == 1) return QStringLiteral("one");
  if (i == 2) return QStringLiteral("two");
  // 103 leaves 3 and takes "few", 111 leaves 11 and takes "many", 100 and 102 take "other".
  const long long last = i % 100;
  if (last >= 3 && last <= 10) return QStringLiteral("few");
  if (last >= 11) return QStringLiteral("many");
  return QStringLiteral("other");
}

QString L10n::t(const QString& key, const MessageArgs& args) const {
  bool arabic = ar_;
  const MessageTable* table = ar_ ? &arabicMessages() : &englishMessages();
  auto it = table->constFind(key);
  if (it == table->constEnd()) {
    // The plural rules must follow the table that supplied the text, not the language asked for.
    arabic = true;
    table = &arabicMessages();
    it = table->constFind(key);
    if (it == table->constEnd()) return fillPlaceholders(key, args);
  }
  const PluralTable& plurals = arabic ? arabicPlurals() : englishPlurals();
  // Without a readable count, or when the chosen form is absent, the plain table's text is used.
  if (const auto forms = plurals.constFind(key); forms != plurals.constEnd())
    if (const std::optional<double> n = countOf(args))
      return fillPlaceholders(forms->value(pluralForm(arabic, *n), *it), args);
  return fillPlaceholders(*it, args);
}

QString L10n::pick(const QString& arabic, const QString& english) const {
  return !ar_ && !english.isEmpty() ? english : arabic;
}

QString L10n::roleName(const QString& roleKey, const QString& roleName) const {
  return roleKey.isEmpty() ? roleName : t(QStringLiteral("role_") + roleKey);
}

}  // namespace dm
