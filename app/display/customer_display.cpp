#include "display/customer_display.h"

#include "core/brand_palette.h"
#include "core/local_store.h"
#include "state/providers.h"

#include <algorithm>
#include <chrono>

namespace dm {

CustomerDisplay::CustomerDisplay(std::unique_ptr<DisplayHost> host) : host_(std::move(host)) {
  host_->onHello = [this] { resend(); };
}

Json CustomerDisplay::frameMessage(const DisplayFrame& frame) {
  const BrandPalette& palette = AppColors::palette();
  return Json{{"type", "frame"},
              {"frame", frame.toJson()},
              {"colors",
               {{"brand", str(BrandPalette::hex(palette.brand))}, {"accent", str(BrandPalette::hex(palette.accent))}}}};
}

Json CustomerDisplay::photoMessage(const QString& path, const QString& base64) {
  return Json{{"type", "photo"}, {"path", str(path)}, {"data", str(base64)}};
}

DisplayFrame CustomerDisplay::idleAfter(const DisplayFrame& done) {
  DisplayFrame idle;
  idle.settings = done.settings;
  idle.store = done.store;
  idle.logo = done.logo;
  return idle;
}

void CustomerDisplay::show(const DisplayFrame& frame) {
  idleTimer_.reset();
  current_ = frame;
  const quint64 shown = ++shown_;
  host_->send(frameMessage(frame));
  if (frame.phase != DisplayPhase::done) return;
  // The thanks seconds count from when the frame has left for the display: the receipt that
  // opens meanwhile holds the event loop, and the frame with it, for a good part of a second.
  host_->afterSent([this, shown] {
    if (shown != shown_) return;  // another frame came first
    // A clock's callback may replace the handle that runs it.
    idleTimer_ = defaultClock().start(std::chrono::seconds(current_->settings.thanksSeconds), [this] {
      if (current_ && current_->phase == DisplayPhase::done) show(idleAfter(*current_));
    });
  });
}

bool CustomerDisplay::hasPhoto(const QString& path) const {
  return std::any_of(photos_.begin(), photos_.end(), [&](const auto& p) { return p.first == path; });
}

void CustomerDisplay::photo(const QString& path, const QByteArray& bytes) {
  if (hasPhoto(path)) return;
  const QString data = QString::fromLatin1(bytes.toBase64());
  photos_.emplace_back(path, data);
  while (photos_.size() > size_t(kPhotoCache)) photos_.erase(photos_.begin());
  host_->send(photoMessage(path, data));
}

void CustomerDisplay::resend() {
  // Copies: a failed write inside send() may end the connection that is being served.
  const auto photos = photos_;
  for (const auto& [path, data] : photos) host_->send(photoMessage(path, data));
  if (current_) host_->send(frameMessage(*current_));
}

QCoro::Task<bool> CustomerDisplay::open() {
  const bool opened = co_await host_->open();
  if (opened) {
    // Not awaited: the display is open whether or not the device remembers it.
    auto remember = LocalStore::putJson(QString::fromLatin1(kDisplayAutoKey), Json(true));
    (void)remember;
  }
  co_return opened;
}

QCoro::Task<void> CustomerDisplay::close() {
  auto remember = LocalStore::putJson(QString::fromLatin1(kDisplayAutoKey), Json(false));
  (void)remember;
  co_await host_->close();
}

void CustomerDisplay::endSession() {
  idleTimer_.reset();
  current_.reset();
  ++shown_;
  photos_.clear();
  auto closing = host_->close();  // runs on by itself
  (void)closing;
}

bool CustomerDisplay::autoOpen() const {
  const std::optional<Json> v = LocalStore::getJson(QString::fromLatin1(kDisplayAutoKey));
  return v && v->is_boolean() && v->get<bool>();
}

const reactive::Provider<std::shared_ptr<CustomerDisplay>> customerDisplayProvider([](reactive::Ref& ref) {
  auto display = std::make_shared<CustomerDisplay>();
  // The display faces the customers of one member's till: it must not go on showing that store
  // once the member has signed out.
  std::weak_ptr<CustomerDisplay> weak = display;
  auto user = std::make_shared<std::optional<QString>>();
  ref.listen(
      sessionProvider,
      [weak, user](const reactive::AsyncValue<AppSession>& session) {
        const AppSession* s = session.valueOrNull();
        if (!s) return;
        const std::optional<QString> now = s->user ? std::optional<QString>(s->user->id) : std::nullopt;
        if (now == *user) return;
        const bool ended = user->has_value();
        *user = now;
        if (auto d = weak.lock(); d && ended) d->endSession();
      },
      true);
  return display;
});

}  // namespace dm
