// The two message tables, kept as JSON resources (core/messages_ar.json, core/messages_en.json)
// and read once on first use. A counted text is an object of its plural forms
// ({"one": "1 product", "other": "{n} products"}).
#include "core/l10n.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace dm {
namespace {

struct Tables {
  MessageTable texts;
  PluralTable plurals;
};

Tables load(const QString& path) {
  Tables out;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) qFatal("message table %s is missing", qPrintable(path));
  const QJsonObject obj = QJsonDocument::fromJson(f.readAll()).object();
  out.texts.reserve(obj.size());
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (it.value().isObject()) {
      QHash<QString, QString>& forms = out.plurals[it.key()];
      const QJsonObject o = it.value().toObject();
      for (auto form = o.begin(); form != o.end(); ++form) forms.insert(form.key(), form.value().toString());
      out.texts.insert(it.key(), forms.value(QStringLiteral("other")));
    } else {
      out.texts.insert(it.key(), it.value().toString());
    }
  }
  return out;
}

const Tables& arabic() {
  static const Tables t = load(QStringLiteral(":/dm/messages_ar.json"));
  return t;
}

const Tables& english() {
  static const Tables t = load(QStringLiteral(":/dm/messages_en.json"));
  return t;
}

}  // namespace

const MessageTable& arabicMessages() { return arabic().texts; }
const MessageTable& englishMessages() { return english().texts; }
const PluralTable& arabicPlurals() { return arabic().plurals; }
const PluralTable& englishPlurals() { return english().plurals; }

}  // namespace dm
