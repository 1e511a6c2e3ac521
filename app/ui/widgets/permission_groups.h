#pragma once

// The shared pieces of the member and role permission editors; here the number form of their
// limits, which the till's price dialog writes too.

#include <QString>

namespace dm {

// A whole value without a decimal point ("10" for 10.0); any other as the shortest decimal text
// that reads back as the same number ("12.5", "0.25"). Latin digits, no grouping.
QString fmtNum(double value);

}  // namespace dm
