// Whole-halala totals of a document, the offline QR code and its time form.

#include "core/failure.h"
#include "offline/offline_stamping.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTimeZone>

using namespace dm;

// The net is (cents * 20000 + d) / (2 * d), with d = 10000 + rate * 100. For 115 at 15 %, d is
// 11500 and 2311500 / 23000 is cut to 100. Adding d is what rounds a positive half up.
TEST(OfflineStamping, LineNetsRoundHalfUpAndRefundsCutTowardZero) {
  const struct {
    std::int64_t cents;
    double rate;
    std::int64_t net;
  } cases[] = {
      {115, 15, 100}, {1, 15, 1},   {3000, 15, 2609}, {10, 15, 9},  {450, 0, 450},
      {0, 15, 0},     {-115, 15, -99},  // a refund: (-2300000 + 11500) / 23000 is cut toward zero
      {1075, 7.5, 1000},
  };
  for (const auto& c : cases) EXPECT_EQ(netCents(c.cents, c.rate), c.net) << c.cents << " at " << c.rate;
}

// Nets are rounded line by line and then added; VAT is taken once from each rate's sum. Here 100 +
// 200 = 300, and 15 % of that is 45.
TEST(OfflineStamping, DocumentVatIsRoundedPerRateGroup) {
  EXPECT_EQ(documentVatCents({{115, 15}, {230, 15}}), 45);
  EXPECT_EQ(documentNetCents({{115, 15}, {230, 15}}), 300);
  // Three lines of 0.10: each net rounds to 9, the group's VAT of 27 is 4; the total keeps 30.
  EXPECT_EQ(documentNetCents({{10, 15}, {10, 15}, {10, 15}}), 27);
  // 15 % of 27 is 4.05, so 4. Taking 10 - 9 from each line would give 3.
  EXPECT_EQ(documentVatCents({{10, 15}, {10, 15}, {10, 15}}), 4);
  // Zero-rated lines add nothing to the VAT of the standard-rated ones.
  EXPECT_EQ(documentVatCents({{999, 15}, {900, 0}}), documentVatCents({{999, 15}}));
  // 999 at 15 % has a net of 869, and the zero-rated 900 is added whole.
  EXPECT_EQ(documentNetCents({{999, 15}, {900, 0}}), 1769);
}

// The 999 ms are cut, not rounded up to :10, and a time in another zone is turned into UTC first.
TEST(OfflineStamping, TimeIsUtcWholeSeconds) {
  const QDateTime t(QDate(2024, 3, 5), QTime(7, 8, 9, 999), QTimeZone::utc());
  EXPECT_EQ(zatcaTime(t), "2024-03-05T07:08:09Z");
  const QDateTime riyadh(QDate(2024, 3, 5), QTime(10, 8, 9), QTimeZone("Asia/Riyadh"));
  EXPECT_EQ(zatcaTime(riyadh), "2024-03-05T07:08:09Z");
}

TEST(OfflineStamping, QrIsFiveTlvRecords) {
  const QDateTime t(QDate(2024, 3, 5), QTime(7, 8, 9), QTimeZone::utc());
  // A missing VAT number must still give a record, of length 0, so that the later tags keep their
  // places.
  const QByteArray tlv = QByteArray::fromBase64(zatcaQr(QStringLiteral("متجر"), t, std::nullopt, 10, 0).toLatin1());
  QList<QByteArray> values;
  for (int i = 0, tag = 1; i < tlv.size(); ++tag) {
    // An assertion that stops the test: after a wrong tag the following lengths would be read from
    // the wrong bytes.
    ASSERT_EQ(int(tlv[i]), tag);
    const int len = quint8(tlv[i + 1]);
    values << tlv.mid(i + 2, len);
    i += 2 + len;
  }
  ASSERT_EQ(values.size(), 5);
  EXPECT_EQ(QString::fromUtf8(values[0]), QStringLiteral("متجر"));
  EXPECT_TRUE(values[1].isEmpty());
  EXPECT_EQ(values[2], "2024-03-05T07:08:09Z");
  EXPECT_EQ(values[3], "10.00");
  EXPECT_EQ(values[4], "0.00");
}

// The limit counts UTF-8 bytes, not characters: 128 two-byte letters are refused while 255 ASCII
// ones just fit.
TEST(OfflineStamping, AValueOverOneLengthByteIsRefused) {
  const QDateTime t = QDateTime::currentDateTimeUtc();
  const QString name = QString(128, QChar(0x0645));  // 256 bytes in UTF-8
  EXPECT_THROW(zatcaQr(name, t, QStringLiteral("300000000000003"), 1, 0), LocalFailure);
  EXPECT_NO_THROW(zatcaQr(QString(255, u'a'), t, std::nullopt, 1, 0));
}

// A new StoreContext counts as VAT-registered, so setting the environment alone is enough to turn
// stamping on.
TEST(OfflineStamping, OnlyARegisteredStoreWithAnEnvironmentStamps) {
  StoreContext s;
  EXPECT_FALSE(zatcaStampingRequired(s));
  s.zatcaEnv = QStringLiteral("simulation");
  EXPECT_TRUE(zatcaStampingRequired(s));
  s.vatRegistered = false;
  EXPECT_FALSE(zatcaStampingRequired(s));
}
