#include "ui/widgets/permission_groups.h"

#include <QLocale>

#include <cmath>

namespace dm {

QString fmtNum(double value) {
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9e15)
    return QString::number(qint64(value));
  return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

}  // namespace dm
