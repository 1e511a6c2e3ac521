#pragma once

// One line of text laid out in the direction of the screen it stands in (not of its first
// letter), cut with an ellipsis at the end of the line to the width it is given. The whole
// text is its tool tip.

#include <QLabel>
#include <QString>

namespace dm {

class ElidedLabel : public QLabel {
  Q_OBJECT
public:
  explicit ElidedLabel(QWidget* parent = nullptr);
  ElidedLabel(const QString& text, const QColor& color, const QFont& font, QWidget* parent = nullptr);
  void setFullText(const QString& text);
  QString fullText() const { return full_; }
  // The text on screen: the line's direction mark and the part that fits.
  QString shownText() const { return text(); }

protected:
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;

private:
  void elide();
  QString full_;
};

}  // namespace dm
