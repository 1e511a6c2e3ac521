#pragma once

// The e-invoicing console's dialogs that ask for the one-time code of the authority's portal:
// registering a branch's cloud unit, registering this till as its own unit, and renewing either
// kind's certificate. Each answers true when it registered or renewed something (the console
// then refreshes) and false otherwise.
//
//   if (co_await showRegisterDialog(this, container(), tenant, branch, environment, admin)) refresh();

#include "dm/json.h"
#include "dm/reactive/reactive.h"
#include "offline/till_store.h"

#include <QCoro/QCoroTask>
#include <QLineEdit>
#include <QString>

#include <optional>

namespace dm {

// The code field: one line, left to right, at most six characters; only the digits 0 to 9 and
// ٠ to ٩ stay, anything else typed or pasted is dropped. The code goes on as typed.
class OtpField : public QLineEdit {
public:
  explicit OtpField(QWidget* parent = nullptr);
  bool complete() const { return text().size() == 6; }
};

// The digits of `typed` that a code may hold, at most six.
QString otpDigits(const QString& typed);

// A branch's cloud unit; the server queues its onboarding ("zatca_register_branch").
QCoro::Task<bool> showRegisterDialog(QWidget* context, reactive::Container& container, QString tenantId, Json branch,
                                     std::optional<QString> environment, bool platformAdmin);
// This till as its own unit, onboarded from this device while the dialog shows the steps.
QCoro::Task<bool> showDeviceDialog(QWidget* context, reactive::Container& container, QString tenantId, Json branch,
                                   Till till, QString environment);
// This device as its own unit, from the console or from the till. A device that is not yet a
// till of the branch becomes one first (as opening the till screen makes it), then the dialog
// above opens. True when something changed: the device became a till, or it registered. When it
// cannot become a till (no connection, a refusal) the reason is shown as a snack.
QCoro::Task<bool> registerThisDevice(QWidget* context, reactive::Container& container, QString tenantId, Json branch,
                                     QString environment);
// The branch's cloud unit's certificate (the backend makes the key and the request).
QCoro::Task<bool> showCloudRenewDialog(QWidget* context, reactive::Container& container, Json unit, QString environment);
// This till's unit's certificate: a new key and request made here, then the wait for the new
// certificate (every 3 s, up to 120 s).
QCoro::Task<bool> showDeviceRenewDialog(QWidget* context, reactive::Container& container, QString tenantId, Json branch,
                                        Till till, QString environment);

}  // namespace dm
