#pragma once

// Mixed Arabic and Latin text on screen. Qt gives a line the direction of its first strong
// letter, so "محمد · Store owner" reads right to left in an English screen, aligned right and in
// reverse order. Names, e-mail addresses and other texts of either direction are isolated
// inside the sentences that carry them, and lines are given the screen's direction.
// Marks are added at display time only: stored, sent and compared texts stay as written.

#include <QString>

namespace dm {

// A run of either direction that neither takes nor gives order to the text around it
// (FSI ... PDI): `isolated("محمد") + " · Store owner"` reads name first in both languages.
inline QString isolated(const QString& s) { return QChar(0x2068) + s + QChar(0x2069); }
// A run that always reads left to right (LRI ... PDI): numbers, codes, e-mail addresses.
inline QString ltrRun(const QString& s) { return QChar(0x2066) + s + QChar(0x2069); }
// `text` as a line of direction `dir`, whatever its first letter (a leading RLM or LRM).
inline QString inDirection(const QString& text, Qt::LayoutDirection dir) {
  return QChar(dir == Qt::RightToLeft ? 0x200F : 0x200E) + text;
}
// The arrow from one thing to the next in the reading order of a line of direction `dir`: "→"
// left to right, "←" right to left (the text layout does not turn arrows round).
inline QString readingArrow(Qt::LayoutDirection dir) {
  return dir == Qt::RightToLeft ? QStringLiteral("←") : QStringLiteral("→");
}
// "from → to" read in the order of a line of direction `dir` (a transfer's branches, a value
// before and after), each side isolated so that neither turns the other round.
inline QString fromTo(const QString& from, const QString& to, Qt::LayoutDirection dir) {
  return isolated(from) + u' ' + readingArrow(dir) + u' ' + isolated(to);
}

}  // namespace dm
