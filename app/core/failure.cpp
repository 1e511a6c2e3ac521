#include "core/failure.h"

namespace dm {

QString failureKey(const QString& text) {
  for (const auto& row : failureTable())
    if (text.contains(row.substring, Qt::CaseSensitive)) return row.key;
  return QStringLiteral("err_generic");
}

// The backend's error types are mapped in failureText once the backend client is wired in;
// until then every error is searched by its what().
QString failureText(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
  }
  return {};
}

}  // namespace dm
