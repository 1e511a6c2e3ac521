#pragma once

// Plex Sans Arabic from the build's font folder, the styles the tests lay out with, and a
// document finished into an independent reader.

#include "dm/docs/pdf_document.h"
#include "dm/test/pdf_tools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFontDatabase>

namespace dm::docs::test {

inline QFont plex(int weight = 400) {
  static const bool loaded = [] {
    const QDir dir(qEnvironmentVariable("DUNMORA_FONTS"));
    for (const char* cut : {"Regular", "Medium", "Bold"})
      QFontDatabase::addApplicationFont(dir.absoluteFilePath(QStringLiteral("IBMPlexSansArabic-%1.ttf").arg(QLatin1String(cut))));
    return true;
  }();
  (void)loaded;
  QFont f(QStringLiteral("IBM Plex Sans Arabic"));
  f.setWeight(QFont::Weight(weight));
  return f;
}

inline TextStyle plain(double size = 9) {
  TextStyle s;
  s.font = plex();
  s.size = size;
  return s;
}

}  // namespace dm::docs::test
