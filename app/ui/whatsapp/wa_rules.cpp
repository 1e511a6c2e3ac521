/*
 * Turns chats, messages and customers into what the screens show, as free functions that keep no
 * state. Times are judged against a now passed in by the caller, while the texts depend on the
 * current language. Some rules build on others: dayLabel reads the result of waWhen, and chatRows
 * uses chatWithPhone to decide on its placeholder.
 */
#include "ui/whatsapp/wa_rules.h"

#include "core/format.h"
#include "core/l10n.h"

#include <cmath>

namespace dm {

// The result points into chats, so it is valid only while that vector lives and is not changed.
const WaChat* chatWithPhone(const std::vector<WaChat>& chats, const QString& phone) {
  for (const WaChat& c : chats)
    if (c.phone == phone) return &c;
  return nullptr;
}

std::vector<WaChat> chatRows(const std::vector<WaChat>& answer, const std::optional<QString>& selected,
                             const QDateTime& now) {
  std::vector<WaChat> rows;
  rows.reserve(answer.size() + 1);
  // Once the answer holds the phone, no placeholder is added, so the selected chat does not show
  // twice.
  if (selected && !chatWithPhone(answer, *selected)) {
    WaChat placeholder;
    placeholder.phone = *selected;
    placeholder.lastMessageAt = now;
    rows.push_back(placeholder);
  }
  rows.insert(rows.end(), answer.begin(), answer.end());
  return rows;
}

// A preview that is present but empty is shown as it is; only a missing one falls back to the
// number.
QString chatPreview(const WaChat& chat) { return chat.lastPreview ? *chat.lastPreview : showPhone(chat.phone); }

long long highestIncoming(const std::vector<WaMessage>& messages) {
  // The whole list is searched, so the order of the messages does not matter.
  long long top = 0;
  for (const WaMessage& m : messages)
    if (m.incoming && m.id > top) top = m.id;
  return top;
}

bool canSend(const QString& trimmedText, bool hasFile, bool busy) {
  return !busy && (!trimmedText.isEmpty() || hasFile);
}

QString waWhen(const QDateTime& at, const QDateTime& now) {
  // Days are compared in local time, not by elapsed hours: a message from 23:50 seen at 00:10
  // already reads as yesterday.
  const QDate day = at.toLocalTime().date();
  const QDateTime local = now.toLocalTime();
  if (day == local.date()) return fmtTime(at.toLocalTime(), l10n().ar());
  if (day == local.addSecs(-86400).date()) return t(QStringLiteral("yesterday"));
  return fmtDate(at.toLocalTime());
}

QString dayLabel(const QDateTime& at, const QDateTime& now) {
  const QString when = waWhen(at, now);
  // Today is recognised by the colon of the clock time. So fmtTime must keep a colon, and neither
  // fmtDate nor the text for yesterday may contain one.
  return when.contains(u':') ? t(QStringLiteral("today")) : when;
}

QString fileSize(long long bytes) {
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
  // Kilobytes are rounded to whole numbers, so 1048575 reads "1024 KB"; from 1048576 on there is
  // one decimal, as in "1.5 MB" for 1572864.
  if (bytes < 1048576) return QString::number(std::llround(double(bytes) / 1024.0)) + QStringLiteral(" KB");
  return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

Tick tickOf(const QString& status) {
  if (status == u"queued" || status == u"sending") return Tick::Clock;
  if (status == u"sent") return Tick::Sent;
  if (status == u"delivered") return Tick::Delivered;
  if (status == u"read") return Tick::Read;
  // An unknown or empty status also counts as failed.
  return Tick::Failed;
}

FileIcon fileIconOf(const WaMessage& m) {
  // The kind is decided before the MIME type, which is looked at only for the remaining kinds and
  // must match exactly.
  if (m.kind == u"audio") return FileIcon::Audio;
  if (m.kind == u"video") return FileIcon::Video;
  if (m.kind == u"image" || m.kind == u"sticker") return FileIcon::Picture;
  if (m.mediaMime && *m.mediaMime == u"application/pdf") return FileIcon::Pdf;
  return FileIcon::File;
}

QString fileNameOf(const WaMessage& m) {
  if (m.mediaName && !m.mediaName->isEmpty()) return *m.mediaName;
  return t(QStringLiteral("wa_kind_") + m.kind);
}

Attachment attachmentOf(const WaMessage& m) {
  if (m.isPicture()) return Attachment::Picture;
  // "other" is a message that cannot be shown: its notice stands in the text part.
  if (m.kind == u"text" || m.kind == u"location" || m.kind == u"contact" || m.kind == u"other") return Attachment::None;
  // Kinds not named above, new ones included, get a file box.
  return Attachment::File;
}

bool isPhoneChar(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'0' && u <= u'9') || (u >= 0x0660 && u <= 0x0669) || u == u'+' || u == u' ';
}

// "(+49) 30-12" becomes "+49 3012": brackets and hyphen go, the space stays.
QString phoneCharsOnly(const QString& text) {
  QString out;
  for (QChar c : text)
    if (isPhoneChar(c)) out += c;
  return out;
}

std::vector<Customer> newChatCustomers(const std::vector<Customer>& customers, const QString& filter) {
  std::vector<Customer> out;
  for (const Customer& c : customers) {
    // The cap counts accepted customers, not those looked at, and the input order decides who is
    // among them.
    if (out.size() == 50) break;
    if (!waPhone(c.phone.value_or(QString()))) continue;
    // The match is case-sensitive, and the phone is compared as stored, not in the form waPhone
    // gives.
    if (!filter.isEmpty() && !c.name.contains(filter) && !c.phone.value_or(QString()).contains(filter)) continue;
    out.push_back(c);
  }
  return out;
}

}  // namespace dm
