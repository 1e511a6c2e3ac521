#pragma once

// The till header's chip that tells the cashier the till is offline, or that sales are waiting
// to be sent or were refused. Online with an empty outbox it shows nothing.

#include "dm/reactive/consumer.h"

#include <QString>

class QPushButton;

namespace dm {

struct OutboxState;

// The chip's text for the state and the online flag, or empty when no chip shows: refused sales
// of the user first ("outbox_failed_chip"), then "offline_chip" when none of the user's sales is
// pending, else "outbox_chip" with the pending count. Red for refused sales, amber otherwise.
struct OutboxChipFace {
  QString text;
  bool red = false;
};
std::optional<OutboxChipFace> outboxChipFace(const OutboxState& state, bool online);

class OutboxChip : public reactive::ConsumerWidget {
public:
  explicit OutboxChip(reactive::Container& container, QWidget* parent = nullptr);
  QPushButton* button() const { return button_; }

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  QPushButton* button_;
};

}  // namespace dm
