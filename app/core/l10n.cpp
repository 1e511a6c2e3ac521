#include "core/l10n.h"

namespace dm {

QString fillPlaceholders(QString text, const MessageArgs& args) {
  for (const auto& [name, value] : args) {
    const QString v = value.isNull() ? QStringLiteral("null") : value.toString();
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
  code_ = code;
  emit changed(code_);
}

QString L10n::t(const QString& key, const MessageArgs& args) const {
  const MessageTable& own = ar_ ? arabicMessages() : englishMessages();
  auto it = own.constFind(key);
  if (it == own.constEnd()) {
    it = arabicMessages().constFind(key);
    if (it == arabicMessages().constEnd()) return fillPlaceholders(key, args);
  }
  return fillPlaceholders(*it, args);
}

QString L10n::pick(const QString& arabic, const QString& english) const {
  return !ar_ && !english.isEmpty() ? english : arabic;
}

QString L10n::roleName(const QString& roleKey, const QString& roleName) const {
  return roleKey.isEmpty() ? roleName : t(QStringLiteral("role_") + roleKey);
}

}  // namespace dm
