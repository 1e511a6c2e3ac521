#pragma once

// The one way amounts, dates and times are shown, typed amounts are read, client identifiers
// of retried writes are made and phone numbers become WhatsApp digits.

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

namespace dm {

// Two decimals, halves away from zero: the rounding applied to money at every step. It rounds
// the decimal the amount stands for (the double correctly rounded to 15 significant digits), not
// the binary value: 0.285 gives 0.29 and 1.005 gives 1.01, as the backend's exact numerics do.
double round2(double value);
// The same rounding as whole cents (halalas). Not finite or beyond ±9e15 cents gives nothing.
std::optional<long long> centsOf(double value);
// Differences of 0.004 or less are no difference.
bool sameAmount(double a, double b);

// The 24-hour default of fmtTime; the application root sets it from the store's setting.
bool use24h();
void setUse24h(bool on);

// 1234.5 -> "1,234.50"; -0.5 -> "-0.50". Latin digits, grouping commas, two decimals.
QString n2(double value);
// A typed amount: Arabic-Indic digits and the Arabic decimal separator accepted, commas
// ignored. Anything that is not a plain decimal number gives nothing.
std::optional<double> parseAmount(const QString& text);
// At least two digits.
QString two(int n);
// Year-month-day from the value's own calendar fields.
QString fmtDate(const QDateTime& d);
QString fmtDate(const QDate& d);
// Time of day, 24-hour or 12-hour ("9:30 م", "9:30 PM"). The 12-hour mark is Arabic when `ar`,
// by default in the language of the screens: an Arabic word has no place in an English screen.
QString fmtTime(const QDateTime& d, std::optional<bool> ar = std::nullopt, std::optional<bool> h24 = std::nullopt);
// Date, blank, time, the mark as fmtTime's: "2025-03-07 9:30 PM".
QString fmtDateTime(const QDateTime& d, std::optional<bool> ar = std::nullopt);
// The same two for a line on screen: one run in the direction of its mark's language, isolated
// from the text around it, so that "9:30 م" keeps its order beside a date, a name or a Latin
// code, in a line of either direction. Display only: stored and sent texts take the plain forms.
QString shownTime(const QDateTime& d);
QString shownDateTime(const QDateTime& d);
// A random version-4 UUID from the secure random source, lower-case.
QString uuidV4();
// International digits for WhatsApp links (Saudi mobile numbers normalised to 966...), or
// nothing for fewer than 9 or more than 15 digits.
std::optional<QString> waPhone(const QString& text);
bool sameDay(const QDateTime& a, const QDateTime& b);

// A chat link: the build's chat-link address, "/" and the phone's digits ("/" alone without a
// phone), and the message as the one query parameter "text", percent-encoded. Callers pass the
// phone already in its international form (waPhone).
QUrl chatLink(const std::optional<QString>& phone, const QString& text);
// The same on a given address (tests).
QUrl chatLink(const QString& address, const std::optional<QString>& phone, const QString& text);

}  // namespace dm
