#pragma once

// The store's activity log; here the row of one entry, which the operators' platform-wide
// activity screen uses as well, and its number form.
//
//   auto* tile = new EventTile(event, permissionsByKey, std::nullopt);

#include "data/models.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;

namespace dm {

// A whole number without decimals (3 and 3.0 give "3"), any other with exactly two ("2.50");
// no grouping, Latin digits, a leading "-" when negative.
QString fmtQtyOrMoney(double n);

// The picture of an entry, by the first segment of its action.
enum class EventIcon { Shield, Box, Shop, Till, Receipt, Truck, Checklist, Cart, Megaphone, History };
EventIcon eventIcon(const QString& action);

namespace detail {
// The text of "act_" + the action with its dots as underscores, else the action itself.
QString eventTitle(const QString& action);
// Who acted: "activity_system" for no name or "system", else the name isolated in its own
// direction.
QString eventActor(const std::optional<QString>& actorName);
// The facts of the details, in their fixed order.
QStringList eventSummary(const Json& details, const QMap<QString, PermissionInfo>& permissions);
// A detail value as text: "—" for null, yes/no, fmtQtyOrMoney for numbers.
QString eventValue(const Json& value);
}  // namespace detail

class EventTile : public QWidget {
public:
  EventTile(const AuditEvent& event, const QMap<QString, PermissionInfo>& permissions,
            const std::optional<QString>& storeName = std::nullopt, QWidget* parent = nullptr);
  QString title() const;
  QString subtitle() const;
  QString summary() const;  // empty when there is nothing to show
  EventIcon icon() const { return icon_; }

private:
  EventIcon icon_;
  QLabel* title_;
  QLabel* subtitle_;
  QLabel* summary_;
};

}  // namespace dm
