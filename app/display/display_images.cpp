/*
 * Keeps two caches that painting code can ask without waiting: logos by address and product
 * pictures by their bytes. A miss records a pending entry, starts the work and returns nothing;
 * the decoded image is stored later by a handler on this object's thread, and ready() follows if
 * there is something to draw. The caches have no lock, so logo() and picture() must be called on
 * that same thread.
 */
#include "display/display_images.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace dm {

namespace {
// The display holds 8 pictures; a few more decoded ones cover the preview and a quick change.
constexpr size_t kDecodedKept = 10;
}  // namespace

QImage decodePicture(const QByteArray& bytes, int maxSide) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  // The size is asked for before decoding, so a large picture is scaled as it is read: 4000 x 3000
  // with a limit of 2048 gives 2048 x 1536. Smaller ones are not enlarged.
  if (size.isValid() && std::max(size.width(), size.height()) > maxSide)
    reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
  return reader.read();
}

DisplayImages& DisplayImages::instance() {
  static DisplayImages* images = new DisplayImages;  // lives as long as the process
  return *images;
}

std::optional<QImage> DisplayImages::logo(const QString& url) {
  const auto it = logos_.constFind(url);
  if (it != logos_.constEnd()) return it->has_value() && !(*it)->isNull() ? *it : std::nullopt;
  // Must come before fetch(), which stores a null image at once for a refused address; the other
  // order would overwrite that failure with "pending". Later paints find the entry and start no
  // second fetch.
  logos_.insert(url, std::nullopt);
  fetch(url);
  return std::nullopt;
}

void DisplayImages::fetch(const QString& url) {
  const QUrl address(url, QUrl::StrictMode);
  if (!address.isValid() || (address.scheme() != u"https" && address.scheme() != u"http")) {
    logos_.insert(url, QImage());
    return;
  }
  fetches_[url] += 1;
  if (!network_) network_ = new QNetworkAccessManager(this);
  QNetworkRequest request(address);
  // A redirect is not followed: it arrives with its own 3xx status, which the check for 200 below
  // counts as a failure.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setTransferTimeout(kLogoTimeoutMs);
  // One picture per address, once: nothing to keep the connection open for.
  request.setRawHeader("Connection", "close");
  QNetworkReply* reply = network_->get(request);
  const auto fail = [this, url] { logos_.insert(url, QImage()); };
  // abort() finishes the reply with an error, so an oversized download ends in fail() below.
  connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
    if (received > kMaxLogoBytes) reply->abort();
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply, url, fail] {
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200 || reply->bytesAvailable() > kMaxLogoBytes) {
      fail();
      return;
    }
    const QByteArray bytes = reply->readAll();
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, url] {
      watcher->deleteLater();
      logos_.insert(url, watcher->result());
      if (!watcher->result().isNull()) emit ready();
    });
    watcher->setFuture(QtConcurrent::run([bytes] { return decodePicture(bytes, 1024); }));
  });
}

std::optional<QImage> DisplayImages::picture(const QByteArray& bytes) {
  for (const Decoded& d : pictures_)
    if (d.bytes == bytes) return d.image && !d.image->isNull() ? d.image : std::nullopt;
  // Entered before decoding starts, so a repaint meanwhile starts no second decode. Eviction goes
  // by age of entry; a hit does not renew it.
  pictures_.push_back({bytes, std::nullopt});
  while (pictures_.size() > kDecodedKept) pictures_.erase(pictures_.begin());
  auto* watcher = new QFutureWatcher<QImage>(this);
  connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, bytes] {
    watcher->deleteLater();
    // Looked up again by its bytes, since entries may have moved or been evicted meanwhile; an
    // evicted picture is decoded anew when next asked for.
    for (Decoded& d : pictures_)
      if (d.bytes == bytes) d.image = watcher->result();
    if (!watcher->result().isNull()) emit ready();
  });
  // The worker gets its own copy of the bytes and shares nothing else.
  watcher->setFuture(
      QtConcurrent::run([copy = QByteArray(bytes.constData(), bytes.size())] { return decodePicture(copy); }));
  return std::nullopt;
}

}  // namespace dm
