#include "ui/widgets/product_photo.h"

#include <QPainter>
#include <QPainterPath>

namespace dm {

const reactive::FutureProviderFamily<std::optional<QByteArray>, QString> productImageProvider(
    [](reactive::Ref&, const QString&) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; });

ProductPhoto::ProductPhoto(reactive::Container& container, std::optional<QString> path,
                           std::optional<QByteArray> bytes, QWidget* fallback, double radius, QWidget* parent)
    : ConsumerWidget(container, parent), path_(std::move(path)), bytes_(std::move(bytes)), fallback_(fallback),
      radius_(radius) {
  setObjectName(QStringLiteral("productPhoto"));
  setAttribute(Qt::WA_TranslucentBackground);
  if (fallback_) fallback_->setParent(this);
}

void ProductPhoto::setImage(const std::optional<QByteArray>& bytes) {
  // Bytes that do not decode leave the fallback in place.
  image_ = bytes ? QImage::fromData(*bytes) : QImage();
  if (fallback_) fallback_->setVisible(image_.isNull());
  update();
}

void ProductPhoto::build(reactive::WidgetRef& ref) {
  if (bytes_) {
    setImage(bytes_);
    return;
  }
  if (!path_) {
    setImage(std::nullopt);
    return;
  }
  const auto value = ref.watch(productImageProvider(*path_));
  const std::optional<QByteArray>* bytes = value.hasError() ? nullptr : value.valueOrNull();
  setImage(bytes ? *bytes : std::nullopt);
}

void ProductPhoto::resizeEvent(QResizeEvent* e) {
  ConsumerWidget::resizeEvent(e);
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
  const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(), scaled.height());
  p.drawImage(target, image_);
}

}  // namespace dm
