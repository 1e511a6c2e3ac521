/*
 * Fetches the WhatsApp data through cached provider families and downloads media by signed
 * address. The status, chat and message members are released when unwatched, while signed
 * addresses are kept and checked for age on use. A media load first calls waFreshFileUrl, then
 * passes the address to waDownload; if that throws, the caller can hand the address back as failed
 * to get a new one.
 */
#include "ui/whatsapp/wa_state.h"

#include "dm/clock.h"
#include "state/providers.h"

#include <QUrl>

namespace dm {

namespace r = reactive;

const r::FutureProviderFamily<WaStatus, QString> waStatusProvider(
    [](r::Ref& ref, const QString& tenant) -> QCoro::Task<WaStatus> {
      const WaApi wa(ref.watch(apiProvider));
      co_return co_await wa.waStatus(tenant);
    },
    r::Lifetime::AutoDispose);

const r::FutureProviderFamily<std::vector<WaChat>, WaChatsKey> waChatsProvider(
    [](r::Ref& ref, const WaChatsKey& key) -> QCoro::Task<std::vector<WaChat>> {
      const WaApi wa(ref.watch(apiProvider));
      // Only the search sent is trimmed, not the key, so keys that differ in outer spaces are
      // separate members.
      const QString search = key.second.trimmed();
      const std::optional<QString> sent = search.isEmpty() ? std::nullopt : std::optional<QString>(search);
      co_return co_await wa.waChats(key.first, sent);
    },
    r::Lifetime::AutoDispose);

const r::FutureProviderFamily<std::vector<WaMessage>, WaMessagesKey> waMessagesProvider(
    [](r::Ref& ref, const WaMessagesKey& key) -> QCoro::Task<std::vector<WaMessage>> {
      const WaApi wa(ref.watch(apiProvider));
      co_return co_await wa.waMessages(key.first, key.second);
    },
    r::Lifetime::AutoDispose);

const r::FutureProviderFamily<WaSignedUrl, QString> waFileUrlProvider(
    [](r::Ref& ref, const QString& path) -> QCoro::Task<WaSignedUrl> {
      const WaApi wa(ref.read(apiProvider));
      const QString url = co_await wa.waFileUrl(path);
      // Stamped when the answer arrives, slightly after the signing itself; the 600 s between the
      // renewal age and the expiry cover this.
      co_return WaSignedUrl{url, defaultClock().now()};
    });

QCoro::Task<QString> waFreshFileUrl(r::Container& c, QString path, std::optional<QString> failed) {
  const auto member = waFileUrlProvider(path);
  if (c.contains(member)) {
    const auto kept = c.read(member);
    // A signing still under way is left alone, and the await below joins it instead of starting
    // another.
    if (const WaSignedUrl* v = kept.valueOrNull(); v && !kept.isLoading()) {
      const bool old = v->signedAt.secsTo(defaultClock().now()) >= kWaResignAfterS;
      // At 2,999 s the address is kept, at 3,000 s it is signed again. A failed address counts
      // only if it is still the kept one, so a replacement another caller already obtained is not
      // thrown away.
      if (old || (failed && *failed == v->url)) c.invalidate(member);
    } else if (kept.hasError() && !kept.isLoading()) {
      // A failed signing is asked for again by the next one who needs the address.
      c.invalidate(member);
    }
  }
  const WaSignedUrl signedUrl = co_await c.future(member);
  co_return signedUrl.url;
}

QCoro::Task<QByteArray> waDownload(r::Container& c, QString url) {
  backend::Client& client = c.read(apiProvider).client();
  backend::HttpRequest request;
  request.method = "GET";
  // The address is already percent-encoded, so it is parsed as such rather than encoded a second
  // time.
  request.url = QUrl::fromEncoded(url.toUtf8(), QUrl::StrictMode);
  request.timeout = kWaCallLimit;
  const backend::HttpResponse response = co_await client.send(std::move(request));
  if (!response.ok())
    throw backend::StorageError(QStringLiteral("download failed"), response.status, QStringLiteral("download_failed"));
  // Checked once the whole body has arrived; a file of exactly the limit passes.
  if (response.body.size() > kWaMaxFileBytes)
    throw backend::StorageError(QStringLiteral("file too large"), response.status, QStringLiteral("too_large"));
  co_return response.body;
}

}  // namespace dm
