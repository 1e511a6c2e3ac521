#pragma once

// Product pictures on screen: the provider that finds a picture's bytes (the device's cache,
// else storage), the rounded picture element with its fallback, and the picker field of the
// product and model editors.
//
//   auto* photo = new ProductPhoto(c, product.imagePath, std::nullopt, new IconBadge(...), 12);
//   photo->setFixedSize(38, 38);
//   auto* field = new ProductPhotoField(c, path, bytes, true, [](QByteArray jpeg) {...}, [] {...},
//                                       [] { return new IconView(...); });

#include "dm/reactive/consumer.h"
#include "products/photo_prepare.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace dm {

class Spinner;

// How long a picture that could not be fetched waits before it is tried again.
inline constexpr std::chrono::seconds kPhotoRetry{45};

// The bytes of the picture at a storage path, or none: from the device's cache, else
// downloaded (within LocalStore::wait(15, 3)) and cached. Members stay for the run, so a path is
// fetched once; a failed fetch gives none and runs again 45 s later.
extern const reactive::FutureProviderFamily<std::optional<QByteArray>, QString> productImageProvider;

class ProductPhoto : public reactive::ConsumerWidget {
public:
  ProductPhoto(reactive::Container& container, std::optional<QString> path, std::optional<QByteArray> bytes,
               QWidget* fallback, double radius, QWidget* parent = nullptr);
  // Shows another picture; the current one stays until the new one is there.
  void setSource(std::optional<QString> path, std::optional<QByteArray> bytes);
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

// The editors' picture: an 84 x 84 tile with the picture (or the given icon), a title and a
// subtitle, and, when editable, "photo_add"/"photo_change" and "logo_remove". A picked file is
// prepared on a worker, shown at once and handed to `onPicked`; what to do with it is the editor's business.
class ProductPhotoField : public QWidget {
public:
  ProductPhotoField(reactive::Container& container, std::optional<QString> path, std::optional<QByteArray> bytes,
                    bool editable, std::function<void(QByteArray)> onPicked, std::function<void()> onRemove,
                    std::function<QWidget*()> icon, std::optional<QString> subtitle = std::nullopt,
                    std::optional<QString> title = std::nullopt, QWidget* parent = nullptr);
  // The picture the editor now holds (after a pick or a removal).
  void setPhoto(std::optional<QString> path, std::optional<QByteArray> bytes);
  void setEditable(bool editable);
  void setIcon(std::function<QWidget*()> icon);
  bool busy() const { return busy_; }
  // What the add button runs: the file dialog, then the preparation.
  QCoro::Task<void> pick();

protected:
  void changeEvent(QEvent* e) override;

private:
  void setBusy(bool busy);
  void refresh();
  reactive::Container& container_;
  std::optional<QString> path_;
  std::optional<QByteArray> bytes_;
  bool editable_;
  std::function<void(QByteArray)> onPicked_;
  std::function<void()> onRemove_;
  std::function<QWidget*()> icon_;
  std::optional<QString> subtitle_, title_;
  bool busy_ = false;
  QStackedLayout* tile_;
  Spinner* spinner_;
  ProductPhoto* photo_ = nullptr;
  QLabel* titleLabel_;
  QLabel* subtitleLabel_;
  QPushButton* add_;
  QPushButton* remove_;
};

}  // namespace dm
