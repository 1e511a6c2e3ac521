/*
 * Keeps the text as given apart from the text on display, which is worked out from it again
 * whenever something it depends on changes. Both labels renew it on a new text or a change of
 * direction, the eliding one also on a new width or font. QLabel::setText is called only when the
 * result differs, which spares needless layout work.
 */
#include "ui/widgets/labels.h"

#include "ui/widgets/bidi.h"

#include <QEvent>

namespace dm {

DirectedLabel::DirectedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setFullText(text);
}

void DirectedLabel::setFullText(const QString& text) {
  full_ = text;
  apply();
}

void DirectedLabel::changeEvent(QEvent* e) {
  QLabel::changeEvent(e);
  if (e->type() == QEvent::LayoutDirectionChange) apply();
}

void DirectedLabel::apply() {
  const QString shown = full_.isEmpty() ? QString() : inDirection(full_, layoutDirection());
  if (shown != text()) QLabel::setText(shown);
}

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setMinimumWidth(0);
  // With the width ignored, a layout may make the label narrower than its text; otherwise the text
  // would hold the label open and there would be nothing to cut.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

ElidedLabel::ElidedLabel(const QString& text, const QColor& color, const QFont& font, QWidget* parent)
    : ElidedLabel(parent) {
  setFont(font);
  setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
  full_ = text;
  setToolTip(text);
  elide();
}

void ElidedLabel::resizeEvent(QResizeEvent* e) {
  QLabel::resizeEvent(e);
  elide();
}

void ElidedLabel::changeEvent(QEvent* e) {
  QLabel::changeEvent(e);
  if (e->type() == QEvent::LayoutDirectionChange || e->type() == QEvent::FontChange) elide();
}

void ElidedLabel::elide() {
  // Before the first layout the label has no width yet: the whole text stands until then.
  const QString part = width() > 0 ? fontMetrics().elidedText(full_, Qt::ElideRight, width()) : full_;
  // The cut comes first and the direction is applied to what remains, so the ellipsis is part of
  // the directed line.
  const QString shown = inDirection(part, layoutDirection());
  if (shown != text()) QLabel::setText(shown);
}

}  // namespace dm
