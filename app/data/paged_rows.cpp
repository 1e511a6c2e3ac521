#include "data/paged_rows.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace dm::detail {

void giveBackFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

Json pageRows(const QByteArray& text) {
  // A page is well under a megabyte; a stored list read back is one page of tens of megabytes,
  // read on several threads.
  constexpr qsizetype kLong = 4 * 1024 * 1024;
  const std::string_view view(text.constData(), size_t(text.size()));
  Json rows = text.size() >= kLong ? parseLongJson(view) : parseJson(view);
  if (rows.is_null()) return Json::array();
  if (!rows.is_array()) throw TypeError("a page of rows is not a list");
  return rows;
}

}  // namespace dm::detail
