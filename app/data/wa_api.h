#pragma once

// The store's WhatsApp number through the backend: the link state, the chats and their messages,
// sending (with files through the private bucket "wa-media") and the delivery states. The
// application never speaks to WhatsApp itself; every call asks the backend directly (no
// read-through cache) within a time limit of its own.
//
//   const WaApi wa(c.read(apiProvider));
//   const WaStatus s = co_await wa.waStatus(tenant);            // s.isOpen(), s.gatewayUp()
//   const long long id = co_await wa.waSend(tenant, phone, file, caption, invoiceId);

#include "data/api.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace dm {

// The largest file the gateway takes (16 MiB); one byte more fails with "wa_file_too_big".
inline constexpr qint64 kWaMaxFileBytes = 16 * 1024 * 1024;
// The time limit of every WhatsApp call but uploads: a refresh that hangs must end so the next
// one can start.
inline constexpr std::chrono::milliseconds kWaCallLimit{15'000};
// The limit of an upload of up to 16 MiB.
inline constexpr std::chrono::milliseconds kWaUploadLimit{120'000};
// How long a signed address of "wa-media" stays valid.
inline constexpr std::chrono::seconds kWaSignedFor{3600};

// Reading rules of the three records: a date-time is ISO 8601 text (anything else that is not
// text gives none; text that does not parse fails the whole call); numbers are JSON numbers
// truncated to integers; flags are true only for JSON true; a required key missing or of another
// type fails the call.

// The link state of the store's number ("wa_status").
struct WaStatus {
  QString status = QStringLiteral("off");  // off starting qr qr_timeout reconnecting logged_out failed open
  std::optional<QString> phone;            // the linked number, international digits
  std::optional<QString> error;
  std::optional<QString> qr;  // the text to show as the QR code while the status is "qr"
  std::optional<QDateTime> gatewaySeenAt;
  bool canLink = false;
  bool canChat = false;
  bool hasSession = false;  // also true whenever "phone" is set
  bool resetting = false;

  bool isOpen() const { return status == u"open"; }
  // Seen less than 60 s before `now` (exactly 60 s is down; never seen is down; a time ahead is up).
  bool gatewayUp(const QDateTime& now) const;
  bool gatewayUp() const;  // against the default clock
  static WaStatus fromJson(const Json& j);
  bool operator==(const WaStatus&) const = default;
};

// One chat of the chat list ("wa_chat_list"); `phone` is its identity.
struct WaChat {
  QString phone;
  std::optional<QString> waName, customerName;
  QDateTime lastMessageAt;  // the current time when missing
  std::optional<QString> lastPreview, lastDirection;
  long long unread = 0;

  // The customer's name, else the WhatsApp name, else showPhone of the number.
  QString title() const;
  static WaChat fromJson(const Json& j);
  bool operator==(const WaChat&) const = default;
};

// One message of a chat ("wa_chat_messages"); a larger id is newer.
struct WaMessage {
  long long id = 0;
  bool incoming = false;  // "direction" is "in"
  QString kind;           // text location contact image sticker audio video document other
  std::optional<QString> body;
  std::optional<QString> mediaPath;  // none when the file was not stored
  std::optional<QString> mediaName, mediaMime;
  std::optional<long long> mediaSize;
  QString status;  // queued sending sent delivered read failed
  std::optional<QString> error;
  std::optional<QString> invoiceId;
  QDateTime createdAt;  // the current time when missing
  std::optional<QString> senderName;

  bool isPicture() const { return (kind == u"image" || kind == u"sticker") && mediaPath.has_value(); }
  static WaMessage fromJson(const Json& j);
  bool operator==(const WaMessage&) const = default;
};

// A file on its way to the gateway.
struct WaFile {
  QByteArray bytes;
  QString name;  // as the user sees it, with its extension
  QString mime;

  // "image" (JPEG, PNG, WebP), "video" (MP4), "audio" (any audio type), else "document".
  QString kind() const;
};

// A sent message's delivery state ("wa_message_states").
struct WaMessageState {
  long long id = 0;
  QString status;
  std::optional<QString> error;
  bool operator==(const WaMessageState&) const = default;
};
// In the answer's order, one entry per identifier (a later row replaces an earlier one in place).
using WaStates = std::vector<WaMessageState>;
const WaMessageState* findState(const WaStates& states, long long id);

class WaApi {
 public:
  explicit WaApi(Api api) : api_(api) {}

  QCoro::Task<WaStatus> waStatus(QString tenantId) const;
  QCoro::Task<void> waLink(QString tenantId) const;
  QCoro::Task<void> waUnlink(QString tenantId, bool wipeChats) const;
  // In the answer's order; no answer gives none.
  QCoro::Task<std::vector<WaChat>> waChats(QString tenantId, std::optional<QString> search) const;
  // The newest 200 messages, newest first.
  QCoro::Task<std::vector<WaMessage>> waMessages(QString tenantId, QString phone) const;
  QCoro::Task<void> waMarkRead(QString tenantId, QString phone) const;
  // Uploads the file first (nothing is sent when that fails), then "wa_send" with all eight
  // parameters; gives the new message's identifier. (No defaults: a default argument would be a
  // temporary inside the caller's co_await, which GCC 12 destroys twice.)
  QCoro::Task<long long> waSend(QString tenantId, QString phone, std::optional<WaFile> file,
                                std::optional<QString> text, std::optional<QString> invoiceId) const;
  // "<tenant>/out/<epoch ms>-<random hex>-<safe name>" in "wa-media", never overwriting; files over
  // 16 MiB fail with "wa_file_too_big" before any request.
  QCoro::Task<QString> waUpload(QString tenantId, WaFile file) const;
  QCoro::Task<WaStates> waMessageStates(QString tenantId, std::vector<long long> ids) const;
  // An address of the object valid for 3,600 s.
  QCoro::Task<QString> waFileUrl(QString path) const;

  const Api& api() const { return api_; }

 private:
  Api api_;
};

// U+2066 "+" digits U+2069, so that the number reads left to right in Arabic; "" for none or "".
QString showPhone(const std::optional<QString>& phone);
namespace wa {
// A name safe in a storage path: "Invoice 2024 (final).PDF" -> "Invoice-2024-final.pdf". Stricter
// than the printing service's name for a saved file, hence its own namespace.
QString safeFileName(const QString& name);
}  // namespace wa
// The MIME type of a file name's extension; "application/octet-stream" when unknown.
QString mimeForName(const QString& name);
// The text of a failed message's error code: "wa_err_" + a known code, else "wa_err_send".
QString waErrorText(const std::optional<QString>& code);

}  // namespace dm
