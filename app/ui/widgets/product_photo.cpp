/*
 * Loads product pictures by storage path, draws them rounded with a fallback widget behind, and
 * lets an editor choose or remove one. Bytes come from the picture cache or, on a miss, from a
 * download that is then cached. A photo prefers bytes it was given over its path, and only a path
 * goes through the provider. The editor field stacks a spinner page and a photo page, and its
 * setters end in one refresh that derives buttons, texts and the visible page from the fields. A
 * picked file runs from dialog to preparation to the photo, then to the editor's callback.
 */
#include "ui/widgets/product_photo.h"

#include "core/failure.h"
#include "core/l10n.h"
#include "data/management_api.h"
#include "dm/clock.h"
#include "offline/image_files.h"
#include "core/local_store.h"
#include "state/providers.h"
#include "ui/widgets/common.h"
#include "ui/widgets/file_saving.h"
#include "ui/widgets/snack.h"

#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace dm {
namespace r = reactive;

const r::FutureProviderFamily<std::optional<QByteArray>, QString> productImageProvider(
    [](r::Ref& ref, const QString& path) -> QCoro::Task<std::optional<QByteArray>> {
      const ManagementApi management(ref.read(apiProvider));
      // The copy lives in the coroutine frame across the awaits below, while `path` is only a
      // reference.
      const QString key = path;
      auto cachedRead = ImageFiles::instance().get(key);
      std::optional<QByteArray> cached = co_await std::move(cachedRead);
      if (cached) co_return cached;
      bool failed = false;
      QByteArray bytes;
      try {
        // The task is named first so that temporaries such as the Timeout stay out of the co_await
        // expression (see the GCC 12 note in snack.h).
        auto download = management.downloadProductImage(key, backend::Timeout(LocalStore::wait(15, 3)));
        bytes = co_await std::move(download);
      } catch (...) {
        failed = true;
      }
      if (failed) {
        // Nothing is shown to the user: the fallback stays, and the picture is tried again later.
        ref.hold(defaultClock().start(kPhotoRetry, [&ref] { ref.invalidateSelf(); }));
        // An empty value rather than an error: watchers see a finished load without bytes and keep
        // their fallback.
        co_return std::nullopt;
      }
      auto storing = ImageFiles::instance().put(key, bytes);
      co_await std::move(storing);
      co_return std::optional<QByteArray>(bytes);
    });

// ---- ProductPhoto ----------------------------------------------------------------------------

ProductPhoto::ProductPhoto(r::Container& container, std::optional<QString> path, std::optional<QByteArray> bytes,
                           QWidget* fallback, double radius, QWidget* parent)
    : ConsumerWidget(container, parent), path_(std::move(path)), bytes_(std::move(bytes)), fallback_(fallback),
      radius_(radius) {
  setObjectName(QStringLiteral("productPhoto"));
  setAttribute(Qt::WA_TranslucentBackground);
  // As a child the fallback is deleted with this widget; the QPointer turns null if it goes
  // earlier.
  if (fallback_) fallback_->setParent(this);
}

void ProductPhoto::setSource(std::optional<QString> path, std::optional<QByteArray> bytes) {
  path_ = std::move(path);
  bytes_ = std::move(bytes);
  rebuildNow();
}

// No bytes and undecodable bytes both end as a null image. That one state shows the fallback and
// makes paintEvent draw nothing, so picture and fallback never appear together.
void ProductPhoto::setImage(const std::optional<QByteArray>& bytes) {
  // Bytes that do not decode leave the fallback in place.
  image_ = bytes ? QImage::fromData(*bytes) : QImage();
  if (fallback_) fallback_->setVisible(image_.isNull());
  update();
}

// Given bytes win over the path, and the provider is watched only when there is a path and no
// bytes. A freshly picked picture therefore shows without any fetch, even while the old path is
// still set.
void ProductPhoto::build(r::WidgetRef& ref) {
  if (bytes_) {
    setImage(bytes_);
    return;
  }
  if (!path_) {
    setImage(std::nullopt);
    return;
  }
  const auto value = ref.watch(productImageProvider(*path_));
  if (value.isLoading() && !value.hasValue()) return;  // the current picture stays until the new one is there
  // There are two levels of "none": a null pointer for an error or no value, and an empty optional
  // for a fetch that gave nothing. Both lead to the fallback.
  const std::optional<QByteArray>* bytes = value.hasError() ? nullptr : value.valueOrNull();
  setImage(bytes ? *bytes : std::nullopt);
}

void ProductPhoto::resizeEvent(QResizeEvent* e) {
  ConsumerWidget::resizeEvent(e);
  // The fallback sits in no layout, so its size has to be kept in step by hand.
  if (fallback_) fallback_->setGeometry(rect());
}

void ProductPhoto::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), radius_, radius_);
  p.setClipPath(clip);
  // Cover: keep the aspect, fill the box, crop what overflows.
  const QSizeF scaled = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
  // The offsets are zero or negative, which centres the overflow for the clip to cut. A 300 x 200
  // image in an 84 x 84 box scales to 126 x 84, so x is -21 and 21 pixels are lost on each side.
  const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(), scaled.height());
  p.drawImage(target, image_);
}

// ---- ProductPhotoField -----------------------------------------------------------------------

namespace {

// The bordered tile behind the picture.
class PhotoTile : public QWidget {
public:
  explicit PhotoTile(QWidget* parent) : QWidget(parent) {
    setFixedSize(84, 84);
    setAttribute(Qt::WA_TranslucentBackground);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgba(ink::line), 1));
    p.setBrush(QColor::fromRgba(ink::page));
    // The pen is centred on the outline, so the half-pixel inset keeps the whole 1-pixel stroke
    // inside the tile, from 0 to 84.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
  }
};

}  // namespace

ProductPhotoField::ProductPhotoField(r::Container& container, std::optional<QString> path,
                                     std::optional<QByteArray> bytes, bool editable,
                                     std::function<void(QByteArray)> onPicked, std::function<void()> onRemove,
                                     std::function<QWidget*()> icon, std::optional<QString> subtitle,
                                     std::optional<QString> title, QWidget* parent)
    : QWidget(parent), container_(container), path_(std::move(path)), bytes_(std::move(bytes)), editable_(editable),
      onPicked_(std::move(onPicked)), onRemove_(std::move(onRemove)), icon_(std::move(icon)),
      subtitle_(std::move(subtitle)), title_(std::move(title)) {
  setObjectName(QStringLiteral("photoField"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(14);

  auto* tile = new PhotoTile(this);
  tile_ = new QStackedLayout(tile);
  tile_->setContentsMargins(0, 0, 0, 0);
  auto* spinnerBox = new QWidget(tile);
  auto* spinnerLayout = new QVBoxLayout(spinnerBox);
  spinner_ = new Spinner(22, spinnerBox);
  spinnerLayout->addWidget(spinner_, 0, Qt::AlignCenter);
  // Added first, so the spinner is page 0 and the photo added by setIcon becomes page 1; refresh
  // relies on these indexes.
  tile_->addWidget(spinnerBox);
  row->addWidget(tile, 0, Qt::AlignTop);

  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  titleLabel_ = makeLabel({}, nullptr, this);
  titleLabel_->setFont(textFont(14, 600));
  subtitleLabel_ = makeLabel({}, nullptr, this);
  subtitleLabel_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(cssColor(QColor::fromRgba(ink::secondary))));
  subtitleLabel_->setWordWrap(true);
  column->addWidget(titleLabel_);
  column->addWidget(subtitleLabel_);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  add_ = makeButton({}, "outlined", Icon::Upload, this);
  add_->setObjectName(QStringLiteral("photoAdd"));
  remove_ = makeButton({}, "text", Icon::Delete, this);
  remove_->setObjectName(QStringLiteral("photoRemove"));
  remove_->setIcon(makeIcon(Icon::Delete, Ink(ink::error)));
  remove_->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(cssColor(QColor::fromRgba(ink::error))));
  buttons->addWidget(add_);
  buttons->addWidget(remove_);
  buttons->addStretch(1);
  column->addLayout(buttons);
  column->addStretch(1);
  row->addLayout(column, 1);

  connect(add_, &QPushButton::clicked, this, [this] {
    // A QCoro task starts at once and keeps running when its handle is dropped, so the click need
    // not wait. Nobody receives its exceptions, which is why pick handles them itself.
    auto picking = pick();
    Q_UNUSED(picking);
  });
  connect(remove_, &QPushButton::clicked, this, [this] {
    // The field is emptied before the callback, so the editor's handler already finds it without a
    // picture.
    setPhoto(std::nullopt, std::nullopt);
    if (onRemove_) onRemove_();
  });
  // Comes last because it ends in refresh, which uses the labels and buttons made above. It also
  // creates photo_, which setPhoto needs.
  setIcon(icon_);
}

// A photo takes its fallback only at construction, so a new icon means a new photo with the same
// path and bytes. The old one leaves the stack first; otherwise it would keep index 1 and stay the
// page shown.
void ProductPhotoField::setIcon(std::function<QWidget*()> icon) {
  icon_ = std::move(icon);
  if (photo_) {
    tile_->removeWidget(photo_);
    photo_->deleteLater();
  }
  QWidget* fallback = new QWidget;
  auto* centre = new QVBoxLayout(fallback);
  centre->setContentsMargins(0, 0, 0, 0);
  if (icon_) centre->addWidget(icon_(), 0, Qt::AlignCenter);
  photo_ = new ProductPhoto(container_, path_, bytes_, fallback, 13);
  photo_->setFixedSize(84, 84);
  tile_->addWidget(photo_);
  // The stack is on the spinner page here, both after construction and after a removal, so refresh
  // must select the photo again.
  refresh();
}

void ProductPhotoField::setPhoto(std::optional<QString> path, std::optional<QByteArray> bytes) {
  path_ = std::move(path);
  bytes_ = std::move(bytes);
  photo_->setSource(path_, bytes_);
  refresh();
}

void ProductPhotoField::setEditable(bool editable) {
  editable_ = editable;
  refresh();
}

void ProductPhotoField::setBusy(bool busy) {
  busy_ = busy;
  refresh();
}

void ProductPhotoField::refresh() {
  // True when a source is set, not when it could be drawn: a path whose download failed still
  // offers change and remove.
  const bool hasPicture = path_.has_value() || bytes_.has_value();
  tile_->setCurrentIndex(busy_ ? 0 : 1);
  titleLabel_->setText(title_ ? *title_ : t(QStringLiteral("photo_title")));
  subtitleLabel_->setText(subtitle_ ? *subtitle_ : t(QStringLiteral("photo_sub")));
  add_->setText(t(hasPicture ? QStringLiteral("photo_change") : QStringLiteral("photo_add")));
  remove_->setText(t(QStringLiteral("logo_remove")));
  add_->setVisible(editable_);
  remove_->setVisible(editable_ && hasPicture);
  // Both buttons are disabled while busy, so a click cannot start a second pick or remove the
  // picture under a running one.
  add_->setEnabled(!busy_);
  remove_->setEnabled(!busy_);
}

void ProductPhotoField::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  // Looks the default texts up again; a title or subtitle given by the editor stays as it is.
  if (e->type() == QEvent::LanguageChange || e->type() == QEvent::LayoutDirectionChange) refresh();
}

QCoro::Task<void> ProductPhotoField::pick() {
  // The field may be deleted while the dialog or the preparation is pending, so members are
  // reached only through this pointer after each co_await.
  const QPointer<ProductPhotoField> self(this);
  setBusy(true);
  try {
    auto choosing = fileSelector().openImage();
    const std::optional<QString> file = co_await std::move(choosing);
    if (file) {
      QFile f(*file);
      // Thrown into the handler below, so an unreadable file is reported like a failed preparation
      // and the current picture stays.
      if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("the picture file cannot be read");
      const QByteArray raw = f.readAll();
      auto preparing = prepareProductPhoto(raw);
      const QByteArray prepared = co_await std::move(preparing);
      if (self) {
        self->setPhoto(self->path_, prepared);  // shown at once; the stored path stays until the save
        if (self->onPicked_) self->onPicked_(prepared);
      }
    }
  } catch (...) {
    if (self) showSnack(self, friendlyError(l10n(), std::current_exception()), true);
  }
  // Reached after success, failure and no choice alike, so the spinner cannot stay on. The pointer
  // is tested again because the editor's callback may have closed the field.
  if (self) self->setBusy(false);
}

}  // namespace dm
