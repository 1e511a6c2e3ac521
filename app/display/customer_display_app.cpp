/*
 * Turns the till's messages into what the display window shows. onMessage stores the latest frame
 * and a bounded list of pictures, and redraw joins the two by the frame's photo path before
 * handing them to the view. A picture and the frame that names it may arrive in either order, as
 * both paths end in redraw. The window starts on a spinner, and the first readable frame swaps it
 * for the view.
 */
#include "display/customer_display_app.h"

#include "core/brand_palette.h"
#include "core/theme.h"
#include "data/json_read.h"
#include "display/customer_display_view.h"
#include "display/display_style.h"

#include <QPainter>
#include <QStackedLayout>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>

namespace dm {

namespace {

// The wait for the first frame: a turning arc on the brand's dark colour.
class Waiting : public QWidget {
public:
  explicit Waiting(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("waiting"));
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(AppColors::brandDark()));
    p.setRenderHint(QPainter::Antialiasing);
    // The arc's box is 36 pixels square, inset by half of the 3-pixel pen so that the stroke stays
    // inside it.
    const QRectF box(width() / 2.0 - 18 + 1.5, height() / 2.0 - 18 + 1.5, 33, 33);
    p.setPen(QPen(QColor::fromRgba(AppColors::copperLight()), 3, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise when positive, so the negative
    // start turns the arc clockwise. Each tick adds 8 degrees: at turn_ 10 the start is -1280, or
    // 80 degrees clockwise, and 45 ticks make a full turn.
    p.drawArc(box, -(turn_ * 8 % 360) * 16, 100 * 16);
  }
  void showEvent(QShowEvent*) override {
    // The timer runs just while the spinner is visible. The id 0 means no timer, so a repeated
    // show event does not start a second one.
    if (!timer_) timer_ = startTimer(16);
  }
  void hideEvent(QHideEvent*) override {
    if (timer_) killTimer(timer_);
    timer_ = 0;
  }
  void timerEvent(QTimerEvent* e) override {
    if (e->timerId() != timer_) return;
    ++turn_;
    update();
  }

private:
  int timer_ = 0;
  int turn_ = 0;
};

// The text form of a colour member: a text as it is, a number as its digits.
std::optional<QString> colourText(const Json& colors, const char* key) {
  const auto it = colors.find(key);
  if (it == colors.end() || it->is_null()) return std::nullopt;
  return it->is_string() ? qstr(it->get<std::string>()) : qstr(it->dump());
}

}  // namespace

CustomerDisplayApp::CustomerDisplayApp(std::unique_ptr<DisplayClient> client, QWidget* parent)
    : QWidget(parent), client_(std::move(client)) {
  setObjectName(QStringLiteral("CustomerDisplayApp"));
  setWindowTitle(display::text("cd_window_title"));
  setLayoutDirection(Qt::RightToLeft);
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  waiting_ = new Waiting(this);
  view_ = new CustomerDisplayView(this);
  stack_->addWidget(waiting_);
  stack_->addWidget(view_);
  stack_->setCurrentWidget(waiting_);
  if (client_) {
    // Listening starts before the greeting, so that an answer to hello cannot arrive unheard.
    connect(client_.get(), &DisplayClient::message, this, [this](const Json& m) { onMessage(m); });
    client_->hello();
  }
}

// client_ is destroyed after this body but before the QWidget base drops its connections. A
// message sent in between would run onMessage on members that are already gone, frame_ and
// pictures_ among them.
CustomerDisplayApp::~CustomerDisplayApp() {
  // Nothing more is heard once the screen is gone.
  if (client_) client_->disconnect(this);
}

bool CustomerDisplayApp::waiting() const { return stack_->currentWidget() == waiting_; }

void CustomerDisplayApp::onMessage(const Json& message) {
  const Json& type = field::at(message, "type");
  if (!type.is_string()) return;
  const std::string& kind = type.get_ref<const std::string&>();
  if (kind == "frame") {
    const Json& colors = field::at(message, "colors");
    if (colors.is_object()) {
      // The colours are applied before the frame is read, so they take effect even when the frame
      // itself turns out unreadable, and redraw then paints with the new palette.
      const BrandPalette palette = BrandPalette::of(BrandPalette::parse(colourText(colors, "brand")),
                                                    BrandPalette::parse(colourText(colors, "accent")));
      if (dm::setPalette(palette)) update();
    }
    const Json& frame = field::at(message, "frame");
    if (!frame.is_object()) return;
    try {
      frame_ = DisplayFrame::fromJson(frame);
    } catch (const std::exception&) {
      return;  // unreadable: the previous frame stays
    }
    redraw();
  } else if (kind == "photo") {
    const Json& path = field::at(message, "path");
    const Json& data = field::at(message, "data");
    if (!path.is_string() || !data.is_string()) return;
    const std::string& text = data.get_ref<const std::string&>();
    // The raw array borrows the message's text, which outlives the call. Decoding stops at the
    // first invalid character, so a damaged picture is dropped whole and does not replace one
    // already held.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(text.data(), qsizetype(text.size())),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok) {
      const QString key = qstr(path.get<std::string>());
      // The list is trimmed from the front by first arrival: with eight paths held, a ninth pushes
      // out the oldest, and new bytes for a known path do not make it younger.
      const auto it = std::find_if(pictures_.begin(), pictures_.end(), [&](const auto& e) { return e.first == key; });
      // A path already held keeps its place.
      if (it != pictures_.end())
        it->second = decoded.decoded;
      else
        pictures_.emplace_back(key, decoded.decoded);
      // Shown at once when the frame already names it; any other picture waits for its frame.
      if (frame_ && frame_->photo == key) redraw();
    }
    while (pictures_.size() > size_t(kPictures)) pictures_.erase(pictures_.begin());
  } else if (kind == "close") {
    if (client_) client_->quit();
  }
}

// None also covers a picture that has not arrived yet; the frame is then shown without it until
// its photo message triggers another redraw.
std::optional<QByteArray> CustomerDisplayApp::pictureOf(const std::optional<QString>& path) const {
  if (!path) return std::nullopt;
  for (const auto& [p, bytes] : pictures_)
    if (p == *path) return bytes;
  return std::nullopt;
}

void CustomerDisplayApp::redraw() {
  if (!frame_) return;
  // The view gets its frame before it is raised, so it does not appear empty. Raising it hides the
  // spinner, which stops the spinner's timer.
  view_->setFrame(*frame_, pictureOf(frame_->photo));
  stack_->setCurrentWidget(view_);
}

QWidget* startCustomerDisplayApp(const DisplayLinkArgs& link) {
  // Arabic screens in the built-in colours until the till's first frame brings the store's.
  applyLanguage(QStringLiteral("ar"));
  // Language, palette and theme are set before the window is built, because its constructor
  // already reads a text for the title.
  dm::setPalette(BrandPalette::builtIn());
  buildTheme();
  return new CustomerDisplayApp(std::make_unique<IoClient>(link));
}

}  // namespace dm
