// One store's detail without a window: what the e-invoicing card shows and in which colour, the
// order of its closing notice, and the header's subtitle.
#include "ui/platform/tenant_detail_state.h"

#include <gtest/gtest.h>

namespace dm {
namespace {

// Handed to zatcaCard() as the present, so a certificate's distance is the offset a case adds and
// not the date of the run.
const QDateTime kNow(QDate(2026, 6, 1), QTime(12, 0), Qt::LocalTime);
constexpr qint64 kDay = 86'400'000, kHour = 3'600'000;
using detail::ZatcaNote;

// An active store with no certificate date and none of the bad counts set, so a case shows only
// the effect of what it adds. Stores made here share the id "s", which the lookup test relies on.
AdminTenant withUnits(long long units, long long queue = 0) {
  AdminTenant t;
  t.id = t.name = QStringLiteral("s");
  t.status = QStringLiteral("active");
  t.zatcaUnits = units;
  t.zatcaQueue = queue;
  return t;
}

// The order under test: a store with no unit registered or failed gets None whatever else is
// wrong; then a certificate under 30 days or expired; then Look for the other problems; then Ok.
// The tone is judged apart from the note, so None can still be red.
TEST(TenantDetail, CardPrecedence) {
  struct Case {
    const char* what;
    AdminTenant store;
    bool unregistered;
    ZatcaNote note;
    Tone tone;
  };
  AdminTenant noUnitsButIncident = withUnits(0);
  noUnitsButIncident.zatcaIncidents = 2;
  // A close certificate and open incidents together, either of which would choose another note if
  // a unit were registered.
  noUnitsButIncident.zatcaCertExpires = kNow.addMSecs(5 * kDay);
  AdminTenant noUnitsCert = withUnits(0);
  noUnitsCert.zatcaCertExpires = kNow.addMSecs(300 * kDay);
  AdminTenant expired = withUnits(1);
  expired.zatcaCertExpires = kNow.addMSecs(-kDay);
  AdminTenant soonAndOverdue = withUnits(1);
  // One hour short of 30 days, so the certificate notice applies and has to win over the overdue
  // invoices set next.
  soonAndOverdue.zatcaCertExpires = kNow.addMSecs(29 * kDay + 23 * kHour);
  soonAndOverdue.zatcaOverdue = 3;
  AdminTenant thirty = withUnits(1);
  thirty.zatcaCertExpires = kNow.addMSecs(30 * kDay);
  AdminTenant overdue = withUnits(1);
  overdue.zatcaOverdue = 1;
  AdminTenant failedOnly = withUnits(0);
  // No registered unit, yet the failed attempt is enough to leave the unregistered state and show
  // the rows.
  failedOnly.zatcaUnitsFailed = 1;
  const Case cases[] = {
      {"nothing registered: only zh_none, red when it still needs a look", noUnitsButIncident, true, ZatcaNote::None,
       Tone::Bad},
      {"nothing registered, far certificate: grey", noUnitsCert, true, ZatcaNote::None, Tone::Neutral},
      {"expired yesterday: certificate notice, red", expired, false, ZatcaNote::CertSoon, Tone::Bad},
      {"29 days 23 hours beats an overdue queue", soonAndOverdue, false, ZatcaNote::CertSoon, Tone::Bad},
      {"30 days away gives no notice of its own", thirty, false, ZatcaNote::Ok, Tone::Good},
      {"overdue: zh_look", overdue, false, ZatcaNote::Look, Tone::Bad},
      {"a failed registration alone shows the rows", failedOnly, false, ZatcaNote::Look, Tone::Bad},
      {"two units, a queue of five, nothing bad", withUnits(2, 5), false, ZatcaNote::Ok, Tone::Good},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const detail::ZatcaCardView v = detail::zatcaCard(c.store, kNow, L10n(false));
    EXPECT_EQ(v.unregistered, c.unregistered);
    EXPECT_EQ(v.note, c.note);
    EXPECT_EQ(v.tone, c.tone);
    // Rows are left out exactly when the store is unregistered.
    EXPECT_EQ(v.rows.empty(), c.unregistered);
    if (c.unregistered) {
      // Both unregistered cases do carry an expiry date, so this proves the line is held back and
      // not merely absent.
      EXPECT_FALSE(v.certLine);
    }
  }
}

TEST(TenantDetail, RowsMarkOnlyBadCountsRed) {
  AdminTenant s = withUnits(2, 5);
  // Zero counts are listed too and the order is fixed, which lets the checks below pick rows by
  // index. A queue of 5 is ordinary waiting and stays unmarked.
  EXPECT_EQ(detail::zatcaCard(s, kNow, L10n(false)).rows, (std::vector<detail::ZatcaRow>{{"zh_units", 2, false},
                                                                                         {"zh_units_failed", 0, false},
                                                                                         {"zh_queue", 5, false},
                                                                                         {"zh_overdue", 0, false},
                                                                                         {"zh_problems", 0, false},
                                                                                         {"zh_incidents", 0, false}}));
  s.zatcaProblems = 4;
  s.zatcaCertExpires = QDateTime(QDate(2027, 1, 5), QTime(10, 0), Qt::LocalTime);
  const detail::ZatcaCardView v = detail::zatcaCard(s, kNow, L10n(false));
  // Row 4 is zh_problems, now 4; row 2 is the queue, still 5 and still not red.
  EXPECT_TRUE(v.rows[4].red);
  EXPECT_FALSE(v.rows[2].red);
  EXPECT_EQ(v.certLine, "Nearest certificate expiry: Jan 5, 2027");
  // Dereferenced without a check: the store has units and an expiry date, so the line is present.
  const QString ar = *detail::zatcaCard(s, kNow, L10n(true)).certLine;
  EXPECT_TRUE(ar.contains(QString::fromUtf16(u"يناير"))) << ar.toStdString();
}

TEST(TenantDetail, SubtitleIsolatesTheOwnerEmail) {
  AdminTenant s = withUnits(0);
  s.membersCount = 3;
  s.branchesCount = 2;
  // With no owner email the owner part goes together with its separator, so the line does not
  // begin with a dot.
  EXPECT_EQ(detail::tenantSubtitle(s, L10n(false)), QString::fromUtf16(u"Staff: 3   \u00B7   Branches: 2"));
  s.ownerEmail = QStringLiteral("owner@demo.test");
  // U+2066 and U+2069 isolate the address as left-to-right text. Without them a right-to-left line
  // could reorder it with the punctuation around it; the English line carries them as well.
  EXPECT_EQ(detail::tenantSubtitle(s, L10n(false)),
            QString::fromUtf16(u"Owner: \u2066owner@demo.test\u2069   \u00B7   Staff: 3   \u00B7   Branches: 2"));
  EXPECT_TRUE(
      detail::tenantSubtitle(s, L10n(true)).startsWith(QString::fromUtf16(u"المالك: \u2066owner@demo.test\u2069")));
}

TEST(TenantDetail, FindsTheFirstStoreWithTheIdentifier) {
  std::vector<AdminTenant> list{withUnits(1), withUnits(2)};
  list[1].id = QStringLiteral("b");
  // Compared by address: the result points into the caller's list, so it is valid only while that
  // list is alive and unchanged.
  EXPECT_EQ(detail::findTenant(list, QStringLiteral("b")), &list[1]);
  EXPECT_EQ(detail::findTenant(list, QStringLiteral("s")), &list[0]);
  EXPECT_EQ(detail::findTenant(list, QStringLiteral("zz")), nullptr);
}

}  // namespace
}  // namespace dm
