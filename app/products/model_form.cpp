/*
 * Holds the rules for a model's options as functions that keep no state besides constant tables.
 * Typed text becomes a list of distinct values, whose counts multiply into the number of variants.
 * The name and value suggestions match on the same Arabic option names, so a renamed option must
 * change in both places.
 */
#include "products/model_form.h"

#include <QRegularExpression>

namespace dm {

QStringList addValues(QStringList values, const QString& text) {
  static const QRegularExpression separators(QStringLiteral("[,،\\n\\r]"));
  for (const QString& piece : text.split(separators)) {
    const QString value = piece.trimmed();
    // Checked against the growing list, so "52, 52" adds one value. The comparison is
    // case-sensitive.
    if (value.isEmpty() || value.size() > kMaxValueLength || values.contains(value)) continue;
    values << value;
  }
  return values;
}

long long combinations(const std::vector<QStringList>& values) {
  long long n = 1;
  // 7 sizes, 6 lengths and 6 colours make 252. One option without values makes the result 0.
  for (const QStringList& v : values) n *= v.size();
  return n;
}

QStringList existingValues(const std::vector<ProductRecord>& variants, int position) {
  QStringList out;
  // A variant with fewer options than `position` needs is skipped.
  for (const ProductRecord& v : variants)
    if (position < v.options.size() && !out.contains(v.options[position])) out << v.options[position];
  return out;
}

const QStringList& offeredOptionNames() {
  static const QStringList names{QStringLiteral("المقاس"), QStringLiteral("الطول"), QStringLiteral("اللون")};
  return names;
}

QStringList suggestedValues(const QString& optionName) {
  const QString name = optionName.trimmed();
  if (name == QStringLiteral("المقاس"))
    return {QStringLiteral("50"), QStringLiteral("52"), QStringLiteral("54"), QStringLiteral("56"),
            QStringLiteral("58"), QStringLiteral("60"), QStringLiteral("62")};
  if (name == QStringLiteral("الطول"))
    return {QStringLiteral("130"), QStringLiteral("135"), QStringLiteral("140"),
            QStringLiteral("145"), QStringLiteral("150"), QStringLiteral("155")};
  if (name == QStringLiteral("اللون"))
    return {QStringLiteral("أسود"), QStringLiteral("كحلي"), QStringLiteral("بني"),
            QStringLiteral("رمادي"), QStringLiteral("بيج"), QStringLiteral("عنابي")};
  return {};
}

// With the first name taken it returns the second; once all are used, an empty string.
QString nextOptionName(const QStringList& names) {
  for (const QString& offered : offeredOptionNames()) {
    bool used = false;
    for (const QString& n : names) used |= n.trimmed() == offered;
    if (!used) return offered;
  }
  return {};
}

}  // namespace dm
