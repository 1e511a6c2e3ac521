#include "ui/whatsapp/wa_pictures.h"

#include "ui/whatsapp/wa_parts.h"
#include "ui/whatsapp/wa_state.h"
#include "ui/widgets/common.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace dm {

namespace r = reactive;

namespace {

// Pictures larger than this on their longer side are scaled down once decoded: a bubble shows
// them at most 380 wide.
constexpr int kLongestSide = 1600;

QImage decode(const QByteArray& bytes) {
  QImage image = QImage::fromData(bytes);
  if (!image.isNull() && std::max(image.width(), image.height()) > kLongestSide)
    image = image.scaled(kLongestSide, kLongestSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image;
}

}  // namespace

WaPictures::WaPictures(r::Container& container, QObject* parent) : QObject(parent), container_(container) {}

void WaPictures::request(const QString& path) {
  if (entries_.contains(path)) return;
  entries_.insert(path, Entry{State::Loading, {}});
  fireAndForget(load(path));
}

QCoro::Task<void> WaPictures::load(QString path) {
  QPointer<WaPictures> self(this);
  r::Container* c = &container_;
  std::optional<QString> failed;
  QImage image;
  // The first address, then once more with a freshly signed one when the download failed; bytes
  // that came but do not decode are final.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      QCoro::Task<QString> signing = waFreshFileUrl(*c, path, failed);
      const QString url = co_await std::move(signing);
      if (!self) co_return;
      failed = url;
      QCoro::Task<QByteArray> download = waDownload(*c, url);
      const QByteArray bytes = co_await std::move(download);
      if (!self) co_return;
      // The worker gets its own copy of the bytes and shares nothing else.
      QFuture<QImage> decoding =
          QtConcurrent::run([copy = QByteArray(bytes.constData(), bytes.size())] { return decode(copy); });
      image = co_await decoding;
      if (!self) co_return;
      break;
    } catch (...) {
      if (!self) co_return;
    }
  }
  settle(path, image.isNull() ? Entry{State::Failed, {}} : Entry{State::Ready, image});
}

void WaPictures::settle(const QString& path, Entry entry) {
  entries_.insert(path, std::move(entry));
  if (onChanged_) onChanged_(path);
}

QCoro::Task<void> openWaFile(r::Container& container, QString path) {
  try {
    QCoro::Task<QString> signing = waFreshFileUrl(container, path);
    const QString url = co_await std::move(signing);
    openExternalLink(QUrl::fromEncoded(url.toUtf8(), QUrl::StrictMode));
  } catch (...) {
    // Nothing to show: the file stays in the chat to be opened again.
  }
}

}  // namespace dm
