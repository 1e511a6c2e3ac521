#pragma once

// The pictures the customer display draws besides its text: product pictures, which arrive as
// bytes and are decoded away from the UI thread, and the store logo, fetched once per address.
// Both are asked for while painting; a picture that is not ready yet draws nothing, and `ready`
// asks the screens to paint again once it is.
//
//   if (const auto logo = DisplayImages::instance().logo(url)) painter.drawImage(box, *logo);

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace dm {

class DisplayImages : public QObject {
  Q_OBJECT
public:
  // The largest logo taken from the network, and its time limit.
  static constexpr qint64 kMaxLogoBytes = 2 * 1024 * 1024;
  static constexpr int kLogoTimeoutMs = 10000;

  static DisplayImages& instance();

  // The logo at `url` once it has arrived. The first request starts the one fetch of that
  // address; an address that failed (or is not http/https) never shows anything.
  std::optional<QImage> logo(const QString& url);
  // The picture of these bytes once decoded; bytes that are not a picture never show.
  std::optional<QImage> picture(const QByteArray& bytes);

  // How many times an address was fetched (tests).
  int fetches(const QString& url) const { return fetches_.value(url); }

signals:
  void ready();

private:
  DisplayImages() = default;
  void fetch(const QString& url);

  QNetworkAccessManager* network_ = nullptr;
  QHash<QString, std::optional<QImage>> logos_;  // present: asked for; a value: arrived (null: failed)
  QHash<QString, int> fetches_;
  struct Decoded {
    QByteArray bytes;
    std::optional<QImage> image;  // none while decoding; a null image when it did not decode
  };
  std::vector<Decoded> pictures_;  // the latest few, oldest first
};

// Decodes picture bytes, scaled down to at most `maxSide` pixels on its longer side.
QImage decodePicture(const QByteArray& bytes, int maxSide = 2048);

}  // namespace dm
