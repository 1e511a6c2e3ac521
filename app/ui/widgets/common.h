#pragma once

// The building blocks that give every page the same frame and the same look for recurring
// things: page body and header, titled cards, notices, pills, icon badges, initials, the page
// shown without access, the store-status pill, the forward chevron and the store-name rule.
// They keep no state of their own beyond their inputs; colours given as palette shades are
// read when they paint.

#include <QFrame>
#include <QScrollArea>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

#include "core/theme.h"
#include "ui/widgets/icons.h"

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

namespace dm {

class FlowLayout;

// True when the window of `w` is narrower than 640 logical pixels (the narrow page form).
bool isNarrow(const QWidget* w);

// ---- Tones of pills and notices -------------------------------------------------------------

enum class Tone { Good, Warning, Bad, Neutral, Brand };
struct ToneInk {
  Ink color;
  Ink background;
};
// Foreground and background of a tone; Brand reads the palette in force.
ToneInk toneInk(Tone tone);

// ---- PageBody ------------------------------------------------------------------------------

// A vertically scrolling page: one column centred horizontally, no wider than `maxWidth`
// (1100 for lists, 980 or 900 for forms); its children stretch to the column's width.
class PageBody : public QScrollArea {
public:
  explicit PageBody(int maxWidth = 1100, QWidget* parent = nullptr);
  void addWidget(QWidget* w, int stretch = 0, Qt::Alignment alignment = {});
  void addSpacing(int px);
  void addStretch(int stretch = 1);
  QVBoxLayout* column() const { return column_; }
  int maxWidth() const { return maxWidth_; }
  // The outer space in use now (narrow: 16 left, top, right; else 28 and 26 on top; 40 below).
  QMargins outerSpace() const;

protected:
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void relayout();
  QWidget* canvas_;
  QVBoxLayout* column_;
  int maxWidth_;
};

// ---- PageHeader ----------------------------------------------------------------------------

// The page title (21 px in a narrow window, 24 otherwise), an optional subtitle, an optional
// leading button (back) and actions that stand at the far end or wrap under the title.
class PageHeader : public QWidget {
public:
  explicit PageHeader(const QString& title, const QString& subtitle = {}, QWidget* parent = nullptr);
  void setTitle(const QString& title);
  void setSubtitle(const QString& subtitle);  // empty hides it
  void setLeading(QWidget* button);           // owned; nullptr removes it
  void addAction(QWidget* action);            // owned
  QLabel* titleLabel() const { return title_; }
  QLabel* subtitleLabel() const { return subtitle_; }
  QWidget* titleBlock() const { return block_; }
  QWidget* actionsBox() const { return actions_; }

protected:
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void adapt();
  QWidget* block_;
  QHBoxLayout* blockRow_;
  QWidget* leading_ = nullptr;
  QLabel* title_;
  QLabel* subtitle_;
  QWidget* actions_;
  FlowLayout* actionsFlow_;
  QWidget* watchedWindow_ = nullptr;
};

// ---- IconBadge, Initials -------------------------------------------------------------------

// A rounded square (radius 0.32 x size) holding an icon at half its size.
class IconBadge : public QWidget {
public:
  IconBadge(Icon icon, const Ink& color, const Ink& background, int size, QWidget* parent = nullptr);
  void setIcon(Icon icon);
  void setColors(const Ink& color, const Ink& background);
  Icon icon() const { return icon_; }
  QColor color() const { return color_.color(); }
  QColor background() const { return background_.color(); }
  QSize sizeHint() const override { return {size_, size_}; }

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  Icon icon_;
  Ink color_;
  Ink background_;
  int size_;
};

// The same rounded square holding the first characters of the first two words of a name.
class Initials : public QWidget {
public:
  Initials(const QString& name, const Ink& color, const Ink& background, int size, QWidget* parent = nullptr);
  void setName(const QString& name);
  QString text() const { return text_; }
  QSize sizeHint() const override { return {size_, size_}; }
  // "Sara  al Qahtani" -> "Sa"; "" -> "?". Whole graphemes; letter case kept.
  static QString initialsOf(const QString& name);

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  QString text_;
  Ink color_;
  Ink background_;
  int size_;
};

// ---- Pill ----------------------------------------------------------------------------------

// A capsule with an optional icon and a short semi-bold text; as narrow as its content.
class Pill : public QWidget {
public:
  Pill(const QString& text, Tone tone, std::optional<Icon> icon = std::nullopt, QWidget* parent = nullptr);
  Pill(const QString& text, const Ink& color, const Ink& background, std::optional<Icon> icon = std::nullopt,
       QWidget* parent = nullptr);

  // Pills in the tone of their name; also usable as a PillMaker.
  static Pill* good(const QString& text, std::optional<Icon> icon = std::nullopt);
  static Pill* warn(const QString& text, std::optional<Icon> icon = std::nullopt);
  static Pill* bad(const QString& text, std::optional<Icon> icon = std::nullopt);
  static Pill* brand(const QString& text, std::optional<Icon> icon = std::nullopt);

  void setText(const QString& text);
  QString text() const { return text_; }
  std::optional<Icon> icon() const { return icon_; }
  QColor color() const { return color_.color(); }
  QColor background() const { return background_.color(); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  QString text_;
  Ink color_;
  Ink background_;
  std::optional<Icon> icon_;
};

using PillMaker = std::function<Pill*(const QString& text, std::optional<Icon> icon)>;

// The pill's geometry for pills painted by a delegate: its size for `text`, and the painting of
// one in `rect`, the same as the widget's.
QSize pillSize(const QString& text, bool withIcon);
void paintPill(QPainter& painter, const QRect& rect, const QString& text, const QColor& color, const QColor& background,
               std::optional<Icon> icon, Qt::LayoutDirection dir);
void paintPill(QPainter& painter, const QRect& rect, const QString& text, Tone tone, std::optional<Icon> icon,
               Qt::LayoutDirection dir);

// ---- Notice --------------------------------------------------------------------------------

// A rounded box (radius 12, padding 12) with an icon at the start of the first line and a
// wrapping text, both in `color`.
class Notice : public QFrame {
public:
  Notice(const QString& text, Icon icon, const Ink& color, const Ink& background, QWidget* parent = nullptr);
  // The warning icon in the warning tone.
  static Notice* warn(const QString& text, QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const;
  QLabel* label() const { return label_; }
  QColor color() const { return color_.color(); }
  QColor background() const { return background_.color(); }

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  void restyle();
  QLabel* label_;
  IconView* icon_;
  Ink color_;
  Ink background_;
};

// ---- SectionCard ---------------------------------------------------------------------------

// A card (radius 18, 1-px line) with an optional header row - title, subtitle, a trailing part
// and an icon badge - above its content, inside `padding` (18 by default).
class SectionCard : public QFrame {
public:
  explicit SectionCard(const QString& title = {}, QWidget* parent = nullptr);
  void setTitle(const QString& title);  // empty: no header row (and no icon)
  void setSubtitle(const QString& subtitle);
  void setTrailing(QWidget* trailing);  // owned
  // An icon badge of size 40 at the end of the header (default colours: brand on soft brand).
  void setIcon(Icon icon, const Ink& color = Ink(Shade::Brand), const Ink& background = Ink(Shade::BrandSoft));
  void setPadding(const QMargins& padding);
  // The content: set one child, or add to body().
  void setChild(QWidget* child);
  QVBoxLayout* body() const { return body_; }
  QLabel* titleLabel() const { return title_; }
  QLabel* subtitleLabel() const { return subtitle_; }
  IconBadge* iconBadge() const { return badge_; }
  QWidget* headerRow() const { return header_; }

private:
  void updateHeader();
  QVBoxLayout* outer_;
  QWidget* header_;
  QHBoxLayout* headerRow_;
  QLabel* title_;
  QLabel* subtitle_;
  QWidget* trailing_ = nullptr;
  IconBadge* badge_ = nullptr;
  QWidget* gap_;
  QVBoxLayout* body_;
  QWidget* child_ = nullptr;
};

// ---- Spinner, NoAccess ---------------------------------------------------------------------

// An indeterminate circular progress mark in the brand colour (or `ink`).
class Spinner : public QWidget {
public:
  explicit Spinner(int size = 36, QWidget* parent = nullptr, const Ink& ink = Ink(Shade::Brand));
  QSize sizeHint() const override { return {size_, size_}; }

protected:
  void paintEvent(QPaintEvent* e) override;
  void timerEvent(QTimerEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

private:
  int size_;
  Ink ink_;
  int timer_ = 0;
  int phase_ = 0;
};

// Shown in place of a screen's content when the member lacks its permission: a lock badge and
// "no_access", centred.
class NoAccess : public QWidget {
public:
  explicit NoAccess(QWidget* parent = nullptr);
  QLabel* label() const { return label_; }

private:
  QLabel* label_;
};

// ---- Helpers -------------------------------------------------------------------------------

// Hands a web or chat link to the system's default handler through the URL-opening service.
// False when no such service is installed, or when it refused or could not open the link.
bool openExternalLink(const QUrl& url);

// The text of a status key: t("st_" + status).
QString statusLabel(const QString& status);
// That text in a pill: good for "active", bad for "suspended", neutral otherwise.
Pill* statusPill(const QString& status, QWidget* parent = nullptr);
// A grey chevron pointing in the reading direction (left in Arabic, right in English).
IconView* forwardChevron(QWidget* parent = nullptr, int size = 20);
// The message of the store-name rule that fails, or nothing: trimmed, 2 to 120 UTF-16 code
// units, under 256 UTF-8 bytes.
std::optional<QString> storeNameProblem(const std::optional<QString>& name);

// A label with a role of the theme (plain text: server and customer texts are never rich text).
QLabel* makeLabel(const QString& text, const char* role = nullptr, QWidget* parent = nullptr);
// `text` for a widget that reads "&" as the mark of a keyboard shortcut (a button, a menu entry,
// a tab title): every "&" doubled, so that it shows as written and makes no shortcut. Texts of the
// message tables and names hold plain "&" ("Delete session & unlink").
QString literalAmpersands(const QString& text);
// A flat button showing only `icon` (a close cross, a menu's dots): `tip` is its tool tip and the
// name a screen reader says.
QToolButton* makeIconButton(Icon icon, const QString& tip, const Ink& ink = Ink(ink::secondary),
                            QWidget* parent = nullptr);
// A push button with a role of the theme ("filled", "outlined", "text", "tonal", "danger",
// "warning", "chip") and an optional icon. A "&" in the text is shown as it is (no mnemonic).
QPushButton* makeButton(const QString& text, const char* role = "outlined", std::optional<Icon> icon = std::nullopt,
                        QWidget* parent = nullptr);

}  // namespace dm
