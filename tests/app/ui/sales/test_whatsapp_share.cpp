// Sending an invoice over WhatsApp against the development backend: from the store's number (the
// picture read back by identify and zbarimg, the PDF by pdftotext, then the delivery watch on a
// fake clock: done, failed, unconfirmed after 60 s, and with the network down), a retry after
// the PDF failed, and the chat link on this computer decoded by Python's urllib.

#include "../invoices/invoices_fixture.h"

#include "data/sales_api.h"
#include "dm/build_settings.h"
#include "dm/test/pdf_tools.h"
#include "dm/url_launcher.h"
#include "dunmora_engine.h"
#include "ui/sales/whatsapp_share.h"
#include "ui/sales/whatsapp_share_dialog.h"
#include "ui/whatsapp/wa_parts.h"
#include "ui/whatsapp/wa_state.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>

namespace dm {
namespace {

using test::InvoicesFixture;
using test::kOwner;
using namespace std::chrono_literals;
using Phase = WhatsAppShareDialog::Phase;

// The seeded A4 (standard) invoice, reported, with its QR text.
const QString kStandard = QStringLiteral("1a000001-0000-4000-8000-000000000005");

// Drives the share dialog from the first click to its final phase and checks what reached the
// backend's request log, what was uploaded and which link was opened. A test calls start() for the
// clock, the signed-in application and the invoice, then open() for the dialog, whose coroutine
// stays in `shown` until it closes. Time moves only through tick(), which advances the backend and
// the application together, so the 60 s watch runs without waiting a minute. Links go to a
// launcher that records them in a list shared by the whole process.
struct Opener {
  QList<QUrl> opened;
  static Opener& instance() {
    static Opener o;
    // Static because its address is published below and has to stay valid for later tests. The
    // lambda captures nothing and reaches the list through instance(), which is complete by the
    // time a link is opened.
    static DesktopUrlLauncher launcher([](const QUrl& url) {
      instance().opened << url;
      return true;
    });
    // The initializer of a static runs once, so the launcher is published a single time however
    // many tests ask for the instance.
    static bool published = [] {
      static int tag = 0;
      DunmoraPluginRegistrarPublish(reinterpret_cast<DunmoraPluginRegistrarRef>(&tag), kUrlLauncherService, &launcher);
      return true;
    }();
    (void)published;
    return o;
  }
};

struct ShareFixture : InvoicesFixture {
  FakeClock* clock = nullptr;
  reactive::Container* c = nullptr;
  // The task of the dialog now open; isReady() turns true once the dialog has closed and its
  // coroutine has run to the end.
  std::optional<QCoro::Task<void>> shown;

  // A failed assertion can leave a dialog open. Its coroutine was given the root widget and the
  // container, so it is ended and awaited before the base class takes the application down.
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = dynamic_cast<WhatsAppShareDialog*>(w)) d->reject();
    if (shown) test::waitUntil([&] { return shown->isReady(); });
    shown.reset();
    InvoicesFixture::TearDown();
  }

  InvoiceDoc start() {
    // Installed before at() brings up the application, so that the application starts on the fake
    // clock.
    clock = &useFakeClock();
    clock->setNow(QDateTime::currentDateTimeUtc());
    c = &at(kOwner, QStringLiteral("/home"));
    return test::run(SalesApi(c->read(apiProvider)).invoice(kStandard));
  }
  WhatsAppShareDialog* open(const InvoiceDoc& doc) {
    // emplace drops the former task, so a test that opens a second dialog first waits for
    // shown->isReady().
    shown.emplace(showWhatsAppShare(root.get(), *c, doc));
    auto* d = dynamic_cast<WhatsAppShareDialog*>(dialog(QStringLiteral("waShareDialog")));
    // A function that returns a value cannot use ASSERT, so callers check for null themselves
    // before using the dialog.
    EXPECT_NE(d, nullptr);
    return d;
  }
  void tick(std::chrono::milliseconds by = 1500ms) {
    // The backend moves first, so a state call triggered by the application's clock finds the new
    // state. It takes whole seconds: 1500 ms is cut to 1, and anything under a second is raised to
    // 1 so that it still moves.
    server->advanceClock(std::max<std::int64_t>(1, std::chrono::duration_cast<std::chrono::seconds>(by).count()));
    clock->advance(by);
    QApplication::processEvents();
    // The condition never holds; this just runs the event loop for 20 ms of real time so replies
    // can arrive.
    test::waitUntil([] { return false; }, 20ms);
  }
  // Ticks until `done` holds: on a loaded machine the watch's call of one tick may still be on
  // its way when the next is due, and a call in flight is not sent twice.
  bool tickUntil(const std::function<bool()>& done, int ticks = 5) {
    // Five ticks are 7.5 s on the fake clock, far from the 60 s limit. A slow machine uses up the
    // real wait of 3 s per tick instead.
    for (int i = 0; i < ticks; ++i) {
      tick();
      if (test::waitUntil(done, 3s)) return true;
    }
    return false;
  }
  // Counts uploads since the log was last cleared; each comparison adds 0 or 1.
  std::size_t uploads() {
    std::size_t n = 0;
    for (const Json& r : server->requestLog())
      n += r.value("method", "") == "POST" && r.value("path", "").find("/storage/v1/object/wa-media/") != std::string::npos;
    return n;
  }
  void sendTo(WhatsAppShareDialog* d, const QString& phone) {
    d->phoneField()->setText(phone);
    // Store mode is not there at once after opening, so the click waits for it. A failed ASSERT
    // leaves this helper but not the test, whose next wait then fails.
    ASSERT_TRUE(test::waitUntil([&] { return d->storeMode(); }));
    QTest::mouseClick(d->sendButton(), Qt::LeftButton);
  }
  // Takes a p_media_path from a wa_send call, asks the backend for its URL and fetches the bytes
  // through the application's own download.
  QByteArray download(const std::string& path) {
    const QString url = test::run(WaApi(c->read(apiProvider)).waFileUrl(QString::fromStdString(path)));
    return test::run(waDownload(*c, url));
  }
};

TEST_F(ShareFixture, PictureThenPdfFromTheStoreAndTheWatchEndsDone) {
  const InvoiceDoc doc = start();
  ASSERT_TRUE(doc.isStandard());
  WhatsAppShareDialog* d = open(doc);
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return d->storeMode(); }));
  d->phoneField()->clear();
  // Typed key by key so that the field's filter sees each character: "x" and "-" are dropped, the
  // space stays.
  QTest::keyClicks(d->phoneField(), QStringLiteral("05x5 1-2"));
  EXPECT_EQ(d->phoneField()->text(), QStringLiteral("055 12"));  // only digits, "+" and spaces
  // Arabic-Indic digits with a leading 0; the request below must carry Latin digits with 966 in
  // place of that 0.
  d->phoneField()->setText(QString::fromUtf8("٠٥٥١٢٣٤٥٦٧"));
  shot(d, QStringLiteral("wa_share_store_ar"));
  QTest::mouseClick(d->sendButton(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return d->phase() == Phase::Sending; }, 30s)) << int(d->phase());
  shot(d, QStringLiteral("wa_share_sending_ar"));

  // The Sending phase is reached after both calls, so the log is complete here, in the order sent:
  // picture, then PDF.
  const std::vector<Json> sends = rpc("wa_send");
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(uploads(), 2u);
  EXPECT_EQ(sends[0]["p_phone"], "966551234567");
  EXPECT_EQ(sends[0]["p_kind"], "image");
  EXPECT_EQ(sends[0]["p_media_mime"], "image/png");
  EXPECT_EQ(sends[0]["p_body"], invoiceCaption(doc).toStdString());
  EXPECT_EQ(sends[0]["p_invoice"], doc.id.toStdString());
  EXPECT_EQ(sends[1]["p_kind"], "document");
  EXPECT_EQ(sends[1]["p_media_name"], QString(doc.invoiceNo + QStringLiteral(".pdf")).toStdString());
  // The caption travels with the picture; the PDF carries none, so the customer does not get the
  // text twice.
  EXPECT_TRUE(sends[1]["p_body"].is_null());
  EXPECT_EQ(sends[1]["p_invoice"], doc.id.toStdString());
  const std::string picturePath = sends[0]["p_media_path"];
  // rfind from position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(picturePath.rfind(test::kDemoTenant.toStdString() + "/out/", 0), 0u) << picturePath;

  // The picture: A4 at 150 dpi on white, its e-invoice QR readable; the PDF: its number.
  QTemporaryDir tmp;
  const QString png = tmp.filePath(QStringLiteral("picture.png"));
  {
    // The inner scope closes the file, and so flushes it, before the tools read it.
    QFile f(png);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(download(picturePath));
  }
  // 210 mm / 25.4 x 150 = 1240 and 297 mm / 25.4 x 150 = 1754 pixels; "False" means no alpha
  // channel.
  EXPECT_EQ(test::runTool(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%w %h %A"), png}),
            QStringLiteral("1240 1754 False"));
  const QString codes = test::runTool(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--raw"), png});
  ASSERT_TRUE(doc.zatca && doc.zatca->qr);
  // Contains rather than equals, because zbarimg prints every code it finds and ends each with a
  // newline.
  EXPECT_TRUE(codes.contains(*doc.zatca->qr)) << codes.toStdString();
  const test::PdfFile pdf(download(sends[1]["p_media_path"]));
  EXPECT_TRUE(pdf.text().contains(doc.invoiceNo));

  // Sent at 1 s: done on the next tick.
  ASSERT_TRUE(tickUntil([&] { return d->phase() == Phase::Done; })) << int(d->phase());
  EXPECT_EQ(d->outcome()->findChild<QLabel*>()->text().contains(QStringLiteral("966551234567")), true);
  shot(d, QStringLiteral("wa_share_done_ar"));
  inEnglish();
  shot(d, QStringLiteral("wa_share_done_en"));
}

TEST_F(ShareFixture, FailuresRetryAndTheSixtySecondLimit) {
  const InvoiceDoc doc = start();

  // A number not on WhatsApp: failed with its text at 1 s.
  server->waControl({{"action", "not_on_whatsapp"}, {"phone", "966598887777"}});
  WhatsAppShareDialog* d = open(doc);
  ASSERT_NE(d, nullptr);
  sendTo(d, QStringLiteral("0598887777"));
  ASSERT_TRUE(test::waitUntil([&] { return d->phase() == Phase::Sending; }, 30s));
  ASSERT_TRUE(tickUntil([&] { return d->phase() == Phase::Failed; }));
  EXPECT_EQ(d->errorText(), waErrorText(QStringLiteral("not_on_whatsapp")));
  shot(d, QStringLiteral("wa_share_failed_ar"));

  // The PDF refused after the picture went: failed; the retry sends both again.
  server->clearLog();
  // Script entries are used up one per call: this one merely delays the picture's call by 1 ms, so
  // that the error in the next entry meets the PDF's.
  server->script({{"procedure", "wa_send"}, {"delay_ms", 1}});
  server->script({{"procedure", "wa_send"},
                  {"error", {{"status", 400}, {"code", "P0001"}, {"message", "wa_rate_limited"}}}});
  d->phoneField()->setText(QStringLiteral("0551234567"));
  QTest::mouseClick(d->sendButton(), Qt::LeftButton);
  // The phase is still Failed from the first attempt, so the count of calls is what shows that
  // this attempt has ended.
  ASSERT_TRUE(test::waitUntil([&] { return d->phase() == Phase::Failed && rpc("wa_send").size() == 2; }, 30s));
  EXPECT_EQ(d->sendButton()->text(), t(QStringLiteral("wa_retry_send")));
  EXPECT_EQ(d->errorText(), t(QStringLiteral("err_wa_rate_limited")));
  QTest::mouseClick(d->sendButton(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return d->phase() == Phase::Sending; }, 30s));
  // Two calls from the refused attempt and two from the retry; resending the PDF alone would make
  // 3.
  EXPECT_EQ(rpc("wa_send").size(), 4u);
  ASSERT_TRUE(tickUntil([&] { return d->phase() == Phase::Done; }));

  // Sending stalls: after 60 s an amber notice, not "done", and nothing is sent again.
  server->waControl({{"action", "stall"}, {"on", true}});
  QTest::mouseClick(d->doneButton(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return shown->isReady(); }));
  d = open(doc);
  ASSERT_NE(d, nullptr);
  sendTo(d, QStringLiteral("0551234567"));
  ASSERT_TRUE(test::waitUntil([&] { return d->phase() == Phase::Sending; }, 30s));
  const std::size_t sent = rpc("wa_send").size();
  // 40 ticks of 1.5 s make exactly 60 s, where the watch must still be waiting. The two ticks
  // after the check bring it to 63 s.
  for (int i = 0; i < 40; ++i) tick();
  EXPECT_EQ(d->phase(), Phase::Sending);
  tick(1500ms);
  tick(1500ms);
  ASSERT_TRUE(test::waitUntil([&] { return d->phase() == Phase::Unconfirmed; }));
  EXPECT_EQ(rpc("wa_send").size(), sent);
  EXPECT_TRUE(d->doneButton()->isVisible());
  shot(d, QStringLiteral("wa_share_unconfirmed_ar"));
  inEnglish();
  shot(d, QStringLiteral("wa_share_unconfirmed_en"));
  applyLanguage(QStringLiteral("ar"));

  // With the network down the watch still ends at 60 s, one call out at a time.
  server->waControl({{"action", "stall"}, {"on", false}});
  QTest::mouseClick(d->doneButton(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return shown->isReady(); }));
  d = open(doc);
  ASSERT_NE(d, nullptr);
  sendTo(d, QStringLiteral("0551234567"));
  ASSERT_TRUE(test::waitUntil([&] { return d->phase() == Phase::Sending; }, 30s));
  server->clearLog();
  // 100 drops outlast the 42 ticks below, so no state call gets an answer during the whole watch.
  server->script({{"procedure", "wa_message_states"}, {"drop", true}, {"times", 100}});
  for (int i = 0; i < 42; ++i) tick();
  ASSERT_TRUE(test::waitUntil([&] { return d->phase() == Phase::Unconfirmed; }));
  // 60 s hold 40 intervals of 1.5 s; the bound leaves room for one call more.
  EXPECT_LE(rpc("wa_message_states").size(), 41u);
}

TEST_F(ShareFixture, ChatLinkCarriesTheWholeMessage) {
  InvoiceDoc doc = start();
  doc.pendingSync = true;  // an offline sale: never from the store's number
  Opener& opener = Opener::instance();
  // The list outlives a test, so links of earlier ones are cleared.
  opener.opened.clear();
  WhatsAppShareDialog* d = open(doc);
  ASSERT_NE(d, nullptr);
  // Store mode would arrive late, so its absence means something only after some real time has
  // passed.
  test::waitUntil([] { return false; }, 300ms);
  EXPECT_FALSE(d->storeMode());
  EXPECT_FALSE(d->linkHint()->isVisible());
  EXPECT_EQ(d->preview()->toPlainText(), invoiceMessage(doc));
  d->phoneField()->setText(QStringLiteral("055123"));
  QTest::mouseClick(d->openButton(), Qt::LeftButton);
  EXPECT_TRUE(test::waitUntil([&] { return d->phoneError()->isVisible(); }));
  // Checked after the error shows, when the click has surely been handled.
  EXPECT_TRUE(opener.opened.isEmpty());
  shot(d, QStringLiteral("wa_share_link_ar"));
  inEnglish();
  shot(d, QStringLiteral("wa_share_link_en"));
  applyLanguage(QStringLiteral("ar"));

  d->phoneField()->setText(QStringLiteral("+966 55 123 4567"));
  QTest::mouseClick(d->openButton(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return opener.opened.size() == 1; }));
  // Nobody closes the dialog here: opening the link has to end it.
  ASSERT_TRUE(test::waitUntil([&] { return shown->isReady(); }));
  const QUrl url = opener.opened.front();
  EXPECT_TRUE(QString::fromLatin1(url.toEncoded()).startsWith(QString::fromUtf8(build::kChatLinkUrl) + QStringLiteral("966551234567?text=")))
      << url.toEncoded().toStdString();
  QProcess p;
  // Python splits the query itself, so an "&" or "#" left unescaped in the message would cut the
  // text short. Bytes are written to the buffer to keep the console's encoding out of it.
  p.start(QStringLiteral("python3"),
          {QStringLiteral("-c"),
           QStringLiteral("import sys, urllib.parse as u; q = u.parse_qs(u.urlsplit(sys.argv[1]).query);"
                          "sys.stdout.buffer.write(q['text'][0].encode())"),
           QString::fromLatin1(url.toEncoded())});
  // If Python is missing or too slow the output is not the full message and the comparison fails.
  p.waitForFinished(10000);
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()), invoiceMessage(doc));
  EXPECT_TRUE(rpc("wa_send").empty());
}

}  // namespace
}  // namespace dm
