/*
 * Wraps the backend's WhatsApp procedures as coroutines and turns their JSON answers into typed
 * records. Each WaApi method builds its named parameters, passes them through the local call
 * helper with its shared time limit, and hands any answer it needs to a fromJson or field reader,
 * which throws when the shape is wrong. Files travel separately: waSend first has waUpload store
 * the bytes in the bucket, then sends only the resulting path, and waFileUrl later turns such a
 * path into a signed address. The free functions at the end prepare names, types, numbers and
 * error codes.
 */
#include "data/wa_api.h"

#include "core/failure.h"
#include "core/l10n.h"
#include "dm/clock.h"

#include <QHash>
#include <QRandomGenerator>
#include <QUrl>

namespace dm {

namespace {

constexpr const char* kBucket = "wa-media";

// A date-time field: none for anything that is not text; text that does not read fails.
std::optional<QDateTime> waDate(const Json& obj, const char* key) {
  const Json& v = field::at(obj, key);
  // A missing key, null or a number ends here as none, so callers can supply a fallback. Only text
  // gets as far as parsing and can fail.
  if (!v.is_string()) return std::nullopt;
  auto d = field::date(v);
  if (!d) throw TypeError(std::string("field \"") + key + "\": not a date-time");
  return d;
}

// A whole number that must be there.
long long requiredInt(const Json& obj, const char* key) {
  // Checked first because strictInt is given a fallback of 0, and an absent identifier must not
  // pass as 0.
  if (field::at(obj, key).is_null()) throw TypeError(std::string("field \"") + key + "\": missing");
  return field::strictInt(obj, key, 0);
}

// Keeps "not sent" apart from a real 0, which a plain fallback of 0 would blur.
std::optional<long long> optInt(const Json& obj, const char* key) {
  if (field::at(obj, key).is_null()) return std::nullopt;
  return field::strictInt(obj, key, 0);
}

// The name, the limit and the answer are named locals rather than temporaries inside the co_await
// expression. The methods below prepare their parameters the same way; the note on waSend in the
// header gives the compiler problem with temporaries there.
QCoro::Task<Json> call(const Api& api, const char* name, Json params) {
  const QString procedure = QString::fromLatin1(name);
  const backend::Timeout limit = kWaCallLimit;
  Json answer = co_await api.client().rpc(procedure, params, limit);
  co_return answer;
}

}  // namespace

// ---- records ------------------------------------------------------------------------------

bool WaStatus::gatewayUp(const QDateTime& now) const { return gatewaySeenAt && gatewaySeenAt->msecsTo(now) < 60'000; }

bool WaStatus::gatewayUp() const { return gatewayUp(defaultClock().now()); }

WaStatus WaStatus::fromJson(const Json& j) {
  // A null or list answer fails at once; otherwise it could be taken for a valid "off" status made
  // of defaults.
  if (!j.is_object()) throw TypeError("wa_status: expected an object");
  WaStatus s;
  s.status = field::text(j, "status", QStringLiteral("off"));
  s.phone = field::optText(j, "phone");
  s.error = field::optText(j, "error");
  s.qr = field::optText(j, "qr");
  s.gatewaySeenAt = waDate(j, "gateway_seen_at");
  s.canLink = field::boolean(j, "can_link");
  s.canChat = field::boolean(j, "can_chat");
  // A linked number implies a session, so {"phone": "15551234", "has_session": false} still gives
  // true.
  s.hasSession = field::boolean(j, "has_session") || s.phone.has_value();
  s.resetting = field::boolean(j, "resetting");
  return s;
}

QString WaChat::title() const {
  if (customerName) return *customerName;
  if (waName) return *waName;
  return showPhone(phone);
}

WaChat WaChat::fromJson(const Json& j) {
  WaChat c;
  c.phone = field::reqText(j, "phone");
  c.waName = field::optText(j, "wa_name");
  c.customerName = field::optText(j, "customer_name");
  // The current time stands in only when the date is absent or not text. Malformed text has
  // already thrown in waDate and does not reach the fallback.
  c.lastMessageAt = waDate(j, "last_message_at").value_or(defaultClock().now().toLocalTime());
  c.lastPreview = field::optText(j, "last_preview");
  c.lastDirection = field::optText(j, "last_direction");
  c.unread = field::strictInt(j, "unread", 0);
  return c;
}

WaMessage WaMessage::fromJson(const Json& j) {
  WaMessage m;
  m.id = requiredInt(j, "id");
  const Json& direction = field::at(j, "direction");
  // Anything but the exact text "in" makes the message outgoing, a missing direction included;
  // this field does not fail the record.
  m.incoming = direction.is_string() && direction.get<std::string>() == "in";
  m.kind = field::reqText(j, "kind");
  m.body = field::optText(j, "body");
  m.mediaPath = field::optText(j, "media_path");
  m.mediaName = field::optText(j, "media_name");
  m.mediaMime = field::optText(j, "media_mime");
  m.mediaSize = optInt(j, "media_size");
  m.status = field::reqText(j, "status");
  m.error = field::optText(j, "error");
  m.invoiceId = field::optText(j, "invoice_id");
  m.createdAt = waDate(j, "created_at").value_or(defaultClock().now().toLocalTime());
  m.senderName = field::optText(j, "sender_name");
  return m;
}

// Types are compared whole and case matters, except for the audio prefix. An image type outside
// the three listed is sent as a document: mimeForName gives "image/gif" for a .gif file, and that
// ends up as "document" here.
QString WaFile::kind() const {
  if (mime == u"image/jpeg" || mime == u"image/png" || mime == u"image/webp") return QStringLiteral("image");
  if (mime == u"video/mp4") return QStringLiteral("video");
  if (mime.startsWith(u"audio/")) return QStringLiteral("audio");
  return QStringLiteral("document");
}

// The pointer leads into the caller's vector and is valid only until that vector is changed or
// destroyed. An unknown id gives null, which callers must check.
const WaMessageState* findState(const WaStates& states, long long id) {
  for (const WaMessageState& s : states)
    if (s.id == id) return &s;
  return nullptr;
}

// ---- calls --------------------------------------------------------------------------------

QCoro::Task<WaStatus> WaApi::waStatus(QString tenantId) const {
  const Json params = procParams({{"tenant", str(tenantId)}});
  const Json answer = co_await call(api_, "wa_status", params);
  co_return WaStatus::fromJson(answer);
}

QCoro::Task<void> WaApi::waLink(QString tenantId) const {
  const Json params = procParams({{"tenant", str(tenantId)}});
  co_await call(api_, "wa_link", params);
}

QCoro::Task<void> WaApi::waUnlink(QString tenantId, bool wipeChats) const {
  const Json params = procParams({{"tenant", str(tenantId)}, {"wipe_chats", wipeChats}});
  co_await call(api_, "wa_unlink", params);
}

QCoro::Task<std::vector<WaChat>> WaApi::waChats(QString tenantId, std::optional<QString> search) const {
  const Json params = procParams({{"tenant", str(tenantId)}, {"search", orNull(search)}});
  const Json answer = co_await call(api_, "wa_chat_list", params);
  co_return rowsOf<WaChat>(answer);
}

QCoro::Task<std::vector<WaMessage>> WaApi::waMessages(QString tenantId, QString phone) const {
  const Json params =
      procParams({{"tenant", str(tenantId)}, {"phone", str(phone)}, {"before", Json()}, {"limit", 200}});
  const Json answer = co_await call(api_, "wa_chat_messages", params);
  co_return rowsOf<WaMessage>(answer);
}

QCoro::Task<void> WaApi::waMarkRead(QString tenantId, QString phone) const {
  const Json params = procParams({{"tenant", str(tenantId)}, {"phone", str(phone)}});
  co_await call(api_, "wa_mark_read", params);
}

QCoro::Task<QString> WaApi::waUpload(QString tenantId, WaFile file) const {
  // Comes before the path is built and the bucket is touched, so an oversized file costs no
  // traffic. Exactly 16,777,216 bytes still pass.
  if (file.bytes.size() > kWaMaxFileBytes) throw LocalFailure(QStringLiteral("wa_file_too_big"));
  const qint64 ms = defaultClock().now().toMSecsSinceEpoch();
  const quint32 random = QRandomGenerator::system()->bounded(quint32(2147483647));
  // The time and the random part together keep names apart, even for two uploads of the same file
  // within one millisecond. Tenant "t1" at 1700000000000 with random 255 and the name "A b.PDF"
  // gives "t1/out/1700000000000-ff-A-b.pdf". The caller needs the returned path, since it cannot
  // be worked out again later.
  const QString path = tenantId + QStringLiteral("/out/") + QString::number(ms) + u'-' + QString::number(random, 16) +
                       u'-' + wa::safeFileName(file.name);
  const auto bucket = api_.client().bucket(QString::fromLatin1(kBucket));
  const backend::Timeout limit = kWaUploadLimit;
  const std::chrono::seconds cache(3600);
  co_await bucket.upload(path, file.bytes, file.mime, cache, limit);
  co_return path;
}

// api_ is read again after the upload has suspended this coroutine, so the WaApi object must
// outlive the returned task.
QCoro::Task<long long> WaApi::waSend(QString tenantId, QString phone, std::optional<WaFile> file,
                                     std::optional<QString> text, std::optional<QString> invoiceId) const {
  std::optional<QString> path;
  if (file) {
    // A failed upload throws out of this await, so wa_send is not reached. The task is named first
    // and then moved into the await, to keep a temporary out of that expression.
    QCoro::Task<QString> upload = waUpload(tenantId, *file);
    path = co_await std::move(upload);
  }
  // The parameters that do not apply are sent as null, not left out. Without a file the kind is
  // "text" and the three media values are null; with one, body carries the text that goes along
  // with it.
  const Json params = procParams({{"tenant", str(tenantId)},
                                  {"phone", str(phone)},
                                  {"kind", file ? str(file->kind()) : std::string("text")},
                                  {"body", orNull(text)},
                                  {"media_path", orNull(path)},
                                  {"media_name", file ? Json(str(file->name)) : Json()},
                                  {"media_mime", file ? Json(str(file->mime)) : Json()},
                                  {"invoice", orNull(invoiceId)}});
  const Json answer = co_await call(api_, "wa_send", params);
  if (!answer.is_number()) throw TypeError("wa_send: expected a number");
  // The answer is a bare number, while strictInt reads a key of an object. Wrapping 42 as {"id":
  // 42} lets it go through the same conversion as the other identifiers.
  const Json wrapped = Json{{"id", answer}};
  co_return field::strictInt(wrapped, "id", 0);
}

QCoro::Task<WaStates> WaApi::waMessageStates(QString tenantId, std::vector<long long> ids) const {
  Json list = Json::array();
  for (long long id : ids) list.push_back(id);
  const Json params = procParams({{"tenant", str(tenantId)}, {"ids", list}});
  const Json answer = co_await call(api_, "wa_message_states", params);
  WaStates out;
  // A row without an id or a status fails the whole call, not just that row.
  for (const Json& row : field::list(answer)) {
    WaMessageState s{requiredInt(row, "id"), field::reqText(row, "status"), field::optText(row, "error")};
    bool replaced = false;
    // Updating in place keeps the position of the first row for an id. Rows 7 sent, 9 read, 7
    // delivered become 7 delivered, 9 read.
    for (WaMessageState& earlier : out)
      if (earlier.id == s.id) {
        earlier = s;
        replaced = true;
      }
    if (!replaced) out.push_back(std::move(s));
  }
  co_return out;
}

QCoro::Task<QString> WaApi::waFileUrl(QString path) const {
  const auto bucket = api_.client().bucket(QString::fromLatin1(kBucket));
  const backend::Timeout limit = kWaCallLimit;
  const QUrl url = co_await bucket.createSignedUrl(path, kWaSignedFor, limit);
  // The default text form of QUrl decodes some percent escapes for display. The fully encoded form
  // keeps them, so the string can be used as an address unchanged.
  co_return url.toString(QUrl::FullyEncoded);
}

// ---- routines -----------------------------------------------------------------------------

QString showPhone(const std::optional<QString>& phone) {
  if (!phone || phone->isEmpty()) return {};
  // The two direction marks are invisible but count as characters: "15551234" becomes 11
  // characters long. The result is for display and must not be stored or compared as a number.
  return QChar(0x2066) + QStringLiteral("+") + *phone + QChar(0x2069);
}

QString wa::safeFileName(const QString& name) {
  // Only the last dot separates the extension; earlier ones are replaced like other punctuation,
  // so "a.tar.gz" becomes "a-tar.gz". For ".pdf" the base is empty and the result is "file.pdf".
  const qsizetype dot = name.lastIndexOf(u'.');
  const QString rawExt = dot < 0 ? QString() : name.mid(dot + 1);
  const QString rawBase = dot < 0 ? name : name.left(dot);
  // Characters that do not fit are dropped here, not replaced by a hyphen. The limit of 128 is
  // needed because isLetterOrNumber also accepts Arabic and other non-ASCII letters.
  QString ext;
  for (QChar c : rawExt)
    if (c.unicode() < 128 && c.isLetterOrNumber()) ext += c.toLower();
  QString base;
  // Set while the last output was a replacement hyphen, so that a stretch such as " (" yields one
  // hyphen. A hyphen typed by the user is kept and ends the stretch, which is why "a - b" becomes
  // "a---b".
  bool run = false;
  for (QChar c : rawBase) {
    const bool keep = c.unicode() < 128 && (c.isLetterOrNumber() || c == u'_' || c == u'-');
    if (keep) {
      base += c;
      run = false;
    } else if (!run) {
      base += u'-';
      run = true;
    }
  }
  while (base.startsWith(u'-')) base.remove(0, 1);
  while (base.endsWith(u'-')) base.chop(1);
  // Reached with nothing left when the base had no usable character, as with a name written wholly
  // in Arabic.
  if (base.isEmpty()) base = QStringLiteral("file");
  if (base.size() > 60) base.truncate(60);
  // With at most 60 characters of base, a dot and 8 of extension, the result is never longer than
  // 69.
  return ext.isEmpty() ? base : base + u'.' + ext.left(8);
}

QString mimeForName(const QString& name) {
  static const QHash<QString, QString> kTypes{
      {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
      {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
      {QStringLiteral("png"), QStringLiteral("image/png")},
      {QStringLiteral("webp"), QStringLiteral("image/webp")},
      {QStringLiteral("gif"), QStringLiteral("image/gif")},
      {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
      {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
      {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
      {QStringLiteral("m4a"), QStringLiteral("audio/mp4")},
      {QStringLiteral("ogg"), QStringLiteral("audio/ogg")},
      {QStringLiteral("doc"), QStringLiteral("application/msword")},
      {QStringLiteral("docx"),
       QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")},
      {QStringLiteral("xls"), QStringLiteral("application/vnd.ms-excel")},
      {QStringLiteral("xlsx"), QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")},
      {QStringLiteral("txt"), QStringLiteral("text/plain")},
      {QStringLiteral("csv"), QStringLiteral("text/csv")},
      {QStringLiteral("zip"), QStringLiteral("application/zip")},
  };
  const qsizetype dot = name.lastIndexOf(u'.');
  // Lowercasing matches the keys of the table, so "photo.JPG" gives "image/jpeg". A name without a
  // dot looks up the empty text, which is not in the table, and gets the general type.
  const QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();
  return kTypes.value(ext, QStringLiteral("application/octet-stream"));
}

QString waErrorText(const std::optional<QString>& code) {
  // Each code listed here needs a translation under "wa_err_" plus the code. A code outside the
  // list shows the general sending error, so a new one from the backend does not surface as a raw
  // key.
  static const QStringList kKnown{QStringLiteral("not_on_whatsapp"), QStringLiteral("not_connected"),
                                  QStringLiteral("expired"), QStringLiteral("interrupted"),
                                  QStringLiteral("logged_out")};
  if (code && kKnown.contains(*code)) return t(QStringLiteral("wa_err_") + *code);
  return t(QStringLiteral("wa_err_send"));
}

}  // namespace dm
