#include "core/format.h"

#include "core/l10n.h"
#include "dm/build_settings.h"

#include <openssl/rand.h>

#include <QRegularExpression>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <stdexcept>

namespace dm {
namespace {
bool g_use24h = false;

QString latinDigits(QString s) {
  for (QChar& c : s)
    if (c.unicode() >= 0x0660 && c.unicode() <= 0x0669) c = QChar(u'0' + (c.unicode() - 0x0660));
  return s;
}
}  // namespace

std::optional<long long> centsOf(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  // "d.dddddddddddddde±x": the 15 significant digits that the double stands for.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
  const char* e = std::strchr(buf, 'e');
  if (!e) return std::nullopt;
  const int exponent = std::atoi(e + 1);
  std::string digits;
  for (const char* c = buf; c < e; ++c)
    if (*c >= '0' && *c <= '9') digits += *c;
  // digits[i] has the place value 10^(exponent - i); cents keep places down to 10^-2 and the
  // digit at 10^-3 decides the half (the ones after it can only push further away from zero).
  const int centsDigits = exponent + 3;  // how many leading digits are at or above 10^-2
  if (centsDigits > 16) return std::nullopt;
  long long cents = 0;
  for (int i = 0; i < centsDigits; ++i) cents = cents * 10 + (i < int(digits.size()) ? digits[i] - '0' : 0);
  const int next = centsDigits;  // index of the 10^-3 digit
  if (next >= 0 && next < int(digits.size()) && digits[next] >= '5') ++cents;
  return value < 0 ? -cents : cents;
}

double round2(double value) {
  const auto cents = centsOf(value);
  if (!cents) return value;  // NaN, infinities and amounts no shop has pass through unchanged
  return double(*cents) / 100.0;
}
bool sameAmount(double a, double b) { return std::fabs(a - b) <= 0.004 + 1e-9; }

bool use24h() { return g_use24h; }
void setUse24h(bool on) { g_use24h = on; }

QString n2(double value) {
  // Whole cents as an integer keep the digits exact for any amount a shop handles.
  const long long signedCents = centsOf(value).value_or(0);
  const bool negative = signedCents < 0;
  const long long cents = negative ? -signedCents : signedCents;
  const QString whole = QString::number(cents / 100);
  QString grouped;
  for (int i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += u',';
    grouped += whole[i];
  }
  return (negative ? QStringLiteral("-") : QString()) + grouped + u'.' + two(int(cents % 100));
}

std::optional<double> parseAmount(const QString& text) {
  QString s = latinDigits(text.trimmed());
  s.replace(QChar(0x066B), u'.');
  s.remove(u',');
  static const QRegularExpression number(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
  if (!number.match(s).hasMatch()) return std::nullopt;
  bool ok = false;
  const double v = s.toDouble(&ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

QString two(int n) { return QString::number(n).rightJustified(2, u'0'); }

QString fmtDate(const QDate& d) { return QString::number(d.year()) + u'-' + two(d.month()) + u'-' + two(d.day()); }
QString fmtDate(const QDateTime& d) { return fmtDate(d.date()); }

namespace {
bool arabicMarks(std::optional<bool> ar) { return ar.value_or(Language::instance().code() == QLatin1String("ar")); }

// One run in the direction of the screen's language (RLI or LRI ... PDI).
QString asRun(const QString& text) {
  const bool ar = arabicMarks(std::nullopt);
  return QChar(ar ? 0x2067 : 0x2066) + text + QChar(0x2069);
}
}  // namespace

QString fmtTime(const QDateTime& d, std::optional<bool> ar, std::optional<bool> h24) {
  const QTime t = d.time();
  if (h24.value_or(g_use24h)) return two(t.hour()) + u':' + two(t.minute());
  const int h = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
  const bool morning = t.hour() < 12;
  const QString mark = arabicMarks(ar) ? (morning ? QStringLiteral("ص") : QStringLiteral("م"))
                                       : (morning ? QStringLiteral("AM") : QStringLiteral("PM"));
  return QString::number(h) + u':' + two(t.minute()) + u' ' + mark;
}

QString fmtDateTime(const QDateTime& d, std::optional<bool> ar) { return fmtDate(d) + u' ' + fmtTime(d, ar); }

QString shownTime(const QDateTime& d) { return asRun(fmtTime(d)); }
QString shownDateTime(const QDateTime& d) { return asRun(fmtDateTime(d)); }

QString uuidV4() {
  std::array<unsigned char, 16> b{};
  if (RAND_bytes(b.data(), int(b.size())) != 1) throw std::runtime_error("secure random source failed");
  b[6] = (b[6] & 0x0F) | 0x40;
  b[8] = (b[8] & 0x3F) | 0x80;
  static const char* hex = "0123456789abcdef";
  QString out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += u'-';
    out += QLatin1Char(hex[b[i] >> 4]);
    out += QLatin1Char(hex[b[i] & 0x0F]);
  }
  return out;
}

std::optional<QString> waPhone(const QString& text) {
  QString digits;
  for (const QChar c : latinDigits(text))
    if (c >= u'0' && c <= u'9') digits += c;
  if (digits.startsWith(QLatin1String("00"))) digits.remove(0, 2);
  if (digits.size() == 10 && digits.startsWith(QLatin1String("05"))) digits = QStringLiteral("966") + digits.mid(1);
  if (digits.size() == 9 && digits.startsWith(u'5')) digits = QStringLiteral("966") + digits;
  if (digits.startsWith(QLatin1String("9660"))) digits = QStringLiteral("966") + digits.mid(4);
  if (digits.size() < 9 || digits.size() > 15) return std::nullopt;
  return digits;
}

bool sameDay(const QDateTime& a, const QDateTime& b) { return a.date() == b.date(); }

QUrl chatLink(const std::optional<QString>& phone, const QString& text) {
  return chatLink(QString::fromUtf8(build::kChatLinkUrl), phone, text);
}

QUrl chatLink(const QString& address, const std::optional<QString>& phone, const QString& text) {
  // The setting may be written with or without its closing slash; the path always starts with
  // exactly one.
  QString base = address.trimmed();
  while (base.endsWith(u'/')) base.chop(1);
  QByteArray encoded = base.toUtf8() + '/';
  if (phone) encoded += QUrl::toPercentEncoding(*phone);
  encoded += "?text=" + QUrl::toPercentEncoding(text);
  return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

}  // namespace dm
