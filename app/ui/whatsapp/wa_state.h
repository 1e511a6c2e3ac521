#pragma once

// The WhatsApp answers the screens watch, one provider family per kind of answer, and the rules
// that keep them fresh. The screens refresh them on timers of the default clock and after their
// own writes; a tick that finds its member still loading is skipped, so a link slower than the
// period still delivers its answer instead of being replaced by a newer call for ever.
//
//   const auto status = ref.watch(waStatusProvider(tenant));
//   timer_ = defaultClock().every(kWaStatusEvery, [this] { refreshUnlessLoading(container(), waStatusProvider(t)); });

#include "data/wa_api.h"
#include "dm/reactive/reactive.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace dm {

inline constexpr std::chrono::milliseconds kWaStatusEvery{3000};
inline constexpr std::chrono::milliseconds kWaChatsEvery{4000};
inline constexpr std::chrono::milliseconds kWaMessagesEvery{3000};
// A signed address is asked for again once it is this old (it is valid for 3,600 s).
inline constexpr qint64 kWaResignAfterS = 3000;

// (tenant, search text trimmed; empty for no search)
using WaChatsKey = std::pair<QString, QString>;
// (tenant, phone as international digits)
using WaMessagesKey = std::pair<QString, QString>;

// A signed address of "wa-media" and when it was signed (default clock).
struct WaSignedUrl {
  QString url;
  QDateTime signedAt;
  bool operator==(const WaSignedUrl&) const = default;
};

// The link state of a store; released when nothing watches it.
extern const reactive::FutureProviderFamily<WaStatus, QString> waStatusProvider;
// The chat list of (tenant, search); an empty search asks with none.
extern const reactive::FutureProviderFamily<std::vector<WaChat>, WaChatsKey> waChatsProvider;
// The newest 200 messages of a chat, newest first.
extern const reactive::FutureProviderFamily<std::vector<WaMessage>, WaMessagesKey> waMessagesProvider;
// A path's signed address, kept for the run; waFreshFileUrl signs it again when it is due.
extern const reactive::FutureProviderFamily<WaSignedUrl, QString> waFileUrlProvider;

// Invalidates `member` unless its last call is still out.
template <class P>
void refreshUnlessLoading(reactive::Container& c, const P& member) {
  if (c.contains(member) && c.read(member).isLoading()) return;
  c.invalidate(member);
}

// The signed address of `path`: the kept one while younger than 3,000 s, else signed again; also
// signed again when the kept one is `failed` (an address that a load just failed with).
QCoro::Task<QString> waFreshFileUrl(reactive::Container& c, QString path, std::optional<QString> failed = std::nullopt);

// The bytes at a signed address, within the call limit and the file size cap, never following a
// redirect. Throws on any failure.
QCoro::Task<QByteArray> waDownload(reactive::Container& c, QString url);

}  // namespace dm
