#pragma once

// A product's picture: given bytes at once, else loaded by its storage path, drawn to cover its
// box with rounded corners; the fallback shows while there is no picture to show.
//
//   auto* photo = new ProductPhoto(c, product.imagePath, std::nullopt, new IconBadge(...), 12);
//   photo->setFixedSize(38, 38);

#include "dm/reactive/consumer.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QString>

#include <optional>

namespace dm {

// The bytes of the picture at a storage path, or none. Kept for the run once asked.
// The picture cache on this device and the download come with the catalogue's photos; until
// then no picture is known and every photo shows its fallback.
extern const reactive::FutureProviderFamily<std::optional<QByteArray>, QString> productImageProvider;

class ProductPhoto : public reactive::ConsumerWidget {
public:
  ProductPhoto(reactive::Container& container, std::optional<QString> path, std::optional<QByteArray> bytes,
               QWidget* fallback, double radius, QWidget* parent = nullptr);
  // True while a picture (not the fallback) is drawn.
  bool showsPicture() const { return !image_.isNull(); }
  QWidget* fallback() const { return fallback_; }

protected:
  void build(reactive::WidgetRef& ref) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

private:
  void setImage(const std::optional<QByteArray>& bytes);
  std::optional<QString> path_;
  std::optional<QByteArray> bytes_;
  QPointer<QWidget> fallback_;
  double radius_;
  QImage image_;
};

}  // namespace dm
