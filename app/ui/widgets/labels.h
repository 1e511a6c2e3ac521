#pragma once

// Labels whose lines start on the side of the screen they stand in, whatever script their text
// begins with: Qt gives a label the direction of its first strong letter, so an Arabic name
// would stand on the right of an English screen (and turn the rest of its line around). A
// direction mark in front of the text, renewed when the direction changes, decides instead.
// Callers isolate names and texts of unknown direction inside the line (see bidi.h).

#include <QLabel>
#include <QString>

namespace dm {

// Any number of lines (word wrap as set), in the screen's direction.
class DirectedLabel : public QLabel {
  Q_OBJECT
public:
  explicit DirectedLabel(const QString& text = {}, QWidget* parent = nullptr);
  void setFullText(const QString& text);
  // The text as given, without the mark.
  QString fullText() const { return full_; }

protected:
  void changeEvent(QEvent* e) override;

private:
  void apply();
  QString full_;
};

// One line in the screen's direction, cut with an ellipsis at its end to the width it is
// given. The whole text is its tool tip.
class ElidedLabel : public QLabel {
  Q_OBJECT
public:
  explicit ElidedLabel(QWidget* parent = nullptr);
  ElidedLabel(const QString& text, const QColor& color, const QFont& font, QWidget* parent = nullptr);
  void setFullText(const QString& text);
  QString fullText() const { return full_; }

protected:
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;

private:
  void elide();
  QString full_;
};

}  // namespace dm
