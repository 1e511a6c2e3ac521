#pragma once

// The logo card: the store's logo as receipts, invoices, the app shell and the customer display
// show it, and, for members with "settings.manage", its upload, replacement and removal.

#include "data/store_context.h"
#include "ui/widgets/common.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QString>

class QLabel;
class QPushButton;

namespace dm {

class DirectedLabel;

namespace reactive {
class Container;
}

// The largest picture side the picker hands on: a bigger PNG or JPEG is scaled to fit within it.
inline constexpr int kLogoPickSide = 800;

// The bytes of a picked picture as the upload gets them: a PNG or JPEG larger than 800 by 800 is
// scaled to fit (PNG stays PNG, JPEG is written again at quality 90); anything else, and a
// picture that fits already, goes unchanged, so the upload's own checks judge it. Runs on a
// worker thread with its own copy of the bytes.
QByteArray fitLogo(const QByteArray& picked);
// Reads the file and fits it on a worker; a file that cannot be read fails.
QCoro::Task<QByteArray> pickedLogoBytes(QString path);

namespace detail {

// A 92 by 92 white square with the logo fitted whole inside it, a spinner while busy, a grey
// shop front without a logo and a broken picture when the logo cannot be loaded.
class LogoPreview : public QWidget {
 public:
  enum class State { None, Loading, Shown, Broken, Busy };
  explicit LogoPreview(QWidget* parent = nullptr);
  // Loads the picture at `url` (none: no logo) within a time limit and a size cap, never
  // following a redirect.
  void setUrl(const std::optional<QString>& url);
  void setBusy(bool busy);
  State state() const;
  QSize sizeHint() const override { return {92, 92}; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  std::optional<QString> url_;
  QImage image_;
  bool loading_ = false, broken_ = false, busy_ = false;
  Spinner* spinner_;
  int generation_ = 0;
};

class LogoCard : public SectionCard {
 public:
  LogoCard(reactive::Container& container, StoreContext store, QWidget* parent = nullptr);
  // A new store context (the logo may have changed).
  void setStore(const StoreContext& store);
  LogoPreview* preview() const { return preview_; }
  QPushButton* uploadButton() const { return upload_; }
  QPushButton* removeButton() const { return remove_; }
  bool busy() const { return busy_; }
  QCoro::Task<void> pick();
  QCoro::Task<void> remove();

 private:
  bool can() const;
  void setBusy(bool busy);
  void retranslate();

  reactive::Container& container_;
  StoreContext store_;
  LogoPreview* preview_;
  DirectedLabel* line_;
  QPushButton* upload_ = nullptr;
  QPushButton* remove_ = nullptr;
  bool busy_ = false;
};

}  // namespace detail
}  // namespace dm
