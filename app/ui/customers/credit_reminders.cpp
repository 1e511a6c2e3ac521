#include "ui/customers/credit_reminders.h"

namespace dm {

// Until automatic reminders can be switched on from the till the question is not asked: the
// customer's choice stays open, and the till goes on at once.
QCoro::Task<void> maybeAskAutoRemind(QWidget*, reactive::Container&, StoreContext, Customer) { co_return; }

}  // namespace dm
