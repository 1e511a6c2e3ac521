#pragma once

// The Z report of a closed cash-drawer session, shown after the drawer is closed.

#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

namespace dm {

namespace reactive {
class Container;
}

// Loads the session's report (a failure shows its error and ends it), then shows the report and
// completes when it is closed.
QCoro::Task<void> showZReport(QWidget* context, reactive::Container& container, QString cashSessionId);

}  // namespace dm
