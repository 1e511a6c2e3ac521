#pragma once

// The WhatsApp screens' rules, without a window: which chat rows show, when a chat is marked
// read, how times, days and file sizes read, which customers the new-chat dialog offers, which
// characters a phone field takes, and how a message's state and file show.
//
//   chatRows(answer, selected, now)     // a placeholder row first for a selected chat the answer lacks
//   fileSize(1536)                      // "2 KB"

#include "data/sales_models.h"
#include "data/wa_api.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace dm {

// The chat with `phone` in `chats`, or null.
const WaChat* chatWithPhone(const std::vector<WaChat>& chats, const QString& phone);
// The rows of the chat list: when a phone is selected and the answer has no chat with it, first
// a placeholder chat of that phone (the time `now`, nothing unread), then the answer's chats.
std::vector<WaChat> chatRows(const std::vector<WaChat>& answer, const std::optional<QString>& selected,
                             const QDateTime& now);
// The second line of a chat row: its preview, or the number when there is none.
QString chatPreview(const WaChat& chat);

// The highest identifier among the incoming messages; 0 when there are none.
long long highestIncoming(const std::vector<WaMessage>& messages);
// Whether a send would go out: nothing while busy, nor with an empty text and no file.
bool canSend(const QString& trimmedText, bool hasFile, bool busy);

// A chat's or a day's time: the clock time today, "yesterday" for the day before, else the date.
QString waWhen(const QDateTime& at, const QDateTime& now);
// The label above the first message of a day: "today" when waWhen gives a clock time.
QString dayLabel(const QDateTime& at, const QDateTime& now);
// 1023 -> "1023 B", 1536 -> "2 KB", 1048576 -> "1.0 MB".
QString fileSize(long long bytes);

// What the delivery ticks show for a status.
enum class Tick { Clock, Sent, Delivered, Read, Failed };
Tick tickOf(const QString& status);

// The picture of a message's file box.
enum class FileIcon { Audio, Video, Picture, Pdf, File, Broken };
FileIcon fileIconOf(const WaMessage& message);
// The file's name, or the text of its kind ("wa_kind_" + kind) when it has none.
QString fileNameOf(const WaMessage& message);
// The message shows a picture, a file box or nothing besides its text.
enum class Attachment { None, Picture, File };
Attachment attachmentOf(const WaMessage& message);

// The characters a phone field takes: Latin and Arabic-Indic digits, "+" and space.
bool isPhoneChar(QChar c);
QString phoneCharsOnly(const QString& text);
// The customers the new-chat dialog lists: those whose phone gives a WhatsApp number, and with a
// filter, those whose name or stored phone contains it as typed; at most the first 50.
std::vector<Customer> newChatCustomers(const std::vector<Customer>& customers, const QString& filter);

}  // namespace dm
