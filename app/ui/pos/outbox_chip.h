#pragma once

// The till header's chip that tells the cashier the till is offline, or that sales are waiting
// to be sent or were refused, and the outbox dialog it opens: the queued sales with their
// state, printing a queued sale, retrying a refused one, sending now, and the till's archive.
// Online with an empty outbox the chip shows nothing.

#include "dm/reactive/consumer.h"

#include <QString>

#include <optional>

class QDialog;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace dm {

struct OutboxState;
class Spinner;

// The chip's text for the state and the online flag, or none when no chip shows: refused sales
// of the user first ("outbox_failed_chip"), then "offline_chip" when none of the user's sales is
// pending, else "outbox_chip" with the pending count. Red for refused sales, amber otherwise.
// Files the outbox could not read (queued sales, lines of the e-invoice archive) add
// "outbox_unreadable_chip" with their count, in red, also online with an empty queue.
struct OutboxChipFace {
  QString text;
  bool red = false;
};
std::optional<OutboxChipFace> outboxChipFace(const OutboxState& state, bool online);

class OutboxChip : public reactive::ConsumerWidget {
public:
  explicit OutboxChip(reactive::Container& container, QWidget* parent = nullptr);
  QPushButton* button() const { return button_; }
  QLabel* label() const { return label_; }
  // The leading element shown now: the spinner while a pass runs, else the cloud icon.
  bool spinning() const;
  bool offlineIcon() const { return offline_; }

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  QPushButton* button_;
  QStackedWidget* leading_;
  QLabel* label_;
  bool offline_ = false;
};

// Opens the outbox dialog over `context` (the chip opens it on a tap).
QDialog* openOutboxDialog(QWidget* context, reactive::Container& container);

}  // namespace dm
