#include "ui/widgets/icons.h"

#include "ui/widgets/line_svg.h"

#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>
#include <cmath>
#include <iterator>
#include <optional>
#include <stdexcept>

namespace dm {

namespace {

// The Tabler glyph of each icon, in the order of the enum; the directional ones
// have none of their own. cmake/DunmoraIcons.cmake builds exactly these files
// into the library.
constexpr const char *kIconFiles[] = {
    nullptr,                  // Icon::ChevronForward
    nullptr,                  // Icon::ChevronBack
    nullptr,                  // Icon::ArrowForward
    nullptr,                  // Icon::ArrowBack
    "logout",                 // Icon::Logout
    "arrow-back-up",          // Icon::Undo
    "send",                   // Icon::Send
    "chevron-left",           // Icon::ChevronLeft
    "chevron-right",          // Icon::ChevronRight
    "chevron-down",           // Icon::ChevronDown
    "chevron-up",             // Icon::ChevronUp
    "arrow-left",             // Icon::ArrowLeft
    "arrow-right",            // Icon::ArrowRight
    "lock",                   // Icon::Lock
    "alert-circle",           // Icon::Error
    "alert-triangle",         // Icon::Warning
    "info-circle",            // Icon::Info
    "refresh",                // Icon::Refresh
    "check",                  // Icon::Check
    "circle-check",           // Icon::CheckCircle
    "checks",                 // Icon::DoubleCheck
    "x",                      // Icon::Close
    "plus",                   // Icon::Add
    "minus",                  // Icon::Remove
    "search",                 // Icon::Search
    "mail",                   // Icon::Mail
    "world",                  // Icon::Language
    "wifi-off",               // Icon::WifiOff
    "shield-check",           // Icon::Verified
    "devices",                // Icon::Devices
    "user",                   // Icon::Person
    "users",                  // Icon::People
    "user-plus",              // Icon::AddPerson
    "user-shield",            // Icon::AdminShield
    "eye",                    // Icon::Eye
    "eye-off",                // Icon::EyeOff
    "download",               // Icon::Download
    "upload",                 // Icon::Upload
    "pencil",                 // Icon::Edit
    "trash",                  // Icon::Delete
    "copy",                   // Icon::Copy
    "menu-2",                 // Icon::Menu
    "dots-vertical",          // Icon::MoreVert
    "dots",                   // Icon::MoreHoriz
    "building-store",         // Icon::Store
    "building-plus",          // Icon::AddStore
    "receipt",                // Icon::Receipt
    "file-invoice",           // Icon::LongReceipt
    "adjustments-horizontal", // Icon::Settings
    "adjustments",            // Icon::Tune
    "layout-dashboard",       // Icon::Dashboard
    "cash-register",          // Icon::Till
    "package",                // Icon::Box
    "package-off",            // Icon::BoxLimit
    "packages",               // Icon::Packages
    "building-warehouse",     // Icon::Warehouse
    "message-circle",         // Icon::Chat
    "message-circle-plus",    // Icon::NewChat
    "chart-line",             // Icon::Insights
    "trending-up",            // Icon::TrendUp
    "flag",                   // Icon::Flag
    "history",                // Icon::History
    "affiliate",              // Icon::Hub
    "speakerphone",           // Icon::Megaphone
    "layout-grid",            // Icon::Grid
    "layout-collage",         // Icon::Mosaic
    "category",               // Icon::Category
    "tag",                    // Icon::Label
    "rosette-discount-check", // Icon::NewLabel
    "qrcode",                 // Icon::Qr
    "barcode",                // Icon::Barcode
    "scan",                   // Icon::Scanner
    "arrows-exchange",        // Icon::Swap
    "repeat",                 // Icon::Repeat
    "bell",                   // Icon::Bell
    "plane",                  // Icon::Flight
    "id",                     // Icon::Badge
    "truck",                  // Icon::Truck
    "shopping-cart",          // Icon::Cart
    "shopping-bag",           // Icon::Bag
    "list-check",             // Icon::Checklist
    "list",                   // Icon::PickList
    "file-upload",            // Icon::FileUpload
    "photo-plus",             // Icon::AddPhoto
    "share",                  // Icon::Share
    "inbox",                  // Icon::Inbox
    "clock-share",            // Icon::ClockSend
    "clock",                  // Icon::Clock
    "hourglass",              // Icon::Hourglass
    "calendar",               // Icon::Calendar
    "calendar-event",         // Icon::DateRange
    "cloud-off",              // Icon::CloudOff
    "cloud-check",            // Icon::CloudDone
    "cloud-upload",           // Icon::Sync
    "file-plus",              // Icon::PostAdd
    "building",               // Icon::Business
    "building-bank",          // Icon::Bank
    "building-community",     // Icon::PublicBuilding
    "home",                   // Icon::Home
    "cash",                   // Icon::Payments
    "wallet",                 // Icon::Wallet
    "paperclip",              // Icon::Attach
    "microphone",             // Icon::Mic
    "video",                  // Icon::Video
    "photo",                  // Icon::Picture
    "photo-off",              // Icon::BrokenPicture
    "file-type-pdf",          // Icon::Pdf
    "file",                   // Icon::File
    "phone",                  // Icon::Phone
    "shield",                 // Icon::Shield
    "printer",                // Icon::Printer
    "bolt",                   // Icon::Bolt
    "tool",                   // Icon::Wrench
    "car",                    // Icon::Taxi
    "moon",                   // Icon::Moon
    "ban",                    // Icon::Block
    "server",                 // Icon::Server
    "database",               // Icon::Storage
    "database-export",        // Icon::Backup
    "arrows-sort",            // Icon::Sort
    "filter-off",             // Icon::FilterOff
    "credit-card",            // Icon::Card
    "device-mobile",          // Icon::Mobile
    "arrows-split",           // Icon::Split
    "hanger",                 // Icon::Hanger
    "mood-kid",               // Icon::Child
    "ripple",                 // Icon::Waves
    "sparkles",               // Icon::Sparkles
    "woman",                  // Icon::Woman
    "mood-smile",             // Icon::Face
    "scissors",               // Icon::Scissors
    "device-desktop",         // Icon::Screen
    "device-desktop-check",   // Icon::ScreenOn
    "file-dollar",            // Icon::Quote
    "percentage",             // Icon::Percent
    "numbers",                // Icon::Numbers
    "user-off",               // Icon::PersonOff
    "tools-kitchen-2",        // Icon::Restaurant
    "medical-cross",          // Icon::Pharmacy
    "tools",                  // Icon::Handyman
    "helmet",                 // Icon::Engineer
    "palette",                // Icon::Palette
    "chart-bar",              // Icon::ChartBar
    "circle",                 // Icon::Circle
    "clipboard-check",        // Icon::ClipboardCheck
    "circle-stop",            // Icon::Stop
};
static_assert(std::size(kIconFiles) == kIconCount,
              "every icon names its glyph");

// Pictures whose direction means something beyond the chevrons and arrows: they
// point the way the screen reads.
bool mirrored(Icon icon) {
  return icon == Icon::Logout || icon == Icon::Undo || icon == Icon::Send;
}

// Draws its picture at paint time, so the colour of a palette shade follows the
// palette in force.
class PaintedIconEngine : public QIconEngine {
public:
  PaintedIconEngine(IconPainter paint, Ink ink)
      : paint_(std::move(paint)), ink_(std::move(ink)) {}
  void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode,
             QIcon::State) override {
    QColor c = ink_.color();
    if (mode == QIcon::Disabled)
      c.setAlpha(c.alpha() * 45 / 100);
    paint_(*painter, rect, c);
  }
  QPixmap pixmap(const QSize &size, QIcon::Mode mode,
                 QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }
  QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state,
                       qreal scale) override {
    QPixmap pm(size * scale);
    pm.setDevicePixelRatio(scale);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(&p, QRect(QPoint(0, 0), size), mode, state);
    return pm;
  }
  QIconEngine *clone() const override {
    return new PaintedIconEngine(paint_, ink_);
  }
  QString key() const override { return QStringLiteral("dm-ink-icon"); }

private:
  IconPainter paint_;
  Ink ink_;
};

} // namespace

Icon resolveIcon(Icon icon, Qt::LayoutDirection dir) {
  const bool rtl = dir == Qt::RightToLeft;
  switch (icon) {
  case Icon::ChevronForward:
    return rtl ? Icon::ChevronLeft : Icon::ChevronRight;
  case Icon::ChevronBack:
    return rtl ? Icon::ChevronRight : Icon::ChevronLeft;
  case Icon::ArrowForward:
    return rtl ? Icon::ArrowLeft : Icon::ArrowRight;
  case Icon::ArrowBack:
    return rtl ? Icon::ArrowRight : Icon::ArrowLeft;
  default:
    return icon;
  }
}

QString iconResource(Icon icon) {
  const char *file = kIconFiles[int(resolveIcon(icon, Qt::LeftToRight))];
  return QStringLiteral(":/icons/outline/%1.svg").arg(QLatin1String(file));
}

const svg::Drawing &iconDrawing(Icon icon) {
  // Read on first use and kept: every icon is drawn many times per screen.
  // Painting happens on the UI thread only.
  static std::array<std::optional<svg::Drawing>, kIconCount> drawings;
  auto &slot = drawings[size_t(icon)];
  if (!slot) {
    slot.emplace();
    if (kIconFiles[int(icon)]) {
      QFile f(iconResource(icon));
      try {
        if (!f.open(QIODevice::ReadOnly))
          throw std::invalid_argument("cannot open");
        *slot = svg::parse(f.readAll());
      } catch (const std::exception &e) {
        qWarning("icon %s: %s", qPrintable(f.fileName()), e.what());
      }
    }
  }
  return *slot;
}

void paintIcon(QPainter &painter, const QRectF &box, Icon icon,
               const QColor &color, Qt::LayoutDirection dir) {
  const Icon shown = resolveIcon(icon, dir);
  svg::paint(painter, box, iconDrawing(shown), color,
             dir == Qt::RightToLeft && mirrored(shown));
}

QIcon makeIcon(Icon icon, const Ink &ink) {
  // The application's direction in force when it paints, so the icon follows a
  // change of language.
  return makePaintedIcon(
      [icon](QPainter &p, const QRectF &r, const QColor &c) {
        paintIcon(p, r, icon, c, QGuiApplication::layoutDirection());
      },
      ink);
}

IconView::IconView(Icon icon, const Ink &ink, int size, QWidget *parent)
    : QWidget(parent), icon_(icon), ink_(ink), size_(size) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TranslucentBackground);
}

void IconView::setIcon(Icon icon) {
  icon_ = icon;
  update();
}

void IconView::setInk(const Ink &ink) {
  ink_ = ink;
  update();
}

void IconView::paintEvent(QPaintEvent *) {
  QPainter p(this);
  paintIcon(p, rect(), icon_, ink_.color(), layoutDirection());
}

QIcon makePaintedIcon(IconPainter paint, const Ink &ink) {
  return QIcon(new PaintedIconEngine(std::move(paint), ink));
}

} // namespace dm
