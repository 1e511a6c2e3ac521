#pragma once

#include <functional>
#include <initializer_list>

#include <QPainterPath>

// The application's line icons: one enum for every screen, each icon a glyph of the Tabler icon
// set (MIT; fetched by scripts/setup, built into the library with its licence). They are drawn
// from their SVG outlines (ui/widgets/line_svg.h) at any size and in any colour (also a palette
// shade, read when they paint). Icons that carry a direction follow the reading direction:
// "forward" points left in Arabic and right in English, and send, undo and sign out are mirrored
// in right-to-left screens.

#include <QIcon>
#include <QWidget>

#include "core/theme.h"

class QPainter;

namespace dm {

namespace svg {
struct Drawing;
}

enum class Icon {
  // Directional: resolved by the reading direction when painted.
  ChevronForward,
  ChevronBack,
  ArrowForward,
  ArrowBack,
  // Mirrored in right-to-left screens.
  Logout,
  Undo,
  Send,
  // Fixed.
  ChevronLeft,
  ChevronRight,
  ChevronDown,
  ChevronUp,
  ArrowLeft,
  ArrowRight,
  Lock,
  Error,
  Warning,
  Info,
  Refresh,
  Check,
  CheckCircle,
  DoubleCheck,
  Close,
  Add,
  Remove,
  Search,
  Mail,
  Language,
  WifiOff,
  Verified,
  Devices,
  Person,
  People,
  AddPerson,
  AdminShield,
  Eye,
  EyeOff,
  Download,
  Upload,
  Edit,
  Delete,
  Copy,
  Menu,
  MoreVert,
  MoreHoriz,
  Store,
  AddStore,
  Receipt,
  LongReceipt,
  Settings,
  Tune,
  Dashboard,
  Till,
  Box,
  BoxLimit,
  Packages,
  Warehouse,
  Chat,
  NewChat,
  Insights,
  TrendUp,
  Flag,
  History,
  Hub,
  Megaphone,
  Grid,
  Mosaic,
  Category,
  Label,
  NewLabel,
  Qr,
  Barcode,
  Scanner,
  Swap,
  Repeat,
  Bell,
  Flight,
  Badge,
  Truck,
  Cart,
  Bag,
  Checklist,
  PickList,
  FileUpload,
  AddPhoto,
  Share,
  Inbox,
  ClockSend,
  Clock,
  Hourglass,
  Calendar,
  DateRange,
  CloudOff,
  CloudDone,
  Sync,
  PostAdd,
  Business,
  Bank,
  PublicBuilding,
  Home,
  Payments,
  Wallet,
  Attach,
  Mic,
  Video,
  Picture,
  BrokenPicture,
  Pdf,
  File,
  Phone,
  Shield,
  Printer,
  Bolt,
  Wrench,
  Taxi,
  Moon,
  Block,
  Server,
  Storage,
  Backup,
  Sort,
  FilterOff,
  Card,
  Mobile,
  Split,
  Hanger,
  Child,
  Waves,
  Sparkles,
  Woman,
  Face,
  Scissors,
  Screen,
  ScreenOn,
  Quote,
  Percent,
  Numbers,
  PersonOff,
  Stop,
};
// The last of the enum stays last.
inline constexpr int kIconCount = int(Icon::Stop) + 1;

// The icon actually drawn for `icon` in a screen of direction `dir` (forward -> left or right).
Icon resolveIcon(Icon icon, Qt::LayoutDirection dir);

// The resource the icon is read from (":/icons/outline/lock.svg"), and its drawing, read once.
// An icon whose file is missing or unreadable draws nothing (the tests read every one).
QString iconResource(Icon icon);
const svg::Drawing& iconDrawing(Icon icon);

// Draws `icon` fitted in `box` (square, centred) in `color`.
void paintIcon(QPainter& painter, const QRectF& box, Icon icon, const QColor& color,
               Qt::LayoutDirection dir = Qt::LeftToRight);

// The kit every line icon is drawn with: paths in a 24-unit design box, stroked 2 units wide
// with round ends, plus filled parts.
namespace glyph {
QPainterPath polyline(std::initializer_list<QPointF> points);
QPainterPath roundedRect(double x, double y, double w, double h, double r);
QPainterPath circle(double cx, double cy, double r);
// The part of the circle around (cx, cy) from `startDeg` turning `spanDeg` (counter-clockwise
// when positive, as QPainterPath::arcTo).
QPainterPath arc(double cx, double cy, double r, double startDeg, double spanDeg);
struct Shape {
  QPainterPath stroke;
  QPainterPath fill;
};
// Draws `shape` fitted in `box` (square, centred) in `color`; `mirror` flips it left to right.
void paint(QPainter& painter, const QRectF& box, const Shape& shape, const QColor& color, bool mirror = false);
}  // namespace glyph

// A QIcon whose picture `paint` draws at paint time in the colour of `ink`.
using IconPainter = std::function<void(QPainter&, const QRectF&, const QColor&)>;
QIcon makePaintedIcon(IconPainter paint, const Ink& ink);
// The same for a picture that turns with the reading direction: `paint` gets the application's
// direction in force when it paints, so the icon follows a change of language.
using DirectedPainter = std::function<void(QPainter&, const QRectF&, const QColor&, Qt::LayoutDirection)>;
QIcon makeDirectedIcon(DirectedPainter paint, const Ink& ink);
// A QIcon for buttons and menus. Its colour and, for directional icons, its direction are read
// each time it paints, so it follows palette and language changes.
QIcon makeIcon(Icon icon, const Ink& ink = Ink(ink::text));

// The ground of a badge: a rounded square (radius 0.32 x `size`) of `ground` filling `box`.
// Returns the square, centred in `box`, that the badge's picture fills: half of `size`.
QRectF paintBadgeGround(QPainter& painter, const QRectF& box, double size, const QColor& ground);

// The frame of a widget that shows one picture: a fixed square of `size` pixels, on a see-through
// ground unless `translucent` is off.
class GlyphFrame : public QWidget {
public:
  QSize sizeHint() const override { return {size_, size_}; }

protected:
  GlyphFrame(int size, QWidget* parent, bool translucent = true);
  int size_;
};

// A widget showing one icon at a fixed size.
class IconView : public GlyphFrame {
public:
  IconView(Icon icon, const Ink& ink, int size, QWidget* parent = nullptr);
  void setIcon(Icon icon);
  void setInk(const Ink& ink);
  Icon icon() const { return icon_; }
  // The icon as painted now, after the reading direction.
  Icon shownIcon() const { return resolveIcon(icon_, layoutDirection()); }
  QColor color() const { return ink_.color(); }

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  Icon icon_;
  Ink ink_;
};

}  // namespace dm
