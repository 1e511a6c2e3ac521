#pragma once

// Opening the branch's cash drawer with the cash counted in it.

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace dm {

namespace reactive {
class Container;
}

// The opening amount typed: a blank field is 0; text that is not an amount, or below 0, none.
std::optional<double> openingAmount(const QString& text);

// True when the drawer was opened; false when cancelled or dismissed.
QCoro::Task<bool> showOpenDrawerDialog(QWidget* context, reactive::Container& container, QString branchId,
                                       QString branchName, QString tenantId);

}  // namespace dm
