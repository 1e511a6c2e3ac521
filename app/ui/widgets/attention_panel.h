#pragma once

// The tinted, tappable panel of the home screen's attention banners (e-invoicing alerts, low
// stock, recurring invoices): an icon, an optional bold title, one or more lines of text and an
// optional trailing element (a button or a chevron), all in one colour on a light ground.
//
//   auto* panel = new AttentionPanel(toneInk(Tone::Warning), new IconView(Icon::Warning, ...));
//   panel->setTitle(t("za_title"));
//   panel->setLines({"• ..."});
//   panel->setOnTap([] { router->go("/zatca"); });

#include "ui/widgets/common.h"

#include <QFrame>
#include <QStringList>

#include <functional>

class QLabel;
class QVBoxLayout;
class QHBoxLayout;

namespace dm {

class AttentionPanel : public QFrame {
public:
  AttentionPanel(const ToneInk& tone, QWidget* icon, QWidget* parent = nullptr);
  void setTone(const ToneInk& tone);
  void setTitle(const QString& title);  // empty hides it
  void setLines(const QStringList& lines);
  void setTrailing(QWidget* trailing);  // owned
  void setOnTap(std::function<void()> onTap);
  QString title() const;
  QStringList lines() const { return lines_; }
  ToneInk tone() const { return tone_; }

protected:
  void paintEvent(QPaintEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

private:
  void restyle();
  ToneInk tone_;
  QLabel* title_;
  QVBoxLayout* texts_;
  QHBoxLayout* row_;
  QList<QLabel*> lineLabels_;
  QStringList lines_;
  QWidget* trailing_ = nullptr;
  std::function<void()> onTap_;
};

}  // namespace dm
