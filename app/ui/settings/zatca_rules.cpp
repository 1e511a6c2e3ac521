/*
 * Holds the console's decisions apart from its widgets: functions that read the server's JSON and
 * give back plain values, with the current time passed in where it matters. Small readers turn
 * missing or mistyped members into zero or an empty optional, and the rest build on them, so an
 * incomplete reply gives a cautious answer instead of an exception. On top of these sit the choice
 * of a branch's units, the test whether this till is registered, the certificate and incident
 * texts, and the building of the XML archive. The functions share no state and can be called in
 * any order.
 */
#include "ui/settings/zatca_rules.h"

#include "archive.h"
#include "core/format.h"
#include "data/json_read.h"
#include "offline/zip_export.h"
#include "ui/widgets/bidi.h"

#include <cmath>
#include <set>

namespace dm {

// A fraction is cut towards zero, so 3.9 gives 3 and -3.9 gives -3. Anything that is not a JSON
// number gives 0, including digits sent as text such as "12".
long long wholeNumber(const Json& v) {
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number()) return (long long)std::trunc(v.get<double>());
  return 0;
}

// Tells "absent or not text" from "empty text": the first gives no value, the second an empty
// string. Callers that treat both alike add value_or.
std::optional<QString> textMember(const Json& obj, const char* key) {
  const Json& v = field::at(obj, key);
  if (!v.is_string()) return std::nullopt;
  return qstr(v.get<std::string>());
}

// Tries the form with milliseconds first, then the one without. Text that carries no offset is
// taken by Qt as local time.
std::optional<QDateTime> timestamp(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  const QString text = qstr(v.get<std::string>());
  QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!t.isValid()) t = QDateTime::fromString(text, Qt::ISODate);
  if (!t.isValid()) return std::nullopt;
  return t;
}

// A worker never seen, or with an unreadable time, counts as not alive.
bool workerAlive(const Json& status, const QDateTime& now) {
  const std::optional<QDateTime> seen = timestamp(field::at(status, "worker_seen_at"));
  if (!seen) return false;
  const bool onDemand = field::boolean(status, "worker_on_demand");
  const qint64 age = seen->toUTC().msecsTo(now.toUTC());
  // The limit is 14400 s (4 hours) for an on-demand worker and 120 s otherwise, and the age must
  // be below it: last seen 119 s ago is alive, 120 s ago is not.
  return age < (onDemand ? 14400LL : 120LL) * 1000;
}

// Looks at cloud and device units of all environments. An active unit whose renewal is requested
// or working counts as busy too, so checking "status" alone would miss renewals.
bool anyUnitBusy(const Json& status) {
  for (const Json& branch : field::list(field::at(status, "branches")))
    for (const Json& unit : field::list(field::at(branch, "units"))) {
      const QString s = textMember(unit, "status").value_or(QString());
      const QString r = textMember(unit, "renew_status").value_or(QString());
      if (s == u"onboarding" || s == u"working" || r == u"requested" || r == u"working") return true;
    }
  return false;
}

// Units without a "kind" count as cloud units, since only "device" is excluded. A unit of the
// current environment wins; otherwise the first cloud unit is returned, whatever its environment.
// With production chosen and only a sandbox unit present, the sandbox unit comes back, so callers
// must not assume the environments match.
std::optional<Json> cloudUnitOf(const Json& branch, const std::optional<QString>& environment) {
  std::vector<Json> cloud;
  for (const Json& unit : field::list(field::at(branch, "units")))
    if (textMember(unit, "kind") != QStringLiteral("device")) cloud.push_back(unit);
  for (const Json& unit : cloud)
    if (environment && textMember(unit, "environment") == environment) return unit;
  if (cloud.empty()) return std::nullopt;
  return cloud.front();
}

// Stricter than cloudUnitOf: there is no fallback, so without an environment, or without active
// units in it, the list is empty.
std::vector<Json> deviceUnitsOf(const Json& branch, const std::optional<QString>& environment) {
  std::vector<Json> out;
  for (const Json& unit : field::list(field::at(branch, "units")))
    if (textMember(unit, "kind") == QStringLiteral("device") && environment && textMember(unit, "environment") == environment &&
        textMember(unit, "status") == QStringLiteral("active"))
      out.push_back(unit);
  return out;
}

// The record on the device is not enough by itself; the server's list must contain the same id.
// Pass the list from deviceUnitsOf, because the status is not checked again here.
bool thisTillReady(const std::optional<DeviceUnit>& saved, const std::optional<QString>& environment,
                   const std::vector<Json>& deviceUnits) {
  if (!saved || !environment || saved->environment != *environment) return false;
  for (const Json& unit : deviceUnits)
    if (textMember(unit, "id") == saved->unitId) return true;
  return false;
}

// Gives the branch only when this till still has to be registered there. No environment, an
// unknown branch, open problems in its details or a unit that is already ready all give nothing.
std::optional<Json> branchForThisTill(const Json& status, const QString& branchId, const std::optional<DeviceUnit>& saved) {
  const std::optional<QString> environment = textMember(status, "environment");
  if (!environment || environment->isEmpty()) return std::nullopt;
  for (const Json& branch : field::list(field::at(status, "branches"))) {
    if (textMember(branch, "branch_id") != branchId) continue;
    const Json& problems = field::at(branch, "problems");
    if (problems.is_array() && !problems.empty()) return std::nullopt;
    if (thisTillReady(saved, environment, deviceUnitsOf(branch, environment))) return std::nullopt;
    return branch;
  }
  return std::nullopt;
}

DocCounters docCounters(const Json& documents) {
  DocCounters c;
  c.reported = wholeNumber(field::at(documents, "reported"));
  c.pending = wholeNumber(field::at(documents, "pending"));
  c.overdue = wholeNumber(field::at(documents, "overdue"));
  c.warnings = wholeNumber(field::at(documents, "warnings"));
  // Failed documents are counted with the rejected ones: 2 rejected and 1 failed show as 3.
  c.rejected = wholeNumber(field::at(documents, "rejected")) + wholeNumber(field::at(documents, "failed"));
  return c;
}

// Writes one "code: message" line per entry, errors before warnings. An empty group is left out,
// so it leaves no blank line.
QString problemMessages(const Json& problem) {
  const auto block = [&](const char* key) {
    QStringList lines;
    for (const Json& m : field::list(field::at(problem, key)))
      lines << textMember(m, "code").value_or(QString()) + QStringLiteral(": ") + textMember(m, "message").value_or(QString());
    return lines.join(u'\n');
  };
  QStringList blocks;
  for (const QString& b : {block("errors"), block("warnings")})
    if (!b.isEmpty()) blocks << b;
  return blocks.join(u'\n');
}

std::optional<CertificateFacts> certificateFacts(const Json& unit, const QDateTime& now) {
  const std::optional<QDateTime> end = timestamp(field::at(unit, "cert_not_after"));
  if (!end) return std::nullopt;
  CertificateFacts f;
  f.until = end->toLocalTime();
  f.expired = *end < now;
  if (!f.expired) {
    // Whole days, rounded down: 36 hours left give 1, and less than a day gives 0. The count is
    // set only below 30, so with exactly 30 days left it stays unset, and it stays unset for an
    // expired certificate.
    const long long days = now.toUTC().secsTo(end->toUTC()) / 86400;
    if (days < 30) f.daysLeft = days;
  }
  const QString renew = textMember(unit, "renew_status").value_or(QString());
  f.renewing = renew == u"requested" || renew == u"working";
  f.renewFailed = renew == u"failed";
  return f;
}

// Composes the Arabic notice line by line; any stage other than "close" gives the outage notice.
// With forDisplay, numbers and codes are wrapped to read from left to right on screen; without it
// the text carries no such wrapping.
QString incidentText(const Json& draft, const QString& stage, const QDateTime& started, const QString& causeLabel,
                     const QString& description, const QDateTime& now, bool forDisplay) {
  const bool closing = stage == u"close";
  const auto ltr = [forDisplay](const QString& s) { return forDisplay && !s.isEmpty() ? ltrRun(s) : s; };
  const Json seller = field::map(field::at(draft, "seller"));
  QStringList lines;
  lines << (closing ? QStringLiteral("إشعار انتهاء عطل في الفوترة الإلكترونية") : QStringLiteral("إشعار عطل في الفوترة الإلكترونية"));
  lines << QStringLiteral("المنشأة: ") + textMember(seller, "name").value_or(QString());
  lines << QStringLiteral("الرقم الضريبي: ") + ltr(textMember(seller, "vat_number").value_or(QString()));
  lines << QStringLiteral("السجل التجاري: ") + ltr(textMember(seller, "cr_number").value_or(QString()));
  lines << QStringLiteral("وحدات الفوترة المتأثرة:");
  for (const Json& u : field::list(field::at(draft, "units"))) {
    QString line = QStringLiteral("- ") + textMember(u, "branch").value_or(QString()) + QStringLiteral(" (") +
                   ltr(textMember(u, "branch_code").value_or(QString())) + QStringLiteral(")");
    if (textMember(u, "kind") == QStringLiteral("device"))
      line += QStringLiteral(" · كاشير ") + ltr(textMember(u, "device_code").value_or(QString()));
    line += QStringLiteral(" · ") + ltr(textMember(u, "common_name").value_or(QString())) + QStringLiteral(" · ") +
            ltr(textMember(u, "serial_number").value_or(QString()));
    lines << line;
  }
  lines << QStringLiteral("بداية العطل: ") + ltr(fmtDateTime(started, true));
  lines << QStringLiteral("سبب العطل: ") + causeLabel;
  if (!description.trimmed().isEmpty()) lines << QStringLiteral("الوصف: ") + description.trimmed();
  const Json documents = field::map(field::at(draft, "documents"));
  const long long n = wholeNumber(field::at(documents, "count"));
  // The first and last invoice are named only when documents are affected; with a count of 0 a
  // sentence saying there are none takes their place.
  if (n != 0)
    lines << QStringLiteral("المستندات المتأثرة: ") + QString::number(n) + QStringLiteral(" مستند، من ") +
                 ltr(textMember(documents, "first_invoice").value_or(QString())) + QStringLiteral(" إلى ") +
                 ltr(textMember(documents, "last_invoice").value_or(QString()));
  else
    lines << QStringLiteral("المستندات المتأثرة: لا يوجد مستند متأخر حتى الآن");
  if (closing) {
    lines << QStringLiteral("انتهاء العطل: ") + ltr(fmtDateTime(now, true));
    lines << QStringLiteral("سنُصدر المستندات المتأخرة ونرسلها للهيئة فورًا بتاريخ معاملاتها.");
  } else {
    lines << QStringLiteral("نواصل البيع ونحتفظ بالمستندات، ونرسلها للهيئة فور عودة الخدمة.");
  }
  return QString(lines.join(u'\n') + u'\n').trimmed();
}

// Compares the distance between the dates: from 1 January 2024, 4 February 2025 is 400 days away
// and allowed, the next day is not.
bool archiveRangeAllowed(const QDate& first, const QDate& last) { return first.daysTo(last) <= 400; }

namespace {

// A value of the index as text: absent gives nothing, a flag true or false, a number its digits.
QString cell(const Json& row, const char* key) {
  // Null is tested first, because dumping it would write the word "null" into the index.
  const Json& v = field::at(row, key);
  if (v.is_null()) return {};
  if (v.is_string()) return qstr(v.get<std::string>());
  if (v.is_boolean()) return v.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
  if (v.is_number_integer()) return QString::number(v.get<long long>());
  if (v.is_number()) return qstr(v.dump());
  return qstr(v.dump());
}

// A file name made of a number from the server: it never leaves the archive's folder.
QString safeStem(const QString& text) {
  // Keeps ASCII letters, digits, "-" and "_" and turns each other character into "-", so "A/7.1"
  // becomes "A-7-1". Empty text gives "invoice", so a name is never blank.
  QString out;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    const bool keep = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '-' || u == '_';
    out += keep ? c : QChar(u'-');
  }
  return out.isEmpty() ? QStringLiteral("invoice") : out;
}

}  // namespace

// Puts each document's XML into a zip together with an index of them. Rows without XML are skipped
// in both, so the index lists exactly the files that are there.
QByteArray buildZatcaArchive(const std::vector<Json>& rows) {
  ZipBuilder zip;
  CsvText csv({QStringLiteral("file"), QStringLiteral("invoice_no"), QStringLiteral("kind"), QStringLiteral("invoice_type"),
               QStringLiteral("issued_at"), QStringLiteral("branch"), QStringLiteral("status"), QStringLiteral("cleared"),
               QStringLiteral("icv"), QStringLiteral("uuid"), QStringLiteral("invoice_hash")});
  std::set<QString> taken;
  for (const Json& row : rows) {
    const QString xml = textMember(row, "xml").value_or(QString());
    if (xml.isEmpty()) continue;
    QString name = einv::archiveNameFromXml(xml).value_or(safeStem(cell(row, "invoice_no")) + QStringLiteral(".xml"));
    // If "7.xml" is taken and the counter is 12, the next file is "7_12.xml", and after that
    // "7_12_2.xml". The last four characters removed are the ".xml" ending. Without this, files of
    // the same name would overwrite each other on unpacking.
    if (taken.count(name)) {
      // The counter first, then a number of its own until the name is free.
      const QString stem = name.chopped(4);
      const QString icv = safeStem(cell(row, "icv"));
      name = stem + u'_' + icv + QStringLiteral(".xml");
      for (int n = 2; taken.count(name); ++n) name = stem + u'_' + icv + u'_' + QString::number(n) + QStringLiteral(".xml");
    }
    taken.insert(name);
    zip.add(name, xml.toUtf8());
    // The cells must keep the order of the headings given to CsvText above. The first is the final
    // name, after any renaming, so each row points to its file.
    csv.row({name, cell(row, "invoice_no"), cell(row, "kind"), cell(row, "invoice_type"), cell(row, "issued_at"),
             cell(row, "branch_code"), cell(row, "status"), cell(row, "cleared"), cell(row, "icv"), cell(row, "uuid"),
             cell(row, "invoice_hash")});
  }
  // Added after the loop, when every row has been written.
  zip.add(QStringLiteral("index.csv"), csv.bytes());
  return zip.finish();
}

}  // namespace dm
