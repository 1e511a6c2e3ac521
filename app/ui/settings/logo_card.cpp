/*
 * Shows the store's logo and lets a user with the "settings.manage" permission replace or remove
 * it. A picked file is read and shrunk on a pool thread, uploaded, and its new path put into the
 * card's own store_, from which setStore() derives the address that the preview downloads. Upload
 * and removal share busy_, which disables both buttons and shows a spinner. After a success the
 * store context and the printed logo are invalidated before the card checks that it still exists.
 */
#include "ui/settings/logo_card.h"

#include "core/failure.h"
#include "core/l10n.h"
#include "data/management_api.h"
#include "print/printing.h"
#include "state/providers.h"
#include "ui/widgets/file_saving.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/permission_groups.h"
#include "ui/widgets/snack.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QFile>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPromise>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

#include <memory>

namespace dm {

namespace {

// A picked file larger than this is not worth reading: no logo needs it.
constexpr qint64 kMaxPickedBytes = 32 * 1024 * 1024;
// The limit applies to a stall, not to the whole download: Qt aborts when no bytes arrive for this
// long.
constexpr int kLogoTimeoutMs = 15000;

// The format is judged by the leading bytes, so a wrong file extension does not matter.
bool isPng(const QByteArray& b) { return b.size() > 8 && b.startsWith(QByteArray("\x89\x50\x4E\x47", 4)); }
bool isJpeg(const QByteArray& b) { return b.size() > 3 && b.startsWith(QByteArray("\xFF\xD8\xFF", 3)); }

}  // namespace

// Returns the picked bytes untouched unless the picture is readable and longer than kLogoPickSide
// on a side. It then keeps format and proportions: a picture twice as wide as high becomes
// kLogoPickSide wide and half that high. It runs on a pool thread, so it must stay with QImage and
// not use QPixmap or widgets.
QByteArray fitLogo(const QByteArray& picked) {
  const bool png = isPng(picked), jpeg = isJpeg(picked);
  if (!png && !jpeg) return picked;
  QBuffer in;
  in.setData(picked);
  in.open(QIODevice::ReadOnly);
  QImageReader reader(&in, png ? "png" : "jpeg");
  // Applies the rotation stored in a photo while reading, so the re-encoded picture is upright.
  reader.setAutoTransform(true);
  // Asks for the size without decoding the picture, so one that fits is passed on byte for byte.
  // The size is the one before rotation, which makes no difference here because both sides have
  // the same limit.
  const QSize size = reader.size();
  if (size.isValid() && size.width() <= kLogoPickSide && size.height() <= kLogoPickSide) return picked;
  const QImage image = reader.read();
  if (image.isNull()) return picked;  // not readable: the upload decides about it as it is
  // Reached with a small picture when the reader could not tell the size beforehand.
  if (image.width() <= kLogoPickSide && image.height() <= kLogoPickSide) return picked;
  const QImage fitted =
      image.scaled(QSize(kLogoPickSide, kLogoPickSide), Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  // PNG uses the default compression and JPEG a quality of 90. If encoding fails, the original
  // bytes are returned.
  if (!fitted.save(&buffer, png ? "PNG" : "JPEG", png ? -1 : 90)) return picked;
  return out;
}

// Takes the path by value because the coroutine outlives the call. Reading and scaling happen on a
// pool thread, so a large photo does not freeze the window.
QCoro::Task<QByteArray> pickedLogoBytes(QString path) {
  // Shared because QPromise can only be moved, while the pool's task is held in a copyable
  // function.
  auto promise = std::make_shared<QPromise<QByteArray>>();
  QFuture<QByteArray> future = promise->future();
  promise->start();
  QThreadPool::globalInstance()->start([promise, path] {
    QFile file(path);
    QByteArray bytes;
    // A file that cannot be opened or is over the limit leaves bytes empty, and so ends in the
    // same failure as an empty file.
    if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxPickedBytes) bytes = file.readAll();
    promise->addResult(bytes.isEmpty() ? QByteArray() : fitLogo(bytes));
    promise->finish();
  });
  const QByteArray bytes = co_await future;
  // An empty or unreadable file is no picture at all.
  if (bytes.isEmpty()) throw LocalFailure(QStringLiteral("logo_type"));
  co_return bytes;
}

namespace detail {

namespace r = reactive;

// ---- LogoPreview ------------------------------------------------------------------------------

LogoPreview::LogoPreview(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("logoPreview"));
  setFixedSize(92, 92);
  spinner_ = new Spinner(24, this);
  spinner_->move(34, 34);
  spinner_->hide();
}

// The order decides: busy hides everything else, and Loading is what remains when there is an
// address but neither a picture nor a failure. paintEvent() tests in the same order and draws just
// the empty frame for Loading.
LogoPreview::State LogoPreview::state() const {
  if (busy_) return State::Busy;
  if (!url_) return State::None;
  if (broken_) return State::Broken;
  if (!image_.isNull()) return State::Shown;
  return State::Loading;
}

void LogoPreview::setBusy(bool busy) {
  busy_ = busy;
  spinner_->setVisible(busy);
  update();
}

void LogoPreview::setUrl(const std::optional<QString>& url) {
  // An unchanged address keeps the picture, so setStore() can be called often without a new
  // download or a flicker. It also means that a failed address is not tried again.
  if (url == url_) return;
  url_ = url;
  image_ = QImage();
  broken_ = false;
  // Counted up even when the address is cleared, so a download still running for the old logo is
  // ignored. If A starts as 1 and B as 2, A's late answer finds 1 != 2 and changes nothing.
  const int generation = ++generation_;
  update();
  if (!url) return;
  // Each download has its own manager as a child of the widget. Destroying the preview destroys
  // the manager and its reply too, which ends the transfer.
  auto* net = new QNetworkAccessManager(this);
  QNetworkRequest request{QUrl(*url)};
  request.setTransferTimeout(kLogoTimeoutMs);
  // Redirects are not followed: a 3xx answer fails the status check below and shows as broken.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  QNetworkReply* reply = net->get(request);
  // Both numbers are checked because the total is -1 when the server does not announce it.
  // Aborting still emits finished, with an error, so the logo ends up as broken.
  connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
    if (received > kMaxUploadBytes || total > kMaxUploadBytes) reply->abort();
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply, net, generation] {
    // Released before the generation check, so outdated downloads are cleaned up as well.
    reply->deleteLater();
    net->deleteLater();
    if (generation != generation_) return;  // a newer logo is on its way
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QImage image;
    // Decoding is tried only after a 2xx answer without an error. Data that is not a picture
    // counts as broken too.
    const bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300 &&
                    image.loadFromData(reply->read(kMaxUploadBytes + 1));
    if (ok) image_ = image;
    broken_ = !ok;
    update();
  });
}

void LogoPreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(QColor::fromRgba(ink::line), 1));
  p.setBrush(Qt::white);
  p.drawRoundedRect(frame, 14, 14);
  if (busy_) return;
  const QRectF inner = QRectF(rect()).adjusted(8, 8, -8, -8);
  const QColor grey = QColor::fromRgba(ink::muted);
  if (!url_) {
    paintIcon(p, QRectF(rect()).adjusted(28, 28, -28, -28), Icon::Store, grey);
  } else if (broken_) {
    // A picture crossed through: the logo could not be loaded.
    paintIcon(p, QRectF(rect()).adjusted(28, 28, -28, -28), Icon::BrokenPicture, grey);
  } else if (!image_.isNull()) {
    // The picture fills the inner 76 x 76 square on its longer side and is centred: 300 x 100 is
    // drawn 76 wide and about 25 high. Small pictures are enlarged the same way.
    const QSizeF fitted = QSizeF(image_.size()).scaled(inner.size(), Qt::KeepAspectRatio);
    const QRectF target(inner.center().x() - fitted.width() / 2, inner.center().y() - fitted.height() / 2,
                        fitted.width(), fitted.height());
    p.drawImage(target, image_);
  }
}

// ---- LogoCard ---------------------------------------------------------------------------------

LogoCard::LogoCard(r::Container& container, StoreContext store, QWidget* parent)
    : SectionCard(QString(), parent), container_(container), store_(std::move(store)) {
  setObjectName(QStringLiteral("logoCard"));
  body()->setSpacing(10);
  setIcon(Icon::Upload);
  auto* row = new QHBoxLayout;
  row->setSpacing(16);
  preview_ = new LogoPreview;
  row->addWidget(preview_, 0, Qt::AlignTop);
  auto* col = new QVBoxLayout;
  col->setSpacing(10);
  line_ = new DirectedLabel;
  setRole(line_, "secondary");
  line_->setWordWrap(true);
  // Room for the last letter of a wrapped right-to-left line, which Qt may lay out a little wide.
  line_->setContentsMargins(6, 0, 6, 0);
  col->addWidget(line_);
  // Without the permission both button pointers stay null, which is why retranslate() tests
  // upload_ before using either. The choice is made once, at construction; pick() and remove() ask
  // can() again.
  if (can()) {
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    upload_ = makeButton(QString(), "outlined", Icon::Upload);
    upload_->setObjectName(QStringLiteral("logoUpload"));
    remove_ = makeButton(QString(), "text", Icon::Delete);
    remove_->setObjectName(QStringLiteral("logoRemove"));
    remove_->setStyleSheet(QStringLiteral("QPushButton { color: #C0392B; }"));
    remove_->setIcon(makeIcon(Icon::Delete, Ink(ink::error)));
    buttons->addWidget(upload_);
    buttons->addWidget(remove_);
    buttons->addStretch(1);
    col->addLayout(buttons);
    connect(upload_, &QPushButton::clicked, this, [this] { pick(); });
    connect(remove_, &QPushButton::clicked, this, [this] { remove(); });
  }
  col->addStretch(1);
  row->addLayout(col, 1);
  body()->addLayout(row);
  connect(&Language::instance(), &Language::changed, this, [this] { retranslate(); });
  // Comes last because it fills in the texts and starts the first download, for which the label
  // and the preview must exist.
  setStore(store_);
}

bool LogoCard::can() const { return store_.can(QStringLiteral("settings.manage")); }

// Takes over a new store context, from outside or from the card's own uploads and removals. A
// missing or empty path becomes no address, for which the preview draws the store icon.
void LogoCard::setStore(const StoreContext& store) {
  store_ = store;
  const ManagementApi m(container_.read(apiProvider));
  std::optional<QString> url;
  if (store_.logoPath && !store_.logoPath->isEmpty()) url = m.logoUrl(*store_.logoPath);
  preview_->setUrl(url);
  retranslate();
}

// Also sets the buttons' visibility and enabled state, so it runs after changes to the logo or to
// busy_, not only after a language change.
void LogoCard::retranslate() {
  setTitle(t(QStringLiteral("logo_title")));
  line_->setFullText(t(QStringLiteral("logo_sub")));
  const bool hasLogo = store_.logoPath && !store_.logoPath->isEmpty();
  if (upload_) {
    upload_->setText(t(hasLogo ? QStringLiteral("logo_change") : QStringLiteral("logo_upload")));
    remove_->setText(t(QStringLiteral("logo_remove")));
    remove_->setVisible(hasLogo);
    upload_->setEnabled(!busy_);
    remove_->setEnabled(!busy_);
  }
}

void LogoCard::setBusy(bool busy) {
  busy_ = busy;
  preview_->setBusy(busy);
  retranslate();
}

namespace {
// The store row changed on the server: every screen and the printed documents follow it, also
// when the card has gone meanwhile.
void refreshAfterLogo(r::Container* c) {
  c->invalidate(storeContextProvider);
  c->invalidate(printLogoProvider);
}
}  // namespace

// The picture is chosen before the card turns busy, so cancelling leaves it as it was. From then
// on the upload works on copies and can finish without the card.
QCoro::Task<void> LogoCard::pick() {
  QPointer<LogoCard> self(this);
  if (busy_ || !can()) co_return;
  QCoro::Task<std::optional<QString>> choosing = fileSelector().openImage();
  const std::optional<QString> path = co_await std::move(choosing);
  if (!path || !self) co_return;
  setBusy(true);
  r::Container* c = &container_;
  const ManagementApi m(container_.read(apiProvider));
  const QString tenant = store_.tenantId;
  const std::optional<QString> previous = store_.logoPath;
  const QString picked = *path;
  // The action returns nothing, so the new path comes back through this shared string. It is read
  // only when the action succeeded.
  const auto uploaded = std::make_shared<QString>();
  // A coroutine lambda reads its captures from the function object, not from its own frame, so the
  // action is kept in a local that lives until the task has ended.
  const std::function<QCoro::Task<void>()> action = [m, tenant, previous, picked, uploaded]() -> QCoro::Task<void> {
    QCoro::Task<QByteArray> reading = pickedLogoBytes(picked);
    const QByteArray bytes = co_await std::move(reading);
    QCoro::Task<QString> uploading = m.uploadLogo(tenant, bytes, previous);
    *uploaded = co_await std::move(uploading);
  };
  QCoro::Task<bool> running = runAction(this, action, t(QStringLiteral("logo_saved")));
  const bool ok = co_await std::move(running);
  if (ok) refreshAfterLogo(c);
  if (!self) co_return;
  // The card names the new object at once: a removal or replacement before the store context has
  // come back must not act on the old one.
  if (ok) {
    // Copies store_ as it is now, not as it was before the upload, so a context that arrived
    // meanwhile keeps its other values and only the logo path changes.
    StoreContext now = store_;
    now.logoPath = *uploaded;
    setStore(now);
  }
  // Runs after success and failure alike; otherwise the buttons would stay disabled.
  setBusy(false);
}

QCoro::Task<void> LogoCard::remove() {
  QPointer<LogoCard> self(this);
  if (busy_ || !can() || !store_.logoPath) co_return;
  // Every receipt and invoice prints the logo: one tap does not take it away.
  QCoro::Task<bool> asking = askYesNo(this, QStringLiteral("removeLogo"), t(QStringLiteral("logo_remove_q")),
                                      t(QStringLiteral("logo_remove_body")), t(QStringLiteral("cancel")),
                                      t(QStringLiteral("logo_remove")), true);
  const bool sure = co_await std::move(asking);
  // Checked again because the card stays alive while the question is open: an upload may have
  // started or the logo may have gone.
  if (!sure || !self || busy_ || !store_.logoPath) co_return;
  setBusy(true);
  r::Container* c = &container_;
  const ManagementApi m(container_.read(apiProvider));
  const QString tenant = store_.tenantId;
  // Read after the answer, so the logo removed is the one the store has now, not the one it had
  // when the question appeared.
  const QString path = *store_.logoPath;
  const std::function<QCoro::Task<void>()> action = [m, tenant, path]() -> QCoro::Task<void> {
    QCoro::Task<void> call = m.removeLogo(tenant, path);
    co_await std::move(call);
  };
  QCoro::Task<bool> running = runAction(this, action, t(QStringLiteral("logo_removed")));
  const bool ok = co_await std::move(running);
  if (ok) refreshAfterLogo(c);
  if (!self) co_return;
  if (ok) {
    StoreContext now = store_;
    // With no path, setStore() clears the preview, hides the remove button and turns the other one
    // back to its upload text.
    now.logoPath.reset();
    setStore(now);
  }
  setBusy(false);
}

}  // namespace detail
}  // namespace dm
