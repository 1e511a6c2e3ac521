/*
 * Turns a caught exception into text, the text into a message key, and the key into a sentence in
 * the user's language.
 */
#include "core/failure.h"

#include "core/l10n.h"
#include "dm/backend/errors.h"

namespace dm {

QString failureKey(const QString& text) {
  // Several rows may match one text; the table's order then decides.
  for (const auto& row : failureTable())
    if (text.contains(row.substring, Qt::CaseSensitive)) return row.key;
  return QStringLiteral("err_generic");
}

// Rethrows the error to sort it by type; a handler for a base class must stay below those for its
// derived classes. A null pointer, or something thrown that no handler names, gives an empty text.
QString failureText(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const backend::GatewayError& e) {
    // The code takes part in the search, so "23503" or "42501" match whatever the message says.
    return e.code() + u' ' + e.message();
  } catch (const backend::AuthError& e) {
    // The service's code ("weak_password", "same_password") travels beside its message.
    return e.code().isEmpty() ? e.message() : e.message() + u' ' + e.code();
  } catch (const backend::FunctionError& e) {
    const Json& body = e.body();
    if (body.is_object()) {
      const auto it = body.find("error");
      if (it == body.end() || it->is_null()) return QStringLiteral("null");
      return it->is_string() ? qstr(it->get<std::string>()) : qstr(it->dump());
    }
    return body.is_string() ? qstr(body.get<std::string>()) : qstr(body.dump());
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
  }
  return {};
}

QString friendlyError(const L10n& l10n, const std::exception_ptr& error) {
  return l10n.t(failureKey(failureText(error)));
}

}  // namespace dm
