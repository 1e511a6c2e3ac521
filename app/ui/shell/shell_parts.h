#pragma once

// The painted pieces of the shell's frame: the store's mark, the destination tiles of the side
// bar, the rail and the bottom bar, the account button and the grounds of the narrow layout's
// bars. Colours given as palette shades are read when they paint.

#include "core/l10n.h"
#include "ui/shell/app_shell.h"
#include "ui/widgets/combo_box.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QImage>
#include <QPointer>
#include <QToolButton>
#include <QUrl>

class QLabel;

namespace dm {

class Spinner;

namespace shell {

inline constexpr QRgb kOnPrimary = 0xFFF6F2E8;

// A line of text on the brand panel.
QLabel* panelLabel(const QString& text, const QColor& color, const QFont& font);

// The initials of a name in a rounded square, or the store's logo on white once it has loaded.
class StoreMark : public QWidget {
public:
  // The largest logo taken from the server; the store's own upload limit is 500 KB.
  static constexpr qint64 kMaxLogoBytes = 1 << 20;
  static constexpr int kLogoTimeoutMs = 15000;

  StoreMark(const QString& name, int size, QWidget* parent = nullptr);
  // Fetches the logo once, within a time limit and a size cap and without following redirects;
  // a logo that cannot be had leaves the initials, and nothing is reported.
  void loadLogo(const QUrl& url);
  bool hasLogo() const { return !logo_.isNull(); }

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  QString initials_;
  QImage logo_;
  int size_;
};

// A destination in the side bar (icon and label) or the rail (icon alone, label as tooltip).
class NavTile : public QAbstractButton {
public:
  NavTile(const NavItem& item, bool selected, bool rail, const L10n& tr, QWidget* parent = nullptr);
  QString route() const { return route_; }
  bool selected() const { return selected_; }

protected:
  void paintEvent(QPaintEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;

private:
  QString route_;
  bool selected_;
  bool rail_;
};

// A destination of the narrow layout's bottom bar: its glyph over its label. A label too wide
// for one line takes two lines in a smaller type before anything is cut.
class BottomTile : public QAbstractButton {
public:
  BottomTile(const NavItem& item, const QString& label, bool selected, QWidget* parent = nullptr);
  bool selected() const { return selected_; }
  // The lines of the label at the tile's width now (one or two; the last may end in "…").
  QStringList shownLines() const;

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  QFont labelFont(bool twoLines) const;
  Icon glyph_;
  bool selected_;
};

// The account menu's button: the initials of the member (or the e-mail, or "?"). While a store
// switch runs, a spinner turns over it.
class AccountButton : public QToolButton {
public:
  AccountButton(const QString& name, int size, QWidget* parent = nullptr);
  void setBusy(bool busy);
  bool busy() const;

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  QString initials_;
  int size_;
  Spinner* spinner_;
};

// The side bar's store chooser: a drop-down of the stores, each name cut to the chooser's room.
class StoreChooser : public ComboBox {
public:
  explicit StoreChooser(QWidget* parent = nullptr);
  // Adds a store, its name cut with an ellipsis to the chooser's room.
  void addStore(const QString& name, const QString& tenantId);
};

// The brand-coloured app bar of the narrow layout.
class BrandBar : public QWidget {
public:
  explicit BrandBar(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
  void paintEvent(QPaintEvent* e) override;
};

// The bottom bar's ground and the line above it.
class BottomBar : public QWidget {
public:
  explicit BottomBar(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
  void paintEvent(QPaintEvent* e) override;
};

}  // namespace shell
}  // namespace dm
