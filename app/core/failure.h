#pragma once

// Every failure that reaches a user becomes one message key: server procedures, the auth
// service, the edge function and our own code all fail with a machine code somewhere in the
// error's text, and one ordered table maps those codes to keys.

#include <QString>

#include <exception>
#include <stdexcept>
#include <vector>

namespace dm {

struct FailureRow {
  QString substring;
  QString key;
};

// The table in its fixed order.
const std::vector<FailureRow>& failureTable();

// The message key for an error text: the first row whose substring occurs in `text` (exact,
// case-sensitive), else "err_generic".
QString failureKey(const QString& text);

// The text friendlyError searches for an error: a gateway error's code, a blank and its
// message; an auth error's message; an edge function's reply "error" member (or the whole
// reply when it is not a JSON object); anything else its what().
QString failureText(const std::exception_ptr& error);

class L10n;
// The user-facing sentence for an error, in the language of `l10n`.
QString friendlyError(const L10n& l10n, const std::exception_ptr& error);

// A failure of our own code: its message is a code of the failure table ("outbox_write_failed").
class LocalFailure : public std::runtime_error {
public:
  explicit LocalFailure(const QString& code) : std::runtime_error(code.toStdString()) {}
};

}  // namespace dm
