#include "ui/inventory/inventory_shared.h"

#include "core/format.h"

#include <QDateTime>

namespace dm {

QString whenLabel(const Json& value) {
  const QString text = value.is_null() ? QString() : value.is_string() ? qstr(value.get<std::string>()) : qstr(value.dump());
  QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!at.isValid()) at = QDateTime::fromString(text, Qt::ISODate);
  if (!at.isValid()) return QStringLiteral("—");
  return fmtDateTime(at.toLocalTime());
}

}  // namespace dm
