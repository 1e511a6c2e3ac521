#pragma once

#include <functional>

// The application's line icons: one enum for every screen, each icon a glyph of
// the Tabler icon set (MIT; fetched by scripts/setup, built into the library
// with its licence). They are drawn from their SVG outlines
// (ui/widgets/line_svg.h) at any size and in any colour (also a palette shade,
// read when they paint). Icons that carry a direction follow the reading
// direction: "forward" points left in Arabic and right in English, and send,
// undo and sign out are mirrored in right-to-left screens.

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
  Restaurant,
  Pharmacy,
  Handyman,
  Engineer,
  Palette,
  ChartBar,
  Circle,
  ClipboardCheck,
  Stop,
};
// The last of the enum stays last.
inline constexpr int kIconCount = int(Icon::Stop) + 1;

// The icon actually drawn for `icon` in a screen of direction `dir` (forward ->
// left or right).
Icon resolveIcon(Icon icon, Qt::LayoutDirection dir);

// The resource the icon is read from (":/icons/outline/lock.svg"), and its
// drawing, read once. An icon whose file is missing or unreadable draws nothing
// (the tests read every one).
QString iconResource(Icon icon);
const svg::Drawing &iconDrawing(Icon icon);

// Draws `icon` fitted in `box` (square, centred) in `color`.
void paintIcon(QPainter &painter, const QRectF &box, Icon icon,
               const QColor &color, Qt::LayoutDirection dir = Qt::LeftToRight);

// A QIcon whose picture `paint` draws at paint time in the colour of `ink` (for
// pictures that are no icon, such as a turning spinner).
using IconPainter =
    std::function<void(QPainter &, const QRectF &, const QColor &)>;
QIcon makePaintedIcon(IconPainter paint, const Ink &ink);
// A QIcon for buttons and menus. Its colour and, for directional icons, its
// direction are read each time it paints, so it follows palette and language
// changes.
QIcon makeIcon(Icon icon, const Ink &ink = Ink(ink::text));

// A widget showing one icon at a fixed size.
class IconView : public QWidget {
public:
  IconView(Icon icon, const Ink &ink, int size, QWidget *parent = nullptr);
  QSize sizeHint() const override { return {size_, size_}; }
  void setIcon(Icon icon);
  void setInk(const Ink &ink);
  Icon icon() const { return icon_; }
  // The icon as painted now, after the reading direction.
  Icon shownIcon() const { return resolveIcon(icon_, layoutDirection()); }
  QColor color() const { return ink_.color(); }

protected:
  void paintEvent(QPaintEvent *e) override;

private:
  Icon icon_;
  Ink ink_;
  int size_;
};

} // namespace dm
