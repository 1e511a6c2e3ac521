// The WhatsApp gateway behind the backend, simulated: each store's link session, its chats and
// messages and the files in "wa-media". Nothing runs in the background: every call works the
// session and the messages out from the backend's clock first (advance), so moving that clock
// (advanceClock) drives the QR codes, the link and the delivery ticks.
//
// Link session: "wa_link" starts it; "starting" for 2 s, then "qr" with a new code every 20 s,
// "qr_timeout" at 60 s. A scan (control) gives "reconnecting" for 2 s, then "open". "wa_unlink"
// resets for 3 s. Sent messages go "queued", "sent" at 1 s, "delivered" at 3 s, "read" at 10 s.
#include <algorithm>
#include <cctype>
#include <map>
#include <regex>

#include <dm/devbackend/server.h>

#include "crypto.h"
#include "whatsapp.h"

namespace dm::devbackend {

namespace wa {

// A missing key, a null and a value of another type read as "" here, so callers compare or test
// for empty without checking first. A field that is absent can't be told from one that is empty.
std::string text(const Json& row, const char* key) {
  return row.is_object() && row.contains(key) && row[key].is_string() ? row[key].get<std::string>() : std::string();
}
Json orNull(const Json& row, const char* key) {
  return row.is_object() && row.contains(key) ? row[key] : Json(nullptr);
}
// An unset time reads as 0, the value advanceSession also writes to end a reset, so 0 means "none"
// for these stamps. A number with a fraction reads as 0 too.
std::int64_t msOf(const Json& row, const char* key) {
  return row.is_object() && row.contains(key) && row[key].is_number_integer() ? row[key].get<std::int64_t>() : 0;
}
std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
// Counts the bytes that begin a UTF-8 character by skipping those of the form 10xxxxxx, so a
// two-byte Arabic letter counts once.
std::size_t codePoints(const std::string& s) {
  return std::size_t(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Keeps the digits, then rewrites the local Saudi forms to 966 and the subscriber number. "050 123
// 4567" becomes "0501234567" and then "966501234567"; "501234567" gives the same.
std::optional<std::string> intlDigits(const std::string& phone) {
  std::string d;
  for (char c : phone)
    if (std::isdigit(static_cast<unsigned char>(c))) d += c;
  // The "00" prefix goes first, so the tests below see the number from its country code on.
  if (d.rfind("00", 0) == 0) d = d.substr(2);
  if (d.size() == 10 && d.rfind("05", 0) == 0) d = "966" + d.substr(1);
  if (d.size() == 9 && d.rfind("5", 0) == 0) d = "966" + d;
  // Drops a trunk zero kept after the country code: "9660501234567" becomes "966501234567". It
  // must run before the length check, which judges the final form.
  if (d.rfind("9660", 0) == 0) d = "966" + d.substr(4);
  if (d.size() < 9 || d.size() > 15) return std::nullopt;
  return d;
}
// Unlike intlDigits this converts nothing, so "+966501234567" is refused for its plus sign. The
// length is tested before phone[0] is read, which keeps an empty string out of that access.
bool plainDigits(const std::string& phone) {
  return phone.size() >= 9 && phone.size() <= 15 && phone[0] != '0' &&
         std::all_of(phone.begin(), phone.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// ---------------------------------------------------------------------------------------------
// The link session

Json& session(State& s, const std::string& tenant) {
  if (Json* row = s.find("wa_sessions", "tenant_id", tenant)) return *row;
  return s.insert("wa_sessions", Json{{"tenant_id", tenant}, {"phase", "off"}});
}

bool gatewayDown(const Json& row) { return row.value("gateway_down", false); }
// The end is exclusive: at the very millisecond of reset_until_ms the reset is over.
bool resetting(const Json& row, std::int64_t now) { return msOf(row, "reset_until_ms") > now; }

// Works from the stored start times and not from the time of the last call, so it may run at any
// interval and a large jump of the clock gives the right phase in one call. Repeating it at the
// same time changes nothing.
void advanceSession(Json& row, std::int64_t now) {
  // Comes before the gateway test, so a reset runs out even while the gateway is down.
  if (msOf(row, "reset_until_ms") != 0 && !resetting(row, now)) row["reset_until_ms"] = 0;
  if (gatewayDown(row)) return;
  const std::string phase = text(row, "phase");
  // The 60 seconds count from the link request and include the 2 seconds of "starting", so the
  // third code is on screen for 18 seconds (42 s to 60 s) and not 20.
  if (phase == "linking" && now - msOf(row, "link_at_ms") >= kQrTimeoutMs) {
    row["phase"] = "qr_timeout";
  } else if (phase == "reconnecting" && now - msOf(row, "scan_at_ms") >= kReconnectMs) {
    row["phase"] = "open";
    row["has_session"] = true;
    row["phone"] = row.value("pending_phone", Json(kDefaultPhone));
    // The link is dated from the scan, not from this call: if the next call comes an hour later,
    // connected_at is still 2 seconds after the scan.
    row["connected_at"] = State::isoAt(msOf(row, "scan_at_ms") + kReconnectMs);
    row["error"] = nullptr;
  }
}

// The code the phone scans in one 20-second window: about 240 characters, new in each window.
std::string qrText(const std::string& seed, std::int64_t window) {
  // Hashes are joined until there are enough bytes, then cut. The field number k goes into each
  // hash, so the two 32-byte fields differ; the same seed and window give the same code on
  // repeated calls.
  const auto part = [&](int k, std::size_t bytes) {
    std::string out;
    for (int i = 0; out.size() < bytes; ++i)
      out += crypto::sha256(seed + ":" + std::to_string(window) + ":" + std::to_string(k) + ":" + std::to_string(i));
    return crypto::base64url(out.substr(0, bytes));
  };
  return "2@" + part(0, 96) + "," + part(1, 32) + "," + part(2, 32) + "," + part(3, 16);
}

// "starting" and "qr" are not stored: both are the phase "linking", told apart by age, with "qr"
// from exactly 2,000 ms. The timeout is not tested here, so advanceSession has to run first.
std::string statusText(const Json& row, std::int64_t now) {
  const std::string phase = text(row, "phase");
  if (phase == "linking") return now - msOf(row, "link_at_ms") < kStartingMs ? "starting" : "qr";
  return phase.empty() ? "off" : phase;
}

std::optional<std::string> currentQr(const Json& row, std::int64_t now) {
  if (statusText(row, now) != "qr") return std::nullopt;
  // The age is at least kStartingMs once the status is "qr", so the window starts at 0. At 45 s
  // after the link request it is (45,000 - 2,000) / 20,000 = 2.
  const std::int64_t window = (now - msOf(row, "link_at_ms") - kStartingMs) / kQrEveryMs;
  return qrText(text(row, "qr_seed"), window);
}

// ---------------------------------------------------------------------------------------------
// Messages

std::int64_t nextMessageId(State& s) {
  // Looks through the messages of all stores, so an id is unique across them and not just within
  // one. An empty table gives 1.
  std::int64_t top = 0;
  for (const Json& m : s.rows("wa_messages"))
    if (m.contains("id") && m["id"].is_number_integer()) top = std::max(top, m["id"].get<std::int64_t>());
  return top + 1;
}

// Outgoing messages of the store move on while the number is linked and the gateway up.
void advanceMessages(State& s, const std::string& tenant, const Json& sessionRow, std::int64_t now) {
  // While the link is not open the statuses stand still, but the age used below keeps growing. A
  // message queued 12 seconds before the link opens goes straight to "read".
  if (gatewayDown(sessionRow) || text(sessionRow, "phase") != "open") return;
  for (Json* m : s.where("wa_messages", "tenant_id", tenant)) {
    // Rows without t0_ms, such as seeded history, keep the status they were given.
    if (text(*m, "direction") != "out" || !m->contains("t0_ms")) continue;
    const std::string status = text(*m, "status");
    // Both are final; without this test a failed message could be judged by its age again.
    if (status == "read" || status == "failed") continue;
    const std::int64_t age = now - msOf(*m, "t0_ms");
    std::string next = "queued";
    // Tested before the failure, so a stalled message stays "sending" and can fail only after it
    // is released.
    if (m->value("stalled", false)) {
      next = "sending";
    } else if (!text(*m, "fail_with").empty() && age >= kSentMs) {
      (*m)["status"] = "failed";
      (*m)["error"] = text(*m, "fail_with");
      // Skips the common assignment below, which would put "queued" over "failed".
      continue;
    } else if (age >= kReadMs) {
      next = "read";
    } else if (age >= kDeliveredMs) {
      next = "delivered";
    } else if (age >= kSentMs) {
      next = "sent";
    }
    (*m)["status"] = next;
  }
}

// The session moves before the messages, so a link that opens in this call already lets the
// waiting messages move on in the same call.
void advance(State& s, const std::string& tenant) {
  const std::int64_t now = s.nowMs();
  Json& row = session(s, tenant);
  advanceSession(row, now);
  advanceMessages(s, tenant, row, now);
}

// Compares the text exactly, so the phone must be in the same digits form in which the chat was
// stored.
Json* chatOf(State& s, const std::string& tenant, const std::string& phone) {
  for (Json* c : s.where("wa_chats", "tenant_id", tenant))
    if (text(*c, "phone") == phone) return c;
  return nullptr;
}

Json& ensureChat(State& s, const std::string& tenant, const std::string& phone, const Json& waName) {
  if (Json* c = chatOf(s, tenant, phone)) {
    // A null name means "not known" and leaves the stored name alone; another value replaces it.
    if (!waName.is_null()) (*c)["wa_name"] = waName;
    return *c;
  }
  return s.insert("wa_chats", Json{{"tenant_id", tenant}, {"phone", phone}, {"wa_name", waName}});
}

// The stored phone is brought to international digits for the comparison, but the argument is
// taken as it is. A stored phone that gives no number matches nothing, and the first customer
// found wins.
const Json* customerOf(State& s, const std::string& tenant, const std::string& phone) {
  for (const Json* c : s.where("customers", "tenant_id", tenant))
    if (intlDigits(text(*c, "phone")) == phone) return c;
  return nullptr;
}

// Takes the text, else the file's name, else an Arabic word for the kind, and keeps its first
// line.
std::string preview(const Json& m) {
  std::string body = text(m, "body");
  if (body.empty()) body = text(m, "media_name");
  if (body.empty()) {
    static const std::map<std::string, std::string> kinds{{"image", "صورة"},        {"sticker", "ملصق"},
                                                          {"audio", "رسالة صوتية"}, {"video", "فيديو"},
                                                          {"document", "ملف"},      {"location", "موقع"}};
    const auto it = kinds.find(text(m, "kind"));
    body = it == kinds.end() ? std::string("رسالة") : it->second;
  }
  const auto nl = body.find('\n');
  if (nl != std::string::npos) body = body.substr(0, nl);
  // Cut at 80 characters without splitting one.
  std::size_t chars = 0, i = 0;
  // Breaks on the first byte of the 81st character, so i marks the end of 80 whole ones. A text of
  // exactly 80 runs to its end and gets no ellipsis.
  for (; i < body.size(); ++i)
    if ((static_cast<unsigned char>(body[i]) & 0xC0) != 0x80 && chars++ == 80) break;
  return i < body.size() ? body.substr(0, i) + "…" : body;
}

Json messageRow(const Json& m) {
  // The id is read directly and has to be there; the other fields become null when absent.
  return Json{{"id", m["id"]},
              {"direction", orNull(m, "direction")},
              {"kind", orNull(m, "kind")},
              {"body", orNull(m, "body")},
              {"media_path", orNull(m, "media_path")},
              {"media_name", orNull(m, "media_name")},
              {"media_mime", orNull(m, "media_mime")},
              {"media_size", orNull(m, "media_size")},
              {"status", orNull(m, "status")},
              {"error", orNull(m, "error")},
              {"invoice_id", orNull(m, "invoice_id")},
              {"created_at", orNull(m, "created_at")},
              {"sender_name", orNull(m, "sender_name")}};
}

}  // namespace wa

namespace {

using namespace wa;

// ---------------------------------------------------------------------------------------------
// Seed times

// "@now", "@now-2d-3h", "@now-45m": the backend's now moved by whole units; nothing otherwise.
std::optional<std::int64_t> relativeTime(const std::string& text, std::int64_t now) {
  // The whole text must fit, so ordinary strings that merely begin with "@now" are left as they
  // are.
  static const std::regex whole(R"(@now((?:[+-]\d+[smhd])*))");
  static const std::regex step(R"(([+-])(\d+)([smhd]))");
  std::smatch m;
  if (!std::regex_match(text, m, whole)) return std::nullopt;
  // The iterator below keeps pointing into this string, so it needs a name and must outlive the
  // loop.
  const std::string steps = m[1];
  std::int64_t at = now;
  for (auto it = std::sregex_iterator(steps.begin(), steps.end(), step); it != std::sregex_iterator(); ++it) {
    const char unit = (*it)[3].str()[0];
    const std::int64_t ms = unit == 's' ? 1000 : unit == 'm' ? 60'000 : unit == 'h' ? 3'600'000 : 86'400'000;
    // The steps add up: "@now-2d-3h" is now - 172,800,000 - 10,800,000 ms.
    at += ((*it)[1].str() == "-" ? -1 : 1) * std::stoll((*it)[2].str()) * ms;
  }
  return at;
}

}  // namespace

using namespace wa;

// Looks the row up without session(), so asking about a store that never linked creates no row.
// Advancing first makes a scan of 2 or more seconds ago count as open.
bool waLinkedAndUp(State& s, const std::string& tenantId) {
  Json* row = s.find("wa_sessions", "tenant_id", tenantId);
  if (!row) return false;
  advanceSession(*row, s.nowMs());
  return text(*row, "phase") == "open" && !gatewayDown(*row);
}

void waQueueText(State& s, const std::string& tenantId, const std::string& phone, const std::string& body,
                 const std::string& senderName) {
  // Makes the chat when there is none. No name is passed, so a name already stored stays.
  ensureChat(s, tenantId, phone);
  s.insert("wa_messages", Json{{"id", nextMessageId(s)},
                               {"tenant_id", tenantId},
                               {"phone", phone},
                               {"direction", "out"},
                               {"kind", "text"},
                               {"body", body},
                               {"status", "queued"},
                               {"created_at", s.nowIso()},
                               {"sender_name", senderName.empty() ? Json() : Json(senderName)},
                               {"t0_ms", s.nowMs()},
                               {"read", true}});
}

// One reading of the clock serves all rows, which keeps the distances between seeded times exact.
// Strings directly in a row are replaced in place, whatever their field; nested values are not
// searched.
void seedWhatsApp(State& s) {
  const std::int64_t now = s.nowMs();
  for (const char* table : {"wa_sessions", "wa_chats", "wa_messages"}) {
    if (!s.hasTable(table)) continue;
    for (Json& row : s.table(table))
      for (auto it = row.begin(); it != row.end(); ++it)
        if (it->is_string())
          if (const auto at = relativeTime(it->get<std::string>(), now)) *it = State::isoAt(*at);
  }
}

// Applies one action to a store and answers the session as it then stands; "state" changes nothing
// beyond the clock's own progress. Input it refuses raises std::invalid_argument.
Json waControl(State& s, const Json& spec) {
  if (!spec.is_object()) throw std::invalid_argument("a WhatsApp control is an object");
  const std::string action = spec.value("action", "");
  const std::string tenant = spec.value("tenant_id", std::string(kDemoTenant));
  if (!s.findById("tenants", tenant)) throw std::invalid_argument("no store " + tenant);
  const std::int64_t now = s.nowMs();
  Json& row = session(s, tenant);
  // The actions below test and change the phase, so it has to match the clock first.
  advanceSession(row, now);
  if (action == "scan") {
    // Only a code on screen can be scanned; the same phone links the number of its saved session.
    if (gatewayDown(row) || statusText(row, now) != "qr") throw std::invalid_argument("no QR code to scan");
    row["phase"] = "reconnecting";
    row["scan_at_ms"] = now;
    // The number comes from the control, else from the saved session, else from the default. It
    // stays pending until advanceSession opens the link.
    row["pending_phone"] = spec.value("phone", row.value("has_session", false) && row["phone"].is_string()
                                                   ? row["phone"].get<std::string>()
                                                   : std::string(kDefaultPhone));
    if (spec.contains("name")) row["name"] = spec["name"];
  } else if (action == "gateway_down") {
    // A repeated "gateway_down" keeps the first time. Without "seen_ago_s" the gateway was last
    // seen 120 seconds before now.
    if (!gatewayDown(row)) row["down_at_ms"] = now - spec.value("seen_ago_s", kStaleMs / 1000) * 1000;
    row["gateway_down"] = true;
  } else if (action == "gateway_up") {
    row["gateway_down"] = false;
  } else if (action == "logged_out") {
    // The link was removed on the store's phone: the saved session is worth nothing any more.
    row["phase"] = "logged_out";
    row["has_session"] = false;
    row["phone"] = nullptr;
    row["error"] = "logged_out";
  } else if (action == "fail") {
    row["phase"] = "failed";
    row["error"] = spec.value("error", "start_failed");
  } else if (action == "stall") {
    // Switching the stall off also releases the messages held so far; the next advance then gives
    // them the status of their full age.
    row["stall"] = spec.value("on", true);
    if (!row["stall"].get<bool>())
      for (Json* m : s.where("wa_messages", "tenant_id", tenant)) (*m)["stalled"] = false;
  } else if (action == "not_on_whatsapp") {
    const std::string phone = spec.value("phone", "");
    if (!plainDigits(phone)) throw std::invalid_argument("\"phone\" must be international digits");
    Json list = row.value("not_on_whatsapp", Json::array());
    list.push_back(phone);
    row["not_on_whatsapp"] = list;
  } else if (action == "limits") {
    if (spec.contains("per_minute")) row["per_minute"] = spec["per_minute"].get<int>();
    if (spec.contains("new_per_day")) row["new_per_day"] = spec["new_per_day"].get<int>();
  } else if (action == "incoming") {
    const std::string phone = spec.value("phone", "");
    if (!plainDigits(phone)) throw std::invalid_argument("\"phone\" must be international digits");
    const std::string kind = spec.value("kind", "text");
    Json path = nullptr, size = nullptr;
    const Json name = spec.value("media_name", Json());
    if (spec.contains("bytes")) {
      // A file that the gateway stored: "bytes" is its content as text (base64url when "base64").
      std::string bytes = spec["bytes"].get<std::string>();
      if (spec.value("base64", false)) {
        const auto decoded = crypto::base64urlDecode(bytes);
        if (!decoded) throw std::invalid_argument("\"bytes\" is not base64url");
        bytes = *decoded;
      }
      const std::string file = name.is_string() ? name.get<std::string>() : std::string("file");
      // The time and the random part keep files of the same name apart, even within one
      // millisecond.
      path = tenant + "/in/" + std::to_string(now) + "-" + crypto::randomHex(4) + "-" + file;
      State::Object o;
      o.bytes = bytes;
      o.contentType = spec.value("media_mime", "application/octet-stream");
      o.createdAt = s.nowIso();
      // The length of the stored content takes the place of a "media_size" in the control.
      size = bytes.size();
      s.buckets[kBucket][path.get<std::string>()] = std::move(o);
    }
    ensureChat(s, tenant, phone, spec.value("name", Json()));
    const std::int64_t id = nextMessageId(s);
    // An incoming row has no t0_ms and is not "out", so advanceMessages leaves its "delivered"
    // alone.
    s.insert("wa_messages", Json{{"id", id},
                                 {"tenant_id", tenant},
                                 {"phone", phone},
                                 {"direction", "in"},
                                 {"kind", kind},
                                 {"body", spec.value("body", Json())},
                                 {"media_path", path},
                                 {"media_name", name},
                                 {"media_mime", spec.value("media_mime", Json())},
                                 {"media_size", size.is_null() ? spec.value("media_size", Json()) : size},
                                 {"status", "delivered"},
                                 {"error", nullptr},
                                 {"invoice_id", nullptr},
                                 {"created_at", s.nowIso()},
                                 {"sender_name", nullptr},
                                 {"read", false}});
    // This action answers the new message, not the session.
    return Json{{"id", id}, {"media_path", path}};
  } else if (action != "state") {
    throw std::invalid_argument("unknown WhatsApp control \"" + action + "\"");
  }
  return Json{{"status", statusText(row, now)},
              {"qr", currentQr(row, now) ? Json(*currentQr(row, now)) : Json()},
              {"phone", orNull(row, "phone")},
              {"gateway_down", gatewayDown(row)},
              {"resetting", resetting(row, now)}};
}

}  // namespace dm::devbackend
