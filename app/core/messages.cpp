// The two message tables, kept as JSON resources (core/messages_ar.json, core/messages_en.json)
// and read once on first use.
#include "core/l10n.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace dm {
namespace {
MessageTable load(const QString& path) {
  MessageTable table;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) qFatal("message table %s is missing", qPrintable(path));
  const QJsonObject obj = QJsonDocument::fromJson(f.readAll()).object();
  table.reserve(obj.size());
  for (auto it = obj.begin(); it != obj.end(); ++it) table.insert(it.key(), it.value().toString());
  return table;
}
}  // namespace

const MessageTable& arabicMessages() {
  static const MessageTable t = load(QStringLiteral(":/dm/messages_ar.json"));
  return t;
}

const MessageTable& englishMessages() {
  static const MessageTable t = load(QStringLiteral(":/dm/messages_en.json"));
  return t;
}

}  // namespace dm
