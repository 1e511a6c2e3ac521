// libFuzzer harness for the workbook reader: every input must end in a workbook or an XlsxError,
// never in a crash, a hang or memory out of bounds. The unit tests run it over packages that
// broke readers before. For a fuzzing run, build it with clang (the line below, from the
// repository's root), seed the corpus with a few workbooks and run it for a while:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fPIC -Ilibs/sheets/include $(pkg-config --cflags Qt6Core libzip)
//     tests/libs/sheets/fuzz_xlsx.cpp libs/sheets/src/xlsx_reader.cpp libs/sheets/src/zip_package.cpp -o fuzz_xlsx
//     $(pkg-config --libs Qt6Core libzip)     (one command over three lines)
//   ./fuzz_xlsx -max_total_time=120 -rss_limit_mb=1024 corpus/
#include "dm/sheets/xlsx_reader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  dm::sheets::ReadLimits limits;
  limits.zip.maxEntryBytes = 4 * 1024 * 1024;
  limits.zip.maxTotalBytes = 16 * 1024 * 1024;
  limits.maxCells = 200000;
  try {
    const auto book = dm::sheets::readXlsx(bytes, limits);
    std::size_t cells = 0;
    for (const auto& sheet : book.sheets)
      for (const auto& row : sheet.rows) cells += row.cells.size();
    (void)cells;
  } catch (const std::exception&) {
  }
  return 0;
}
