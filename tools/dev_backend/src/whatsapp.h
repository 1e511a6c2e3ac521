#pragma once

// The simulated WhatsApp gateway (whatsapp_gateway.cpp). Other areas of the backend ask whether a
// store's number is linked and send a text from it (a credit reminder); the WhatsApp procedures
// (procedures_whatsapp.cpp) use the session and message rules of the `wa` namespace.

#include <cstdint>
#include <optional>
#include <string>

#include <dm/devbackend/state.h>

namespace dm::devbackend {

// The store's number is linked ("open") and the gateway reports in.
bool waLinkedAndUp(State& s, const std::string& tenantId);
// Queues a text to `phone` (international digits) in the store's chats, as the gateway sends it.
void waQueueText(State& s, const std::string& tenantId, const std::string& phone, const std::string& body,
                 const std::string& senderName);

namespace wa {

inline constexpr std::int64_t kStartingMs = 2'000, kQrEveryMs = 20'000, kQrTimeoutMs = 60'000;
inline constexpr std::int64_t kReconnectMs = 2'000, kResetMs = 3'000;
inline constexpr std::int64_t kSentMs = 1'000, kDeliveredMs = 3'000, kReadMs = 10'000;
// A gateway that stopped reporting was last seen this long before it went down.
inline constexpr std::int64_t kStaleMs = 120'000;
inline constexpr std::size_t kMaxBody = 4096;
inline constexpr int kDefaultPerMinute = 30, kDefaultNewPerDay = 20;
inline constexpr const char* kBucket = "wa-media";
// The number a scan links when the control names none and no session was saved.
inline constexpr const char* kDefaultPhone = "966500000001";

std::string text(const Json& row, const char* key);
Json orNull(const Json& row, const char* key);
std::int64_t msOf(const Json& row, const char* key);
std::string lower(std::string s);
std::size_t codePoints(const std::string& s);
// International digits of a stored phone, as the application's waPhone gives them.
std::optional<std::string> intlDigits(const std::string& phone);
// International digits: 9 to 15 of them, without a leading zero (a trunk prefix).
bool plainDigits(const std::string& phone);

// The store's session row, made "off" on first use.
Json& session(State& s, const std::string& tenant);
bool gatewayDown(const Json& row);
bool resetting(const Json& row, std::int64_t now);
// Moves the session on to where the clock says it is. A gateway that is down moves nothing.
void advanceSession(Json& row, std::int64_t now);
std::string statusText(const Json& row, std::int64_t now);
std::optional<std::string> currentQr(const Json& row, std::int64_t now);
// The session and the store's outgoing messages as the backend's clock has them now.
void advance(State& s, const std::string& tenant);

std::int64_t nextMessageId(State& s);
Json& ensureChat(State& s, const std::string& tenant, const std::string& phone, const Json& waName = nullptr);
// The store's customer whose phone reaches `phone`, or null.
const Json* customerOf(State& s, const std::string& tenant, const std::string& phone);
// A short text of a message for the chat list.
std::string preview(const Json& m);
// A message as "wa_chat_messages" answers it.
Json messageRow(const Json& m);

}  // namespace wa

}  // namespace dm::devbackend
