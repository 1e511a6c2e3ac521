#pragma once

// Pieces the WhatsApp screens and the invoice sender share: the green action button with its busy
// form, a notice with a WhatsApp glyph, and running a flow without waiting for it.
//
//   auto* send = makeGreenButton(t("wa_send_store"), Icon::Send);
//   setBusy(send, true);       // disabled, a small white spinner in place of its icon
//   fireAndForget(link());

#include "ui/widgets/icons.h"
#include "ui/widgets/common.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QPushButton>

#include <optional>

class QLabel;

namespace dm {

// A filled button in the WhatsApp green with a white glyph (none: no icon).
QPushButton* makeGreenButton(const QString& text, std::optional<Icon> glyph = std::nullopt,
                             QWidget* parent = nullptr);
// A round green button holding only a glyph, with a tool tip.
QPushButton* makeGreenIconButton(Icon glyph, const QString& tip, int size = 40, QWidget* parent = nullptr);
// While busy the button is disabled and a small spinner in its text colour turns in place of its
// icon; afterwards it has its icon back and is enabled again.
void setBusy(QPushButton* button, bool busy);
bool isBusy(const QPushButton* button);

// A rounded box with a glyph and a wrapping plain text in one tone.
class WaNotice : public QFrame {
 public:
  WaNotice(Icon icon, const QString& text, const ToneInk& tone, QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const;
  QLabel* label() const { return label_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  void build(QWidget* badge, const QString& text);
  QLabel* label_ = nullptr;
  ToneInk tone_;
};

// Runs a flow to its end without waiting for it; the flows report their own failures, and what
// still escapes is dropped here rather than left to end the program.
void fireAndForget(QCoro::Task<void> task);

}  // namespace dm
