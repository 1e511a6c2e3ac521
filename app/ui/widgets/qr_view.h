#pragma once

// A QR code drawn on screen from a text (an authenticator's set-up link, a WhatsApp link code):
// dark modules on white with a quiet zone of four modules, each module a whole number of
// pixels, centred in the widget's square. The modules come from the one QR encoder of the
// application (display/display_qr).
//
//   auto* qr = new QrView(enrolment.uri, 200);   // 200 x 200

#include <QImage>
#include <QString>
#include <QWidget>

namespace dm {

class QrView : public QWidget {
public:
  explicit QrView(const QString& text = {}, int side = 200, QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const { return text_; }
  // Modules per side, without the quiet zone (0 when nothing could be encoded).
  int modules() const { return modules_.width(); }
  QSize sizeHint() const override { return {side_, side_}; }

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  QString text_;
  QImage modules_;  // one pixel per module
  int side_;
};

}  // namespace dm
