/*
 * Draws a rounded panel whose texts and ground take their colours from one ToneInk. The
 * constructor lays out a row of icon and text column, and the setters fill in the title, the lines
 * and a trailing widget at the row's end. The text colour is set by style sheets in restyle, while
 * paintEvent fills the ground.
 */
#include "ui/widgets/attention_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace dm {

AttentionPanel::AttentionPanel(const ToneInk& tone, QWidget* icon, QWidget* parent) : QFrame(parent), tone_(tone) {
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(14, 12, 14, 12);
  row_->setSpacing(10);
  if (icon) row_->addWidget(icon, 0, Qt::AlignTop);
  texts_ = new QVBoxLayout;
  texts_->setSpacing(3);
  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("title"));
  title_->setTextFormat(Qt::PlainText);
  title_->setWordWrap(true);
  title_->setFont(textFont(14, 700));
  // Hidden until setTitle brings a text, so an untitled panel leaves no gap above its lines.
  title_->hide();
  texts_->addWidget(title_);
  row_->addLayout(texts_, 1);
  restyle();
  connect(&ThemeEvents::instance(), &ThemeEvents::paletteChanged, this, [this] { restyle(); });
}

void AttentionPanel::setTone(const ToneInk& tone) {
  tone_ = tone;
  restyle();
  // restyle reaches only the labels; the ground needs this repaint.
  update();
}

void AttentionPanel::setTitle(const QString& title) {
  title_->setText(title);
  title_->setVisible(!title.isEmpty());
}

QString AttentionPanel::title() const { return title_->text(); }

void AttentionPanel::setLines(const QStringList& lines) {
  lines_ = lines;
  qDeleteAll(lineLabels_);
  // The labels are already deleted, and restyle below walks this list.
  lineLabels_.clear();
  for (int i = 0; i < lines.size(); ++i) {
    auto* label = new QLabel(lines[i], this);
    label->setObjectName(QStringLiteral("line%1").arg(i));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    texts_->addWidget(label);
    lineLabels_ << label;
  }
  // Gives the new labels their colour and size, which they lack until now.
  restyle();
}

void AttentionPanel::setTrailing(QWidget* trailing) {
  delete trailing_;
  trailing_ = trailing;
  // A null trailing widget just leaves the row without one.
  if (trailing_) row_->addWidget(trailing_, 0, Qt::AlignVCenter);
}

void AttentionPanel::setOnTap(std::function<void()> onTap) {
  onTap_ = std::move(onTap);
  setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void AttentionPanel::restyle() {
  const QString css = QStringLiteral("color: %1; background: transparent;").arg(cssColor(tone_.color.color()));
  title_->setStyleSheet(css);
  for (QLabel* l : lineLabels_) l->setStyleSheet(css + QStringLiteral(" font-size: 13px;"));
}

void AttentionPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(tone_.background.color());
  p.drawRoundedRect(QRectF(rect()), 14, 14);
}

void AttentionPanel::mouseReleaseEvent(QMouseEvent* e) {
  QFrame::mouseReleaseEvent(e);
  // After a press the panel also receives a release made outside it; that one is no tap.
  if (onTap_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) onTap_();
}

}  // namespace dm
