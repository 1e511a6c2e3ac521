// The WhatsApp procedures over the simulated gateway (whatsapp_gateway.cpp): who may call each,
// what each answers, and what "wa_send" refuses.
#include <algorithm>
#include <set>

#include <dm/devbackend/server.h>

#include "crypto.h"
#include "whatsapp.h"

namespace dm::devbackend {

namespace {

using namespace wa;

// A caller who is not a member gets false instead of an error, so this can fill the can_link and
// can_chat flags of an answer as well as guard a call.
bool has(ProcContext& ctx, const std::string& tenant, const std::string& permission) {
  Json* m = ctx.state.member(tenant, ctx.caller.userId);
  return m && ctx.state.permissionsOf(*m).contains(permission);
}

// ---------------------------------------------------------------------------------------------
// Procedures

Json statusAnswer(ProcContext& ctx, const std::string& tenant) {
  State& s = ctx.state;
  // One reading of the clock serves the status, the QR code and the resetting flag, so a single
  // answer cannot disagree with itself across a time limit.
  const std::int64_t now = s.nowMs();
  Json& row = session(s, tenant);
  const std::string status = statusText(row, now);
  const auto qr = currentQr(row, now);
  // Counts over all the tenant's chats. A message without a "read" field counts as unread, and
  // outgoing ones are left out whatever their flag says.
  long long unread = 0;
  for (const Json* m : s.where("wa_messages", "tenant_id", tenant))
    unread += text(*m, "direction") == "in" && !m->value("read", false);
  // While the gateway is down the time stays at the moment it went down; otherwise it is simply
  // now.
  const std::int64_t seen = gatewayDown(row) ? msOf(row, "down_at_ms") : now;
  // Any member may ask for the status, so what only some may do is told by the can_ flags. The
  // phone shows only while a session exists, and connected_at only while the status is "open",
  // even if the row still holds a value.
  return Json{{"status", status},
              {"phone", row.value("has_session", false) ? orNull(row, "phone") : Json()},
              {"error", orNull(row, "error")},
              {"qr", qr ? Json(*qr) : Json()},
              {"gateway_seen_at", State::isoAt(seen)},
              {"can_link", has(ctx, tenant, "whatsapp.link")},
              {"can_chat", has(ctx, tenant, "whatsapp.chat")},
              {"has_session", row.value("has_session", false)},
              {"resetting", resetting(row, now)},
              {"wanted", text(row, "phase") != "off"},
              {"name", orNull(row, "name")},
              {"connected_at", status == "open" ? orNull(row, "connected_at") : Json()},
              {"unread", unread}};
}

Json waStatus(ProcContext& ctx, const Json& p) {
  const std::string tenant = textParam(p, "p_tenant");
  ctx.requireMember(tenant);
  // Membership is checked before advance gets to work on the tenant's state, and the answer is
  // built after it, so the caller sees the state that advance leaves behind.
  advance(ctx.state, tenant);
  return statusAnswer(ctx, tenant);
}

Json waLink(ProcContext& ctx, const Json& p) {
  const std::string tenant = textParam(p, "p_tenant");
  ctx.requirePermission(tenant, "whatsapp.link");
  State& s = ctx.state;
  advance(s, tenant);
  Json& row = session(s, tenant);
  const std::int64_t now = s.nowMs();
  // waUnlink sets reset_until_ms a span of kResetMs ahead; a new link has to wait until the
  // session no longer counts as resetting.
  if (resetting(row, now)) throw PgError::raise("wa_resetting");
  // Linked already: nothing to start.
  if (text(row, "phase") == "open") return nullptr;
  // A call made while already linking starts over: the start time and the seed are replaced and an
  // earlier error is cleared. The answer is null either way, so the client follows progress
  // through wa_status.
  row["phase"] = "linking";
  row["link_at_ms"] = now;
  row["qr_seed"] = crypto::randomHex(16);
  row["error"] = nullptr;
  return nullptr;
}

Json waUnlink(ProcContext& ctx, const Json& p) {
  const std::string tenant = textParam(p, "p_tenant");
  ctx.requirePermission(tenant, "whatsapp.link");
  State& s = ctx.state;
  advance(s, tenant);
  Json& row = session(s, tenant);
  const std::int64_t now = s.nowMs();
  // A second unlink during the reset is refused too, so repeated calls do not push the end of the
  // reset further away.
  if (resetting(row, now)) throw PgError::raise("wa_resetting");
  // "off" is what makes wa_status answer wanted = false, and has_session = false hides the phone
  // there. Every field describing the old link is emptied together, so the next link starts
  // without leftovers.
  row["phase"] = "off";
  row["has_session"] = false;
  row["phone"] = nullptr;
  row["pending_phone"] = nullptr;
  row["connected_at"] = nullptr;
  row["error"] = nullptr;
  row["reset_until_ms"] = now + kResetMs;
  // Without this flag the chats and messages stay and can still be listed after the unlink.
  if (p.value("p_wipe_chats", false) == true) {
    s.remove("wa_messages", [&](const Json& m) { return text(m, "tenant_id") == tenant; });
    s.remove("wa_chats", [&](const Json& c) { return text(c, "tenant_id") == tenant; });
    // Last, as the objects are not part of the call's transaction: nothing can fail after this.
    auto& objects = s.buckets[kBucket];
    // The slash belongs to the prefix: for tenant "t1" it matches "t1/a.jpg" but not "t10/a.jpg".
    // erase returns the following iterator, so the loop steps on its own only when an object is
    // kept.
    for (auto it = objects.begin(); it != objects.end();)
      it = it->first.rfind(tenant + "/", 0) == 0 ? objects.erase(it) : std::next(it);
  }
  return nullptr;
}

Json waChatList(ProcContext& ctx, const Json& p) {
  const std::string tenant = textParam(p, "p_tenant");
  ctx.requirePermission(tenant, "whatsapp.chat");
  State& s = ctx.state;
  advance(s, tenant);
  // Lowered once here and compared with lowered names below, which makes the search ignore case.
  // An empty search keeps every chat.
  const std::string search = lower(textParam(p, "p_search"));
  // The sort key travels beside the finished JSON, so the times are parsed once per chat and not
  // at each comparison.
  struct Row {
    std::int64_t at;
    Json json;
  };
  std::vector<Row> rows;
  for (const Json* c : s.where("wa_chats", "tenant_id", tenant)) {
    const std::string phone = text(*c, "phone");
    const Json* customer = customerOf(s, tenant, phone);
    const Json* last = nullptr;
    long long unread = 0;
    // The tenant's messages are walked again for each chat, so the cost grows with chats times
    // messages.
    for (const Json* m : s.where("wa_messages", "tenant_id", tenant)) {
      if (text(*m, "phone") != phone) continue;
      // The newest message is the one with the highest id, whatever its position in the table.
      if (!last || (*m)["id"].get<std::int64_t>() > (*last)["id"].get<std::int64_t>()) last = m;
      unread += text(*m, "direction") == "in" && !m->value("read", false);
    }
    if (!search.empty()) {
      // A match in any one of the phone, the WhatsApp name or the customer's name is enough; a
      // chat without a customer is judged on the first two.
      const bool hit = phone.find(search) != std::string::npos ||
                       lower(text(*c, "wa_name")).find(search) != std::string::npos ||
                       (customer && lower(text(*customer, "name")).find(search) != std::string::npos);
      if (!hit) continue;
    }
    // A chat without messages takes its own creation time, so it still gets a place in the list.
    const std::string at = last ? text(*last, "created_at") : text(*c, "created_at");
    // A time that cannot be parsed counts as 0, which puts the chat at the end.
    rows.push_back(
        {State::parseIsoMs(at).value_or(0), Json{{"phone", phone},
                                                 {"wa_name", orNull(*c, "wa_name")},
                                                 {"customer_id", customer ? (*customer)["id"] : Json()},
                                                 {"customer_name", customer ? orNull(*customer, "name") : Json()},
                                                 {"last_message_at", at},
                                                 {"last_preview", last ? Json(preview(*last)) : Json()},
                                                 {"last_direction", last ? orNull(*last, "direction") : Json()},
                                                 {"unread", unread}}});
  }
  // Newest first; chats with equal times keep their stored order, so the list does not shuffle
  // between calls.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.at > b.at; });
  Json out = Json::array();
  for (Row& r : rows) out.push_back(std::move(r.json));
  return out;
}

Json waChatMessages(ProcContext& ctx, const Json& p) {
  const std::string tenant = textParam(p, "p_tenant");
  ctx.requirePermission(tenant, "whatsapp.chat");
  State& s = ctx.state;
  advance(s, tenant);
  const std::string phone = textParam(p, "p_phone");
  // A page ends just before this id. With messages 1 to 5, p_before 4 and p_limit 2 the answer is
  // 3 and 2, and the next page asks with p_before 2. Anything but an integer means starting from
  // the newest.
  const Json before = p.value("p_before", Json());
  std::int64_t limit =
      p.contains("p_limit") && p["p_limit"].is_number_integer() ? p["p_limit"].get<std::int64_t>() : 200;
  // A missing or non-integer limit has become 200 by now; 0 or a negative one turns into 1, and
  // 9999 into 500.
  limit = std::clamp<std::int64_t>(limit, 1, 500);
  // Pointers to the stored rows, not copies: only the rows of the page are turned into answers.
  // Nothing may be inserted or removed while they are in use.
  std::vector<const Json*> found;
  for (const Json* m : s.where("wa_messages", "tenant_id", tenant))
    if (text(*m, "phone") == phone &&
        (!before.is_number_integer() || (*m)["id"].get<std::int64_t>() < before.get<std::int64_t>()))
      found.push_back(m);
  std::sort(found.begin(), found.end(), [](const Json* a, const Json* b) {
    return (*a)["id"].get<std::int64_t>() > (*b)["id"].get<std::int64_t>();
  });
  Json out = Json::array();
  for (const Json* m : found) {
    if (std::int64_t(out.size()) == limit) break;
    out.push_back(messageRow(*m));
  }
  return out;
}

Json waMarkRead(ProcContext& ctx, const Json& p) {
  const std::string tenant = textParam(p, "p_tenant");
  ctx.requirePermission(tenant, "whatsapp.chat");
  const std::string phone = textParam(p, "p_phone");
  // The pointers lead to the stored rows, so the flag is written in place. Repeating the call
  // changes nothing more, and a phone without messages is not an error.
  for (Json* m : ctx.state.where("wa_messages", "tenant_id", tenant))
    if (text(*m, "phone") == phone && text(*m, "direction") == "in") (*m)["read"] = true;
  return nullptr;
}

Json waSend(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  const std::string tenant = textParam(p, "p_tenant");
  const std::string invoice = textParam(p, "p_invoice");
  // The member row is kept because its display name is stored as the sender of the message.
  Json& member = ctx.requireMember(tenant);
  // A cashier may send a sales document to its customer without chatting otherwise.
  if (!has(ctx, tenant, "whatsapp.chat") && !(has(ctx, tenant, "invoices.share_whatsapp") && !invoice.empty()))
    throw PgError(403, "42501", "permission denied: whatsapp.chat");
  advance(s, tenant);
  Json& row = session(s, tenant);
  const std::int64_t now = s.nowMs();
  // The gateway being down and the number not being linked give the same answer. This comes before
  // the checks of the content, so a broken message sent while offline reports the connection.
  if (gatewayDown(row) || text(row, "phase") != "open") throw PgError::raise("wa_not_connected");
  const std::string phone = textParam(p, "p_phone");
  if (!plainDigits(phone)) throw PgError::raise("invalid_phone");
  const std::string kind = textParam(p, "p_kind");
  static const std::set<std::string> kKinds{"text", "image", "video", "audio", "document"};
  if (!kKinds.count(kind)) throw PgError::raise("invalid_media");
  // The body may be null: a media message can go without a caption. For kind "text" the check
  // below requires one.
  const Json body = p.value("p_body", Json());
  if (!body.is_null() && !body.is_string()) throw PgError::raise("invalid_media");
  // Counted in code points, not bytes: an Arabic letter takes two bytes in UTF-8 but counts as
  // one.
  if (body.is_string() && codePoints(body.get<std::string>()) > kMaxBody) throw PgError::raise("message_too_long");
  const std::string path = textParam(p, "p_media_path");
  Json size = nullptr;
  std::string mime = textParam(p, "p_media_mime");
  if (kind == "text") {
    if (!path.empty()) throw PgError::raise("invalid_media");
    // A body of spaces, tabs and line breaks only is as empty as none.
    if (!body.is_string() || body.get<std::string>().find_first_not_of(" \t\r\n") == std::string::npos)
      throw PgError::raise("empty_message");
  } else {
    const auto& objects = s.buckets[kBucket];
    const auto object = objects.find(path);
    // The object must already be in the bucket and lie under the tenant's own folder; a path of
    // another tenant is refused even when its object exists.
    if (path.rfind(tenant + "/", 0) != 0 || object == objects.end()) throw PgError::raise("invalid_media");
    // The size is taken from the stored bytes and not from the caller. The type given by the
    // caller wins, and the stored one fills in when it is empty.
    size = object->second.bytes.size();
    if (mime.empty()) mime = object->second.contentType;
  }
  if (!invoice.empty()) {
    const Json* doc = s.findById("invoices", invoice);
    // An invoice of another tenant gets the same answer as one that does not exist, so the caller
    // cannot tell them apart.
    if (!doc || text(*doc, "tenant_id") != tenant) throw PgError::raise("invoice_not_found");
  }
  // Limits that keep the number from a ban: messages a minute, and new numbers a day.
  const int perMinute = row.value("per_minute", kDefaultPerMinute);
  const int newPerDay = row.value("new_per_day", kDefaultNewPerDay);
  int lastMinute = 0;
  std::set<std::string> newToday;
  for (const Json* m : s.where("wa_messages", "tenant_id", tenant)) {
    // Only outgoing rows with a t0_ms take part in the limits, and they count whatever became of
    // them, failed ones included.
    if (text(*m, "direction") != "out" || !m->contains("t0_ms")) continue;
    // Both windows slide: the last 60 seconds and the last 24 hours before now, not the clock's
    // minute or the calendar day. The set counts a new number once, however many messages it got.
    const std::int64_t age = now - msOf(*m, "t0_ms");
    lastMinute += age < 60'000;
    if (age < 86'400'000 && m->value("new_number", false)) newToday.insert(text(*m, "phone"));
  }
  // With a limit of 10, the eleventh message within 60 seconds is refused.
  if (lastMinute >= perMinute) throw PgError::raise("wa_rate_limited");
  // A number is known if it is a customer, already counts among the last day's new ones, or has
  // ever written in. With a limit of 2 and new numbers A and B used up, C is refused while A can
  // be written to again.
  bool known = customerOf(s, tenant, phone) != nullptr || newToday.count(phone) > 0;
  for (const Json* m : s.where("wa_messages", "tenant_id", tenant))
    known = known || (text(*m, "phone") == phone && text(*m, "direction") == "in");
  if (!known && int(newToday.size()) >= newPerDay) throw PgError::raise("wa_new_numbers_limited");

  // The writing starts here, after the last refusal above, so a refused message leaves neither a
  // chat nor a message row behind.
  ensureChat(s, tenant, phone);
  const std::int64_t id = nextMessageId(s);
  const Json notOnWa = row.value("not_on_whatsapp", Json::array());
  // A number listed as absent does not stop the send: the row is queued like the others and
  // carries the failure in fail_with.
  const bool absent = std::find(notOnWa.begin(), notOnWa.end(), Json(phone)) != notOnWa.end();
  // t0_ms and new_number are what the limits above read on later sends. The second message to a
  // new number has new_number false, so the number stays counted only until its first message is a
  // day old.
  s.insert("wa_messages", Json{{"id", id},
                               {"tenant_id", tenant},
                               {"phone", phone},
                               {"direction", "out"},
                               {"kind", kind},
                               {"body", body},
                               {"media_path", path.empty() ? Json() : Json(path)},
                               {"media_name", p.value("p_media_name", Json())},
                               {"media_mime", mime.empty() ? Json() : Json(mime)},
                               {"media_size", size},
                               {"status", "queued"},
                               {"error", nullptr},
                               {"invoice_id", invoice.empty() ? Json() : Json(invoice)},
                               {"created_at", s.nowIso()},
                               {"sender_name", orNull(member, "display_name")},
                               {"sender_user_id", ctx.caller.userId},
                               {"t0_ms", now},
                               {"stalled", row.value("stall", false)},
                               {"fail_with", absent ? Json("not_on_whatsapp") : Json()},
                               {"new_number", !known},
                               {"read", true}});
  return id;
}

Json waMessageStates(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  const std::string tenant = textParam(p, "p_tenant");
  ctx.requireMember(tenant);
  // Either permission opens the call, but without whatsapp.chat the loop below narrows the answer.
  const bool chats = has(ctx, tenant, "whatsapp.chat");
  if (!chats && !has(ctx, tenant, "invoices.share_whatsapp"))
    throw PgError(403, "42501", "permission denied: whatsapp.chat");
  advance(s, tenant);
  const Json ids = p.value("p_ids", Json::array());
  if (!ids.is_array()) throw PgError(400, "22P02", "p_ids must be an array");
  Json out = Json::array();
  for (const Json& id : ids) {
    // Ids that are not integers, are unknown or belong to another tenant are left out without an
    // error. The answer can therefore be shorter than p_ids, and the caller has to match by id,
    // not by position.
    if (!id.is_number_integer()) continue;
    const Json* m = s.find("wa_messages", "id", id);
    if (!m || text(*m, "tenant_id") != tenant) continue;
    // One who only shares invoices hears about the messages they sent.
    if (!chats && text(*m, "sender_user_id") != ctx.caller.userId) continue;
    out.push_back(Json{{"id", id}, {"status", orNull(*m, "status")}, {"error", orNull(*m, "error")}});
  }
  return out;
}

}  // namespace

// The names are what clients call. Registering adds no permission check: each procedure makes its
// own before it reads or changes anything of the tenant's.
void registerWhatsAppProcedures(const std::function<void(const std::string&, Procedure)>& add) {
  add("wa_status", waStatus);
  add("wa_link", waLink);
  add("wa_unlink", waUnlink);
  add("wa_chat_list", waChatList);
  add("wa_chat_messages", waChatMessages);
  add("wa_mark_read", waMarkRead);
  add("wa_send", waSend);
  add("wa_message_states", waMessageStates);
}

}  // namespace dm::devbackend
