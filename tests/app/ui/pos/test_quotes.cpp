// Quotes at the till against the development backend: made from the cart, listed, printed as a
// QR code by an independent encoder, read back by the scanner, sold and linked; a quote that
// the branch's stock cannot fill comes in cut down.

#include "pos_fixture.h"

#include "data/quote_api.h"
#include "ui/pos/quotes.h"

#include "dm/url_launcher.h"
#include "dunmora_engine.h"

#include <QLabel>
#include <QToolButton>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace dm::test::till {
namespace {

using TillQuotes = PosFixture;

// What `zbarimg` reads from a QR code that `qrencode` made of `text`.
QString throughQrTools(const QString& text) {
  QTemporaryDir dir;
  const QString png = dir.filePath(QStringLiteral("quote.png"));
  QProcess encode;
  encode.start(QStringLiteral("qrencode"), {QStringLiteral("-o"), png, text});
  if (!encode.waitForFinished(10000) || encode.exitCode() != 0) return {};
  QProcess decode;
  decode.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), png});
  if (!decode.waitForFinished(10000)) return {};
  return QString::fromUtf8(decode.readAllStandardOutput()).trimmed();
}

TEST_F(TillQuotes, MadeListedScannedSoldAndLinked) {
  if (QStandardPaths::findExecutable(QStringLiteral("qrencode")).isEmpty()) GTEST_SKIP() << "qrencode missing";
  ready(kCashier2);
  search()->setText(QStringLiteral("2*") + QString::fromLatin1(kWaterBarcode));
  till().onSearchSubmit();
  search()->setText(QString::fromLatin1(kJuiceBarcode));
  till().onSearchSubmit();
  auto* quoteButton = screen()->cartPanel()->findChild<QPushButton*>(QStringLiteral("quoteButton"));
  ASSERT_TRUE(quoteButton);
  quoteButton->click();
  QDialog* ready = dialog(QStringLiteral("quoteReady"));
  ASSERT_TRUE(ready);
  grabWidget(ready, QStringLiteral("dialog_quote_ready_ar.png"));
  EXPECT_TRUE(cart().isEmpty());
  const std::vector<Json> made = bodies("create_quote");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0]["p_lines"].size(), 2u);
  in<QToolButton>(ready, QStringLiteral("close"))->click();
  ASSERT_TRUE(closed(QStringLiteral("quoteReady")));

  // Listed among the open quotes.
  screen()->findChild<QPushButton*>(QStringLiteral("quotesChip"))->click();
  QDialog* list = dialog(QStringLiteral("quotesDialog"));
  ASSERT_TRUE(list);
  std::string id;
  for (const Json& q : server->rows("quotes"))
    if (q["client_id"] == made[0]["p_client_id"]) id = q["id"];
  ASSERT_FALSE(id.empty());
  QString number;
  for (const Json& q : server->rows("quotes"))
    if (q["id"] == id) number = QString::fromStdString(q["quote_no"].get<std::string>());
  ASSERT_TRUE(waitUntil([&] { return list->findChild<QWidget*>(QStringLiteral("quote_") + number); }));
  grabWidget(list, QStringLiteral("dialog_quotes_ar.png"));
  list->reject();

  // Printed as "DMQ:" + id, read by the scanner into the field.
  const QString scanned = throughQrTools(QStringLiteral("DMQ:") + QString::fromStdString(id));
  ASSERT_EQ(scanned, QStringLiteral("DMQ:") + QString::fromStdString(id));
  search()->setFocus();
  scan(scanned);
  ASSERT_TRUE(waitUntil([&] { return cart().quoteId() == QString::fromStdString(id); }));
  EXPECT_EQ(cart().lines().size(), 2u);
  EXPECT_TRUE(search()->text().isEmpty());
  says(t(QStringLiteral("qt_loaded"), {{QStringLiteral("n"), number}}));
  EXPECT_TRUE(screen()->cartPanel()->findChild<QLabel*>(QStringLiteral("quoteFrom")));

  // Sold: the quote is linked to the invoice.
  till().pay();
  ASSERT_TRUE(waitUntil([&] { return requests("link_quote_invoice") == 1; }));
  ASSERT_TRUE(waitUntil([&] {
    for (const Json& q : server->rows("quotes"))
      if (q["id"] == id) return q.value("status", "") == "sold";
    return false;
  }));
  const Json link = bodies("link_quote_invoice")[0];
  EXPECT_EQ(link["p_quote"], id);
  EXPECT_EQ(link["p_invoice"], rec->receipts.at(0).id.toStdString());
}

TEST_F(TillQuotes, AQuoteTheBranchCannotFillComesInCut) {
  reactive::Container& c = ready(kCashier2);
  // The seeded open quote holds 2 coffees, of which B2 has none, and 4 waters.
  const Json quote = run(QuoteApi(c.read(apiProvider)).quote(QStringLiteral("9e000001-0000-4000-8000-000000000001")));
  till().loadQuote(quote);
  says(t(QStringLiteral("qt_capped"), {{QStringLiteral("n"), 1}}));
  ASSERT_EQ(cart().lines().size(), 1u);
  EXPECT_EQ(cart().lines()[0].quantity, 4);
  EXPECT_EQ(cart().customer()->name, QStringLiteral("خالد الدوسري"));
  // Another quote into a cart that holds one: refused.
  const Json expired = run(QuoteApi(c.read(apiProvider)).quote(QStringLiteral("9e000001-0000-4000-8000-000000000002")));
  till().loadQuote(expired);
  says(t(QStringLiteral("qt_cart_busy")));
  // A sold one: refused whatever the cart.
  const Json sold = run(QuoteApi(c.read(apiProvider)).quote(QStringLiteral("9e000001-0000-4000-8000-000000000003")));
  till().loadQuote(sold);
  says(t(QStringLiteral("qt_not_open"), {{QStringLiteral("n"), QStringLiteral("QT-B1-000003")}}));
  cart().clear();
  till().loadQuote(expired);
  says(t(QStringLiteral("qt_loaded_expired"), {{QStringLiteral("n"), QStringLiteral("QT-B1-000002")}}));
  // One of which the branch can sell nothing: said, and no quote left on an empty cart.
  cart().clear();
  Json nothing = quote;
  for (Json& line : nothing["lines"]) line["quantity"] = 0;
  till().loadQuote(nothing);
  says(t(QStringLiteral("qt_nothing"), {{QStringLiteral("n"), QString::fromStdString(quote["quote_no"])}}));
  EXPECT_TRUE(cart().isEmpty());
  EXPECT_FALSE(cart().quoteId());
}

TEST_F(TillQuotes, AQuoteStillLoadingWhenTheTillIsLeftTouchesNothing) {
  reactive::Container& c = ready(kCashier2);
  const Json quote = run(QuoteApi(c.read(apiProvider)).quote(QStringLiteral("9e000001-0000-4000-8000-000000000001")));
  // The branch's products are being read again, slowly, when the quote comes in.
  server->delayReply("rest:products", 800);
  c.invalidate(productsProvider(till().key()));
  till().loadQuote(quote);
  c.read(routerProvider)->go(QStringLiteral("/home"));
  ASSERT_TRUE(waitUntil([&] { return !screen(); }));
  waitUntil([] { return false; }, std::chrono::milliseconds(1500));  // the products and customers arrive
  c.read(routerProvider)->go(QStringLiteral("/pos"));
  ASSERT_TRUE(waitUntil([&] { return screen() && screen()->controller()->products(); }));
  EXPECT_TRUE(cart().isEmpty());
}

}  // namespace
}  // namespace dm::test::till

namespace dm::test::till {
namespace {

// Takes the links the application hands to the system instead of opening them.
struct RecordingLauncher : UrlLauncher {
  QList<QUrl> opened;
  bool openUrl(const QUrl& url) override {
    opened << url;
    return true;
  }
};

// The path and the "text" parameter of a link as Python's urllib reads them.
QStringList pythonReads(const QUrl& url) {
  QProcess py;
  py.start(QStringLiteral("python3"),
           {QStringLiteral("-c"),
            QStringLiteral("import sys, urllib.parse as u\n"
                           "p = u.urlsplit(sys.argv[1])\n"
                           "sys.stdout.buffer.write((p.path + '\\x1e' + u.parse_qs(p.query)['text'][0]).encode())"),
            QString::fromUtf8(url.toEncoded())});
  py.waitForFinished(10000);
  return QString::fromUtf8(py.readAllStandardOutput()).split(QChar(0x1e));
}

TEST_F(TillQuotes, TheQuoteGoesToTheCustomersChat) {
  RecordingLauncher launcher;
  int tag = 0;
  DunmoraPluginRegistrarPublish(reinterpret_cast<DunmoraPluginRegistrarRef>(&tag), kUrlLauncherService, &launcher);
  reactive::Container& c = ready(kCashier2);
  const auto customers = run(c.future(customersProvider(kDemoTenant)));
  for (const Customer& cu : *customers)
    if (cu.phone == QStringLiteral("0551234567")) cart().setCustomer(cu);
  search()->setText(QString::fromLatin1(kJuiceBarcode));
  till().onSearchSubmit();
  till().makeQuote();
  QDialog* readyDialog = dialog(QStringLiteral("quoteReady"));
  ASSERT_TRUE(readyDialog);
  in<QPushButton>(readyDialog, QStringLiteral("send"))->click();
  ASSERT_TRUE(closed(QStringLiteral("quoteReady")));
  DunmoraPluginRegistrarPublish(reinterpret_cast<DunmoraPluginRegistrarRef>(&tag), kUrlLauncherService, nullptr);
  ASSERT_EQ(launcher.opened.size(), 1);
  const Json quote =
      run(QuoteApi(c.read(apiProvider)).quote(QString::fromStdString(server->rows("quotes").back()["id"])));
  const QStringList read = pythonReads(launcher.opened.front());
  ASSERT_EQ(read.size(), 2);
  EXPECT_TRUE(read[0].endsWith(QStringLiteral("/966551234567"))) << read[0].toStdString();
  EXPECT_EQ(read[1], quoteMessage(quote));
  EXPECT_TRUE(read[1].contains(QStringLiteral("عصير برتقال ١ لتر × 1 = 7.50")));
}

}  // namespace
}  // namespace dm::test::till
