// The simulated WhatsApp gateway: a link session timed by the backend's clock, the chats and
// messages of the seed, delivery ticks, the limits and refusals of "wa_send", and unlinking with
// and without wiping the store's chats.
#include "fixture.h"

#include <set>

namespace {

using namespace dm::devbackend::test;

// token() signs in with these address and password pairs. The ids and numbers below must match the
// seeded data, since the tests expect rows that are already there.
const std::string kManager = "manager@demo.dunmora.test", kManagerPassword = "Demo-Manager-2026";
const std::string kCashier = "cashier@demo.dunmora.test", kCashierPassword = "Demo-Cashier-2026";
const std::string kMulti = "multi@demo.dunmora.test", kMultiPassword = "Demo-Multi-2026";
const std::string kSecondStore = "d0000002-0000-4000-8000-000000000001";
// kNoura belongs to a customer of the store, kStranger has unread incoming messages in the seed,
// and a message to kAbsent is taken but then fails.
const std::string kNoura = "966509876543", kStranger = "966533334444", kAbsent = "966599990000";
const std::string kInvoice = "1a000010-0000-4000-8000-000000000002";

// Wraps the fixture's rpc() so that each test reads as calls and answers. Nothing here holds
// state; what changes between steps lives in the server and its clock.
class WhatsApp : public DevBackend {
 protected:
  std::string owner() { return ownerToken(); }
  // A bad status is recorded without stopping the test, and the error body is handed back, so the
  // checks that follow may fail as well. The first failure names the call.
  Json ok(const std::string& name, const Json& params, const std::string& tok) {
    const Reply r = rpc(name, params, tok);
    EXPECT_EQ(r.status, 200) << name << ": " << r.body;
    return r.json();
  }
  // Accepts any status but 200 and leaves the reason to the caller's comparison. Tests that care
  // about the exact code, such as 403, call rpc() themselves.
  std::string refusal(const std::string& name, const Json& params, const std::string& tok) {
    const Reply r = rpc(name, params, tok);
    EXPECT_NE(r.status, 200) << r.body;
    return r.json().value("message", "");
  }
  Json status(const std::string& tok, const std::string& tenant = kTenant) {
    return ok("wa_status", {{"p_tenant", tenant}}, tok);
  }
  // Fills in all eight parameters, with null for what a plain text message lacks. The store is
  // kTenant whoever's token is used, so another store can only appear through the media path.
  static Json send(const std::string& phone, const Json& body, const Json& invoice = nullptr,
                   const std::string& kind = "text", const Json& path = nullptr) {
    return {{"p_tenant", kTenant},  {"p_phone", phone},        {"p_kind", kind},          {"p_body", body},
            {"p_media_path", path}, {"p_media_name", nullptr}, {"p_media_mime", nullptr}, {"p_invoice", invoice}};
  }
  Json states(const std::vector<std::int64_t>& ids, const std::string& tok) {
    return ok("wa_message_states", {{"p_tenant", kTenant}, {"p_ids", ids}}, tok);
  }
  // The procedure leaves out ids it will not report, so an empty list becomes an empty string. The
  // comparison then fails cleanly instead of indexing a row that is not there.
  std::string stateOf(std::int64_t id, const std::string& tok) {
    const Json s = states({id}, tok);
    return s.empty() ? std::string() : s[0].value("status", "");
  }
};

TEST_F(WhatsApp, StatusTellsEachMemberWhatTheyMayDo) {
  const Json mine = status(owner());
  EXPECT_EQ(mine["status"], "open");
  EXPECT_EQ(mine["phone"], "966551112233");
  EXPECT_EQ(mine["has_session"], true);
  EXPECT_EQ(mine["can_link"], true);
  EXPECT_EQ(mine["can_chat"], true);
  EXPECT_EQ(mine["resetting"], false);
  EXPECT_EQ(mine["unread"], 2);
  // Only the form of the time is checked here; its age is checked in the test that takes the
  // gateway down.
  const auto seen = dm::devbackend::State::parseIsoMs(mine["gateway_seen_at"]);
  ASSERT_TRUE(seen.has_value());
  // The rights fall in steps: the owner links and chats, the manager only chats, the cashier does
  // neither, though a cashier may still send an invoice, as a later test shows.
  const Json manager = status(token(kManager, kManagerPassword));
  EXPECT_EQ(manager["can_link"], false);
  EXPECT_EQ(manager["can_chat"], true);
  const Json cashier = status(token(kCashier, kCashierPassword));
  EXPECT_EQ(cashier["can_link"], false);
  EXPECT_EQ(cashier["can_chat"], false);
  const Json second = status(token(kMulti, kMultiPassword), kSecondStore);
  EXPECT_EQ(second["status"], "off");
  EXPECT_TRUE(second["phone"].is_null());
  EXPECT_EQ(second["has_session"], false);
  // Outsiders hear nothing.
  EXPECT_EQ(rpc("wa_status", {{"p_tenant", kSecondStore}}, owner()).status, 403);
  // The tables are the gateway's own: members read them only through the procedures.
  EXPECT_EQ(call("GET", "/rest/v1/wa_messages?select=*", nullptr, owner()).json(), Json::array());
}

// The first link in seconds since wa_link: starting at 0, a code at 2, the same code at 21,
// another at 22, and qr_timeout at 60. The steps add up, so changing one shifts all the later
// ones.
TEST_F(WhatsApp, LinkingRunsOnTheBackendClock) {
  const std::string tok = token(kMulti, kMultiPassword);
  const Json link{{"p_tenant", kSecondStore}};
  ok("wa_link", link, tok);
  Json s = status(tok, kSecondStore);
  EXPECT_EQ(s["status"], "starting");
  EXPECT_TRUE(s["qr"].is_null());
  server().advanceClock(2);
  s = status(tok, kSecondStore);
  ASSERT_EQ(s["status"], "qr");
  const std::string first = s["qr"];
  EXPECT_GE(first.size(), 230u);
  EXPECT_LE(first.size(), 250u);
  server().advanceClock(19);
  EXPECT_EQ(status(tok, kSecondStore)["qr"], first);
  server().advanceClock(1);
  const std::string second = status(tok, kSecondStore)["qr"];
  EXPECT_NE(second, first);
  server().advanceClock(38);
  EXPECT_EQ(status(tok, kSecondStore)["status"], "qr_timeout");
  // With no code on show there is nothing to scan. waControl is called directly here, so the
  // refusal arrives as an exception; over HTTP, a bad action is answered with 400.
  EXPECT_THROW(server().waControl({{"action", "scan"}, {"tenant_id", kSecondStore}}), std::invalid_argument);

  // A new code, scanned: connecting, then linked to the scanning phone.
  ok("wa_link", link, tok);
  // Three seconds take the session past "starting", so a code is on show when the scan comes.
  server().advanceClock(3);
  server().waControl({{"action", "scan"}, {"tenant_id", kSecondStore}, {"phone", "966512345678"}});
  s = status(tok, kSecondStore);
  EXPECT_EQ(s["status"], "reconnecting");
  // The number given with the scan is not reported until the session is open, two seconds later.
  EXPECT_TRUE(s["phone"].is_null());
  server().advanceClock(2);
  s = status(tok, kSecondStore);
  EXPECT_EQ(s["status"], "open");
  EXPECT_EQ(s["phone"], "966512345678");
  EXPECT_FALSE(s["connected_at"].is_null());

  // Only members who may link the number start a session.
  EXPECT_EQ(rpc("wa_link", {{"p_tenant", kTenant}}, token(kManager, kManagerPassword)).status, 403);
}

TEST_F(WhatsApp, TheGatewayGoingDownFreezesTheSessionAndAgesItsReport) {
  const std::string tok = owner();
  server().waControl({{"action", "gateway_down"}});
  std::int64_t now = 0;
  // The time is read from the state, not from the machine, because the gateway's report is stamped
  // by the backend's clock, which tests move.
  server().withState([&](dm::devbackend::State& st) { now = st.nowMs(); });
  const auto seen = dm::devbackend::State::parseIsoMs(status(tok)["gateway_seen_at"]);
  ASSERT_TRUE(seen.has_value());
  // A gateway that is down reports as last seen about 120 seconds ago. The 2 seconds of slack
  // cover the time between reading the clock and asking for the status.
  EXPECT_NEAR(double(now - *seen), 120'000.0, 2'000.0);
  EXPECT_EQ(refusal("wa_send", send(kNoura, "مرحبا"), tok), "wa_not_connected");
  server().waControl({{"action", "gateway_up"}});
  // No new link is needed once the gateway is back: going down only suspended the session. Being
  // logged out, below, drops it.
  EXPECT_EQ(rpc("wa_send", send(kNoura, "مرحبا"), tok).status, 200);

  server().waControl({{"action", "logged_out"}});
  const Json out = status(tok);
  EXPECT_EQ(out["status"], "logged_out");
  EXPECT_EQ(out["has_session"], false);
  EXPECT_EQ(refusal("wa_send", send(kNoura, "مرحبا"), tok), "wa_not_connected");
}

TEST_F(WhatsApp, ChatsComeNewestFirstWithUnreadCountsAndCustomers) {
  const std::string tok = owner();
  const Json chats = ok("wa_chat_list", {{"p_tenant", kTenant}, {"p_search", nullptr}}, tok);
  ASSERT_EQ(chats.size(), 3u);
  EXPECT_EQ(chats[0]["phone"], kAbsent);
  EXPECT_EQ(chats[1]["phone"], kStranger);
  EXPECT_EQ(chats[1]["unread"], 2);
  EXPECT_EQ(chats[1]["wa_name"], "أبو فيصل");
  EXPECT_EQ(chats[1]["last_direction"], "in");
  EXPECT_EQ(chats[2]["customer_name"], "نورة الحربي");
  EXPECT_EQ(chats[2]["customer_id"], "c5000001-0000-4000-8000-000000000002");
  EXPECT_EQ(chats[2]["unread"], 0);
  // The searches cover the customer's Arabic name, digits from inside a number (3333 in
  // 966533334444) and Latin capitals. Each must find exactly one of the three chats, so a filter
  // that lets everything through fails.
  for (const auto& [search, phone] :
       std::vector<std::pair<std::string, std::string>>{{"نورة", kNoura}, {"3333", kStranger}, {"NOURA", kNoura}}) {
    const Json hit = ok("wa_chat_list", {{"p_tenant", kTenant}, {"p_search", search}}, tok);
    ASSERT_EQ(hit.size(), 1u) << search;
    EXPECT_EQ(hit[0]["phone"], phone) << search;
  }

  const Json messages = ok("wa_chat_messages",
                           {{"p_tenant", kTenant}, {"p_phone", kNoura}, {"p_before", nullptr}, {"p_limit", 200}}, tok);
  ASSERT_EQ(messages.size(), 7u);
  // The indexes below count back from the newest message, so a message added to this chat in the
  // seed shifts them.
  EXPECT_EQ(messages[0]["id"], 7);  // newest first
  EXPECT_EQ(messages[1]["kind"], "document");
  EXPECT_EQ(messages[1]["invoice_id"], kInvoice);
  EXPECT_EQ(messages[2]["kind"], "image");
  EXPECT_EQ(messages[3]["sender_name"], "محمد العتيبي");
  // This chat has two unread messages, so a single row shows that p_limit cuts the list.
  const Json voice = ok("wa_chat_messages",
                        {{"p_tenant", kTenant}, {"p_phone", kStranger}, {"p_before", nullptr}, {"p_limit", 1}}, tok);
  ASSERT_EQ(voice.size(), 1u);
  EXPECT_EQ(voice[0]["kind"], "text");

  ok("wa_mark_read", {{"p_tenant", kTenant}, {"p_phone", kStranger}}, tok);
  // The search narrows the list to this one chat, which makes index 0 certain.
  EXPECT_EQ(ok("wa_chat_list", {{"p_tenant", kTenant}, {"p_search", "3333"}}, tok)[0]["unread"], 0);
  // Chats are for members who chat.
  EXPECT_EQ(
      rpc("wa_chat_list", {{"p_tenant", kTenant}, {"p_search", nullptr}}, token(kCashier, kCashierPassword)).status,
      403);
}

TEST_F(WhatsApp, SentMessagesTickOnWithTheClockOrFail) {
  const std::string tok = owner();
  const std::int64_t id = ok("wa_send", send(kNoura, "الطلب جاهز"), tok).get<std::int64_t>();
  EXPECT_EQ(stateOf(id, tok), "queued");
  // Steps add up: sent at 1 second, delivered at 3, still delivered at 9, read at 10. The third
  // step is there to show that "read" does not come early.
  for (const auto& [step, expected] :
       std::vector<std::pair<int, std::string>>{{1, "sent"}, {2, "delivered"}, {6, "delivered"}, {1, "read"}}) {
    server().advanceClock(step);
    EXPECT_EQ(stateOf(id, tok), expected);
  }
  // wa_send accepts a number that is not on WhatsApp and returns an id; the failure shows only in
  // the message's state a second later.
  const std::int64_t lost = ok("wa_send", send(kAbsent, "مرحبا"), tok).get<std::int64_t>();
  server().advanceClock(1);
  const Json failed = states({lost}, tok);
  EXPECT_EQ(failed[0]["status"], "failed");
  EXPECT_EQ(failed[0]["error"], "not_on_whatsapp");

  // A stall holds the message at "sending" however far the clock moves. Once it is lifted the
  // state is "read" without another step, because the 61 seconds already passed count and 10 are
  // enough.
  server().waControl({{"action", "stall"}});
  const std::int64_t stuck = ok("wa_send", send(kNoura, "مرحبا"), tok).get<std::int64_t>();
  server().advanceClock(61);
  EXPECT_EQ(stateOf(stuck, tok), "sending");
  server().waControl({{"action", "stall"}, {"on", false}});
  EXPECT_EQ(stateOf(stuck, tok), "read");
  // Ids of another store or unknown ones are left out.
  EXPECT_EQ(states({999999, 7}, tok).size(), 1u);
}

TEST_F(WhatsApp, SendRefusesWhatTheGatewayCannotTake) {
  const std::string tok = owner();
  // This is kNoura's number in its local form; numbers must start with the country code, as in
  // 966509876543.
  EXPECT_EQ(refusal("wa_send", send("0509876543", "x"), tok), "invalid_phone");
  // The limit is 4096, tried on both sides. The text is plain ASCII, so bytes and characters come
  // to the same count and the test does not tell which is measured.
  EXPECT_EQ(refusal("wa_send", send(kNoura, std::string(4097, 'a')), tok), "message_too_long");
  EXPECT_EQ(rpc("wa_send", send(kNoura, std::string(4096, 'a')), tok).status, 200);
  EXPECT_EQ(refusal("wa_send", send(kNoura, nullptr), tok), "empty_message");
  // The body is null in these media cases too, yet the answer concerns the media: a missing file
  // here, then an unknown kind with a file that does exist, since the same path is sent as an
  // image below.
  EXPECT_EQ(refusal("wa_send", send(kNoura, nullptr, nullptr, "image", kTenant + "/out/none.png"), tok),
            "invalid_media");
  EXPECT_EQ(refusal("wa_send", send(kNoura, nullptr, nullptr, "sticker", kTenant + "/in/seed-dates.jpg"), tok),
            "invalid_media");
  // Another store's file is not this store's to send.
  EXPECT_EQ(refusal("wa_send", send(kNoura, nullptr, nullptr, "image", kSecondStore + "/x.png"), tok), "invalid_media");
  EXPECT_EQ(refusal("wa_send", send(kNoura, "x", "1a000010-0000-4000-8000-0000000000ff"), tok), "invoice_not_found");
  const Json picture = ok("wa_send", send(kNoura, "صورة", nullptr, "image", kTenant + "/in/seed-dates.jpg"), tok);
  // The new message is the last row of the table, which the id confirms. send() passed null for
  // the media type and no size at all, so both values were taken from the stored file.
  const Json row = server().rows("wa_messages").back();
  EXPECT_EQ(row["id"], picture);
  EXPECT_EQ(row["media_size"], 10136);
  EXPECT_EQ(row["media_mime"], "image/jpeg");

  // The cashier sends an invoice, and hears of that message only.
  const std::string cashier = token(kCashier, kCashierPassword);
  EXPECT_EQ(rpc("wa_send", send(kNoura, "مرحبا"), cashier).status, 403);
  const std::int64_t mine = ok("wa_send", send(kNoura, "فاتورتك", kInvoice), cashier).get<std::int64_t>();
  // The owner's picture is left out of the answer rather than making the whole call fail, so one
  // of the two ids comes back.
  EXPECT_EQ(states({mine, picture.get<std::int64_t>()}, cashier).size(), 1u);
  EXPECT_EQ(server().rows("wa_messages").back()["sender_name"], "عبدالله الشهري");
}

TEST_F(WhatsApp, LimitsKeepTheNumberFromABan) {
  const std::string tok = owner();
  // The limits are set low so that a few sends reach both: two messages a minute, and one number a
  // day the store has not dealt with before.
  server().waControl({{"action", "limits"}, {"per_minute", 2}, {"new_per_day", 1}});
  ok("wa_send", send("966511111111", "1"), tok);  // a new number
  // A refused send uses up nothing: the next one is still accepted as the second of this minute,
  // and only the one after that meets the rate limit.
  EXPECT_EQ(refusal("wa_send", send("966522222222", "2"), tok), "wa_new_numbers_limited");
  ok("wa_send", send(kNoura, "3"), tok);  // a customer is known
  EXPECT_EQ(refusal("wa_send", send(kStranger, "4"), tok), "wa_rate_limited");
  // After 60 seconds the minute's count is free again, while the day's one new number stays used.
  // Both sends below pass because neither number counts as new.
  server().advanceClock(60);
  ok("wa_send", send(kStranger, "4"), tok);       // wrote to the store first
  ok("wa_send", send("966511111111", "5"), tok);  // already counted today
}

TEST_F(WhatsApp, UnlinkingResetsForThreeSecondsAndMayWipeTheChats) {
  const std::string tok = owner();
  ok("wa_unlink", {{"p_tenant", kTenant}, {"p_wipe_chats", false}}, tok);
  Json s = status(tok);
  EXPECT_EQ(s["resetting"], true);
  EXPECT_EQ(s["has_session"], false);
  EXPECT_TRUE(s["phone"].is_null());
  EXPECT_EQ(refusal("wa_link", {{"p_tenant", kTenant}}, tok), "wa_resetting");
  // This refused call asked for a wipe. The messages counted after the reset show that it deleted
  // nothing.
  EXPECT_EQ(refusal("wa_unlink", {{"p_tenant", kTenant}, {"p_wipe_chats", true}}, tok), "wa_resetting");
  server().advanceClock(3);
  s = status(tok);
  EXPECT_EQ(s["resetting"], false);
  EXPECT_EQ(s["status"], "off");
  EXPECT_EQ(server().rows("wa_messages").size(), 10u);  // kept

  // The number is already unlinked and its status is "off", yet the call is accepted, so chats can
  // still be wiped afterwards.
  ok("wa_unlink", {{"p_tenant", kTenant}, {"p_wipe_chats", true}}, tok);
  EXPECT_TRUE(server().rows("wa_messages").empty());
  EXPECT_TRUE(server().rows("wa_chats").empty());
  // Wiping also removes the stored media, so even the owner gets 404 for the seed's picture.
  const Reply file =
      call("GET", "/storage/v1/object/authenticated/wa-media/" + kTenant + "/in/seed-dates.jpg", nullptr, tok);
  EXPECT_EQ(file.status, 404);
  EXPECT_EQ(rpc("wa_unlink", {{"p_tenant", kTenant}, {"p_wipe_chats", true}}, token(kManager, kManagerPassword)).status,
            403);
}

TEST_F(WhatsApp, IncomingMessagesArriveThroughTheControl) {
  const std::string tok = owner();
  // The control takes no token, and no store is named either; the path that comes back shows the
  // message went to kTenant.
  const Reply r = call("POST", "/__dev/wa",
                       {{"action", "incoming"},
                        {"phone", "966544445555"},
                        {"name", "Ali"},
                        {"kind", "document"},
                        {"media_name", "quote.pdf"},
                        {"media_mime", "application/pdf"},
                        {"bytes", "%PDF-1.4"}});
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string path = r.json()["media_path"];
  // rfind with position 0 looks only at the start, so this tests that the path begins with the
  // store's incoming folder.
  EXPECT_EQ(path.rfind(kTenant + "/in/", 0), 0u);
  const Json chats = ok("wa_chat_list", {{"p_tenant", kTenant}, {"p_search", nullptr}}, tok);
  EXPECT_EQ(chats[0]["phone"], "966544445555");
  EXPECT_EQ(chats[0]["wa_name"], "Ali");
  EXPECT_EQ(chats[0]["unread"], 1);
  // The message has no text, so the chat's preview falls back to the file's name.
  EXPECT_EQ(chats[0]["last_preview"], "quote.pdf");
  const Reply signedUrl = call("POST", "/storage/v1/object/sign/wa-media/" + path, {{"expiresIn", 3600}}, tok);
  ASSERT_EQ(signedUrl.status, 200) << signedUrl.body;
  // The signed address is relative to /storage/v1 and is fetched without a token: the signature
  // alone grants the read. The body must equal the bytes given to the control.
  EXPECT_EQ(call("GET", "/storage/v1" + signedUrl.json()["signedURL"].get<std::string>()).body, "%PDF-1.4");
  EXPECT_EQ(call("POST", "/__dev/wa", {{"action", "nonsense"}}).status, 400);
}

}  // namespace
