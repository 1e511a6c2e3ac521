#pragma once

// A QR code drawn on screen from a text (an authenticator's set-up link, a WhatsApp link code):
// dark modules on white with a quiet zone of four modules, scaled to the widget's square.
// Encoded with libzint and drawn from its vector output, so it stays sharp at any size.
//
//   auto* qr = new QrView(enrolment.uri, 200);   // 200 x 200

#include <QString>
#include <QWidget>

#include <vector>

namespace dm {

// The dark modules of the QR code of `text` (error correction level M) as rows of booleans, or
// an empty matrix when the text cannot be encoded.
std::vector<std::vector<bool>> qrModules(const QString& text);

class QrView : public QWidget {
public:
  explicit QrView(const QString& text = {}, int side = 200, QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const { return text_; }
  // Modules per side, without the quiet zone (0 when nothing could be encoded).
  int modules() const { return int(modules_.size()); }
  QSize sizeHint() const override { return {side_, side_}; }

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  QString text_;
  std::vector<std::vector<bool>> modules_;
  int side_;
};

}  // namespace dm
