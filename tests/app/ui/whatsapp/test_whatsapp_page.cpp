// The WhatsApp page against the development backend's simulated gateway, on a fake clock that
// drives the page's timers while the backend's clock drives the gateway: unlinking, linking by
// QR code (read back with zbarimg), the chats with their unread badges, a conversation that marks
// read and sends, and pictures of each state in both languages.

#include "../invoices/invoices_fixture.h"

#include "ui/whatsapp/chat_list_model.h"
#include "ui/whatsapp/chats_layout.h"
#include "ui/whatsapp/conversation.h"
#include "ui/whatsapp/link_panel.h"
#include "ui/whatsapp/message_model.h"
#include "ui/whatsapp/wa_header.h"
#include "ui/whatsapp/whatsapp_page.h"
#include "ui/whatsapp/wa_parts.h"
#include "ui/whatsapp/wa_pictures.h"
#include "ui/whatsapp/wa_state.h"
#include "ui/widgets/common.h"
#include "ui/widgets/qr_view.h"

#include <QLabel>

#include <QCheckBox>
#include <QProcess>
#include <QTemporaryFile>

namespace dm {
namespace {

using test::InvoicesFixture;
using test::kOwner;
using namespace std::chrono_literals;

const QString kNoura = QStringLiteral("966509876543");
const QString kStranger = QStringLiteral("966533334444");

struct WhatsAppFixture : InvoicesFixture {
  FakeClock* clock = nullptr;

  // The application's clock starts at the backend's time, so that the gateway's last report
  // reads as recent or old alike on both sides.
  FakeClock& fake() {
    clock = &useFakeClock();
    clock->setNow(QDateTime::currentDateTimeUtc());
    return *clock;
  }
  reactive::Container& open(int width = 1280) {
    fake();
    return at(kOwner, QStringLiteral("/whatsapp"), width);
  }
  WhatsAppPage* page(reactive::Container& c) { return dynamic_cast<WhatsAppPage*>(c.read(routerProvider)->currentPage()); }
  // One tick of the page's timers, and the backend's clock with it.
  void tick(std::chrono::seconds by = 3s) {
    server->advanceClock(by.count());
    clock->advance(by);
    QApplication::processEvents();
  }
  // Ticks until `done` holds: on a loaded machine the poll of one tick may still be on its way
  // when the next one is due, and a poll in flight is not sent twice.
  bool tickUntil(const std::function<bool()>& done, std::chrono::seconds by = 3s, int ticks = 5) {
    for (int i = 0; i < ticks; ++i) {
      tick(by);
      if (test::waitUntil(done, 3s)) return true;
    }
    return false;
  }
  Json gateway(const Json& spec) { return server->waControl(spec); }
  std::size_t calls(const std::string& procedure) { return rpc(procedure).size(); }

  // The text of the QR code on screen, as a phone's camera reads it.
  QString scanQr(QWidget* code) {
    QTemporaryFile file(QDir::temp().filePath(QStringLiteral("wa-qr-XXXXXX.png")));
    EXPECT_TRUE(file.open());
    code->grab().save(file.fileName(), "PNG");
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), file.fileName()});
    zbar.waitForFinished(20000);
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
  }
};

TEST_F(WhatsAppFixture, UnlinkThenLinkByQrCodeOnTheBackendClock) {
  auto& c = open();
  WhatsAppPage* p = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (p = page(c)) && p->chats(); }));
  shot(root.get(), QStringLiteral("wa_chats_ar"));

  // Dismissing the question does nothing.
  ASSERT_NE(p->chats()->header()->unlinkButton(), nullptr);
  QTest::mouseClick(p->chats()->header()->unlinkButton(), Qt::LeftButton);
  QDialog* ask = dialog(QStringLiteral("waUnlinkDialog"));
  ASSERT_NE(ask, nullptr);
  shot(ask, QStringLiteral("wa_unlink_ar"));
  press(ask, QStringLiteral("cancel"));
  ASSERT_TRUE(gone(QStringLiteral("waUnlinkDialog")));
  QApplication::processEvents();
  EXPECT_EQ(calls("wa_unlink"), 0u);

  // Confirmed with the box unticked: the chats stay.
  QTest::mouseClick(p->chats()->header()->unlinkButton(), Qt::LeftButton);
  ask = dialog(QStringLiteral("waUnlinkDialog"));
  ASSERT_NE(ask, nullptr);
  QCheckBox* wipe = within<QCheckBox>(ask, QStringLiteral("waWipeChats"));
  ASSERT_NE(wipe, nullptr);
  EXPECT_TRUE(wipe->isChecked());
  wipe->setChecked(false);
  press(ask, QStringLiteral("confirm"));
  ASSERT_TRUE(test::waitUntil([&] { return calls("wa_unlink") == 1; }));
  EXPECT_EQ(rpc("wa_unlink").back()["p_wipe_chats"], false);
  ASSERT_TRUE(test::waitUntil([&] { return page(c)->linkPanel() != nullptr; }));
  tick(4s);
  LinkPanel* panel = page(c)->linkPanel();
  ASSERT_TRUE(test::waitUntil([&] { return !panel->resettingNotice()->isVisible(); }));
  QPushButton* link = panel->qrArea()->linkButton();
  ASSERT_TRUE(test::waitUntil([&] { return link->isVisible() && link->isEnabled(); }));
  shot(root.get(), QStringLiteral("wa_link_off_ar"));

  // Link: "starting" for 2 s, then a code that the page shows as it is.
  QTest::mouseClick(link, Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return calls("wa_link") == 1; }));
  ASSERT_TRUE(test::waitUntil([&] { return panel->qrArea()->face() == QrArea::Face::Waiting; }));
  shot(root.get(), QStringLiteral("wa_link_starting_ar"));
  tick(3s);
  ASSERT_TRUE(test::waitUntil([&] { return panel->qrArea()->face() == QrArea::Face::Code; }));
  const std::string first = gateway({{"action", "state"}}).value("qr", "");
  ASSERT_GT(first.size(), 200u);
  QWidget* code = panel->qrArea()->code();
  EXPECT_EQ(scanQr(code).toStdString(), first);
  shot(root.get(), QStringLiteral("wa_link_qr_ar"));

  // The gateway renews the code every 20 s; the page follows.
  for (int i = 0; i < 7; ++i) tick(3s);
  const std::string second = gateway({{"action", "state"}}).value("qr", "");
  ASSERT_NE(second, first);
  ASSERT_TRUE(test::waitUntil([&] { return scanQr(code).toStdString() == second; }, 15s));

  // The phone scans: "reconnecting", then the chats (the kept ones) within a tick.
  gateway({{"action", "scan"}, {"phone", "966551112233"}});
  tick(3s);
  ASSERT_TRUE(test::waitUntil([&] { return page(c)->chats() != nullptr; }));
  ChatsLayout* chats = page(c)->chats();
  ASSERT_TRUE(test::waitUntil([&] { return chats->chatModel()->rowCount() == 3; }));

  // Unlink again with the box left ticked: no chat is left.
  QTest::mouseClick(chats->header()->unlinkButton(), Qt::LeftButton);
  ask = dialog(QStringLiteral("waUnlinkDialog"));
  ASSERT_NE(ask, nullptr);
  press(ask, QStringLiteral("confirm"));
  ASSERT_TRUE(test::waitUntil([&] { return calls("wa_unlink") == 2; }));
  EXPECT_EQ(rpc("wa_unlink").back()["p_wipe_chats"], true);
  ASSERT_TRUE(test::waitUntil([&] { return page(c)->linkPanel() != nullptr; }));
  shot(root.get(), QStringLiteral("wa_link_resetting_ar"));
  tick(4s);
  EXPECT_EQ(rows("wa_chats", [](const Json& r) { return r.value("tenant_id", "") == test::kDemoTenant.toStdString(); }),
            0u);

  // The code expires at 60 s unscanned.
  panel = page(c)->linkPanel();
  link = panel->qrArea()->linkButton();
  ASSERT_TRUE(test::waitUntil([&] { return link->isVisible() && link->isEnabled(); }));
  QTest::mouseClick(link, Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return calls("wa_link") == 2; }));
  for (int i = 0; i < 21; ++i) tick(3s);
  tick(3s);
  ASSERT_TRUE(test::waitUntil([&] {
    return panel->qrArea()->face() == QrArea::Face::Button && !panel->qrArea()->message()->text().isEmpty();
  })) << gateway({{"action", "state"}}).dump();
  shot(root.get(), QStringLiteral("wa_link_timeout_ar"));
  inEnglish();
  shot(root.get(), QStringLiteral("wa_link_timeout_en"));

  // The gateway down: the link button is disabled.
  gateway({{"action", "gateway_down"}});
  ASSERT_TRUE(tickUntil([&] { return panel->gatewayNotice()->isVisible(); }));
  EXPECT_FALSE(link->isEnabled());
  shot(root.get(), QStringLiteral("wa_link_gateway_down_en"));
}

TEST_F(WhatsAppFixture, IncomingBadgeReadMarkSendAndTicks) {
  auto& c = open();
  WhatsAppPage* p = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (p = page(c)) && p->chats(); }));
  ChatsLayout* chats = p->chats();
  ChatListModel* model = chats->chatModel();
  ASSERT_TRUE(test::waitUntil([&] { return model->rowCount() == 3; }));
  ASSERT_GE(model->rowOf(kStranger), 0);
  EXPECT_EQ(model->at(model->rowOf(kStranger)).unread, 2);

  // An incoming message shows as a badge within one 4 s tick of the list.
  gateway({{"action", "incoming"}, {"phone", kNoura.toStdString()}, {"body", "هل الطلب جاهز؟"}});
  tick(4s);
  ASSERT_TRUE(test::waitUntil([&] { return model->rowOf(kNoura) >= 0 && model->at(model->rowOf(kNoura)).unread == 1; }));

  // Opening the chat marks it read.
  tapRow(chats->chatList(), model->rowOf(kNoura));
  ASSERT_TRUE(test::waitUntil([&] { return chats->conversation() && chats->conversation()->phone() == kNoura; }));
  Conversation* conv = chats->conversation();
  ASSERT_TRUE(test::waitUntil([&] { return conv->model()->rowCount() > 3; }));
  ASSERT_TRUE(test::waitUntil([&] {
    for (const Json& b : rpc("wa_mark_read"))
      if (b.value("p_phone", "") == kNoura.toStdString()) return true;
    return false;
  }));
  EXPECT_EQ(rpc("wa_chat_messages").back()["p_limit"], 200);
  EXPECT_TRUE(rpc("wa_chat_messages").back()["p_before"].is_null());
  tick(4s);
  ASSERT_TRUE(test::waitUntil([&] { return model->at(model->rowOf(kNoura)).unread == 0; }));
  shot(root.get(), QStringLiteral("wa_conversation_ar"));

  // Enter sends; the text leaves the field, the message comes back and its ticks advance.
  conv->field()->setFocus();
  conv->field()->insertPlainText(QStringLiteral("نعم، جاهز"));
  QTest::keyClick(conv->field(), Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(conv->field(), QStringLiteral("ok"));
  QTest::keyClick(conv->field(), Qt::Key_Return);
  ASSERT_TRUE(test::waitUntil([&] { return calls("wa_send") == 1; }));
  const Json sent = rpc("wa_send").back();
  EXPECT_EQ(sent["p_kind"], "text");
  EXPECT_EQ(sent["p_body"], "نعم، جاهز\nok");
  EXPECT_TRUE(sent.contains("p_invoice") && sent["p_invoice"].is_null());
  EXPECT_TRUE(sent.contains("p_media_path") && sent["p_media_path"].is_null());
  ASSERT_TRUE(test::waitUntil([&] { return conv->field()->toPlainText().isEmpty(); }));
  const auto statusOfNewest = [&] { return conv->model()->rowCount() ? conv->model()->rows().back().message.status : QString(); };
  ASSERT_TRUE(test::waitUntil([&] { return conv->model()->rowCount() && conv->model()->rows().back().message.body == QStringLiteral("نعم، جاهز\nok"); }));
  tick(2s);
  tick(2s);
  ASSERT_TRUE(test::waitUntil([&] { return statusOfNewest() == u"delivered"; })) << statusOfNewest().toStdString();
  tick(10s);
  ASSERT_TRUE(test::waitUntil([&] { return statusOfNewest() == u"read"; })) << statusOfNewest().toStdString();

  // Spaces alone send nothing; a file goes up first and its name decides its type.
  conv->field()->setPlainText(QStringLiteral("   "));
  QTest::keyClick(conv->field(), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(calls("wa_send"), 1u);
  conv->setPendingFile(WaFile{QByteArray("%PDF-1.4 test"), QStringLiteral("scan.PDF"), mimeForName(QStringLiteral("scan.PDF"))});
  shot(root.get(), QStringLiteral("wa_conversation_pending_file_ar"));
  conv->field()->setPlainText(QStringLiteral("the scan"));
  QTest::mouseClick(conv->sendButton(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return calls("wa_send") == 2; }));
  const Json file = rpc("wa_send").back();
  EXPECT_EQ(file["p_kind"], "document");
  EXPECT_EQ(file["p_media_mime"], "application/pdf");
  EXPECT_EQ(file["p_media_name"], "scan.PDF");
  EXPECT_EQ(file["p_body"], "the scan");
  const std::string stored = file["p_media_path"];
  EXPECT_NE(stored.find("/out/"), std::string::npos);
  EXPECT_TRUE(stored.ends_with("-scan.pdf")) << stored;
  ASSERT_TRUE(test::waitUntil([&] { return !conv->pendingFile().has_value(); }));

  // Text typed but not sent survives a refresh.
  QTest::keyClicks(conv->field(), QStringLiteral("draft"));
  tick(3s);
  QApplication::processEvents();
  EXPECT_EQ(conv->field()->toPlainText(), u"draft");

  // A file of 16 MiB + 1 makes no request at all.
  const auto uploads = [&] {
    std::size_t n = 0;
    for (const Json& r : server->requestLog()) n += r.value("path", "").find("/storage/") != std::string::npos;
    return n;
  };
  const std::size_t before = uploads();
  const WaApi wa(c.read(apiProvider));
  WaFile big{QByteArray(kWaMaxFileBytes + 1, 'x'), QStringLiteral("big.pdf"), QStringLiteral("application/pdf")};
  try {
    test::run(wa.waUpload(test::kDemoTenant, big));
    ADD_FAILURE() << "uploaded";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "wa_file_too_big");
  }
  EXPECT_EQ(uploads(), before);

  // A new chat: the field takes digits, "+" and spaces only; a number without a chat yet opens
  // as a placeholder row.
  QTest::mouseClick(chats->newChatButton(), Qt::LeftButton);
  QDialog* pick = dialog(QStringLiteral("waNewChatDialog"));
  ASSERT_NE(pick, nullptr);
  auto* number = within<QLineEdit>(pick, QStringLiteral("waNewChatPhone"));
  QTest::keyClicks(number, QStringLiteral("05a0-1 2x"));
  EXPECT_EQ(number->text(), QStringLiteral("0501 2"));
  number->setText(QString::fromUtf8("٠٥٠٧٧٧٦٦٥٥"));
  shot(pick, QStringLiteral("wa_new_chat_ar"));
  press(pick, QStringLiteral("waStartChat"));
  ASSERT_TRUE(test::waitUntil([&] { return chats->selected() == QStringLiteral("966507776655"); }));
  ASSERT_TRUE(test::waitUntil([&] { return model->rowOf(QStringLiteral("966507776655")) >= 0; }));
  EXPECT_EQ(model->rowCount(), 4);

  // The stranger's chat holds a voice note without its file and shows its kinds.
  tapRow(chats->chatList(), model->rowOf(kStranger));
  ASSERT_TRUE(test::waitUntil([&] { return chats->conversation() && chats->conversation()->phone() == kStranger; }));
  ASSERT_TRUE(test::waitUntil([&] { return chats->conversation()->model()->rowCount() > 0; }));
  QApplication::processEvents();
  shot(root.get(), QStringLiteral("wa_conversation_stranger_ar"));
  inEnglish();
  tapRow(chats->chatList(), model->rowOf(kNoura));
  ASSERT_TRUE(test::waitUntil([&] { return chats->conversation() && chats->conversation()->phone() == kNoura; }));
  ASSERT_TRUE(test::waitUntil([&] { return chats->conversation()->model()->rowCount() > 3; }));
  shot(root.get(), QStringLiteral("wa_conversation_en"));

  // Narrow: the list or the conversation, with a way back.
  root->resize(700, 760);
  QApplication::processEvents();
  chats = page(c)->chats();
  ASSERT_TRUE(test::waitUntil([&] { return chats->narrow(); })) << chats->window()->width();
  ASSERT_TRUE(test::waitUntil([&] { return !chats->listColumn()->isVisible(); }));
  EXPECT_TRUE(chats->conversation()->backButton()->isVisible());
  shot(root.get(), QStringLiteral("wa_narrow_conversation_en"));
  Language::instance().set(QStringLiteral("ar"));
  applyLanguage(QStringLiteral("ar"));
  shot(root.get(), QStringLiteral("wa_narrow_conversation_ar"));
  // Back to the list, which fills the narrow window.
  QTest::mouseClick(chats->conversation()->backButton(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return chats->listColumn()->isVisible(); }));
  EXPECT_FALSE(chats->selected().has_value());
  shot(root.get(), QStringLiteral("wa_narrow_list_ar"));
}

TEST_F(WhatsAppFixture, RefreshesKeepTheirPaceAndStopWithThePage) {
  auto& c = open();
  WhatsAppPage* p = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (p = page(c)) && p->chats(); }));
  ChatsLayout* chats = p->chats();
  ASSERT_TRUE(test::waitUntil([&] { return chats->chatModel()->rowCount() == 3; }));
  tapRow(chats->chatList(), chats->chatModel()->rowOf(kNoura));
  ASSERT_TRUE(test::waitUntil([&] { return chats->conversation() && chats->conversation()->model()->rowCount() > 3; }));
  server->clearLog();
  for (int i = 0; i < 30; ++i) {
    clock->advance(1s);
    // Each answer arrives before the next second.
    QApplication::processEvents();
    test::waitUntil([&] { return false; }, 30ms);
  }
  const auto near = [](std::size_t n, std::size_t want) { return n + 1 >= want && n <= want + 1; };
  EXPECT_PRED2(near, calls("wa_status"), 10u);
  EXPECT_PRED2(near, calls("wa_chat_list"), 7u);
  EXPECT_PRED2(near, calls("wa_chat_messages"), 10u);

  // A search of spaces is no search; a name is sent trimmed and narrows the list.
  server->clearLog();
  chats->searchField()->setText(QStringLiteral("   "));
  clock->advance(4s);
  ASSERT_TRUE(test::waitUntil([&] { return calls("wa_chat_list") >= 1; }));
  for (const Json& b : rpc("wa_chat_list")) EXPECT_TRUE(b["p_search"].is_null()) << b.dump();
  chats->searchField()->setText(QString::fromUtf8(" نورة "));
  ASSERT_TRUE(test::waitUntil([&] { return rpc("wa_chat_list").back()["p_search"] == "نورة"; }));
  ASSERT_TRUE(test::waitUntil([&] { return chats->chatModel()->rowCount() == 1; }));

  // Away from the page nothing more is asked.
  c.read(routerProvider)->go(QStringLiteral("/home"));
  landsOn(c, QStringLiteral("/home"));
  server->clearLog();
  for (int i = 0; i < 10; ++i) clock->advance(3s);
  QApplication::processEvents();
  test::waitUntil([&] { return false; }, 300ms);
  EXPECT_EQ(calls("wa_status") + calls("wa_chat_list") + calls("wa_chat_messages"), 0u);
}

TEST_F(WhatsAppFixture, ASlowStatusStillLoadsThePage) {
  fake();
  server->script({{"procedure", "wa_status"}, {"delay_ms", 5000}});
  auto& c = at(kOwner, QStringLiteral("/whatsapp"));
  // Ticks keep coming while the first call is out; none of them replaces it.
  for (int i = 0; i < 2; ++i) {
    clock->advance(3s);
    QApplication::processEvents();
  }
  ASSERT_TRUE(test::waitUntil([&] { return page(c) && page(c)->chats(); }, 12s));
  EXPECT_EQ(calls("wa_status"), 1u);
}

// A signed address lives 3,600 s: it is kept and reused while younger than 3,000 s, signed again
// after that, and signed again at once when a load with it failed.
TEST_F(WhatsAppFixture, PictureAddressesAreSignedAgainBeforeTheyExpire) {
  auto& c = open();
  const WaApi wa(c.read(apiProvider));
  const std::vector<WaMessage> messages = test::run(wa.waMessages(test::kDemoTenant, kNoura));
  std::optional<QString> path;
  for (const WaMessage& m : messages)
    if (m.isPicture()) path = m.mediaPath;
  ASSERT_TRUE(path.has_value());
  const auto signs = [&] {
    std::size_t n = 0;
    for (const Json& r : server->requestLog())
      n += r.value("method", "") == "POST" && r.value("path", "").find("/storage/v1/object/sign/wa-media/") == 0;
    return n;
  };
  const std::size_t before = signs();
  const QString first = test::run(waFreshFileUrl(c, *path));
  EXPECT_FALSE(test::run(waDownload(c, first)).isEmpty());
  EXPECT_EQ(test::run(waFreshFileUrl(c, *path)), first);
  EXPECT_EQ(signs(), before + 1);

  // An hour later the kept address has expired at the backend; the next one who needs it gets a
  // new one, and the picture loads.
  const auto tokens = [&] {
    std::size_t n = 0;
    for (const Json& r : server->requestLog())
      n += r.value("method", "") == "POST" && r.value("path", "").find("/auth/v1/token") == 0;
    return n;
  };
  const std::size_t tokensBefore = tokens();
  server->advanceClock(3601);
  clock->advance(3601s);
  // The sign-in is renewed as well (its hour is up too): the calls below go with the new one.
  ASSERT_TRUE(test::waitUntil([&] { return tokens() > tokensBefore; }, 5s));
  QApplication::processEvents();
  EXPECT_ANY_THROW(test::run(waDownload(c, first)));
  const QString second = test::run(waFreshFileUrl(c, *path));
  EXPECT_EQ(signs(), before + 2);
  EXPECT_FALSE(test::run(waDownload(c, second)).isEmpty());

  // A failed load with the kept address asks for another at once.
  server->advanceClock(2);
  test::run(waFreshFileUrl(c, *path, second));
  EXPECT_EQ(signs(), before + 3);
}

}  // namespace
}  // namespace dm
