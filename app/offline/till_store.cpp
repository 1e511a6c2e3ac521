#include "offline/till_store.h"

#include "data/json_read.h"

#include <cmath>

namespace dm {

Till Till::fromJson(const Json& j) {
  Till t;
  t.id = field::reqText(j, "id");
  t.code = field::reqText(j, "code");
  t.branchId = field::reqText(j, "branch_id");
  const Json& last = field::at(j, "last_number");
  if (!last.is_null()) {
    if (!last.is_number()) throw TypeError("field \"last_number\": expected a number");
    t.lastNumber = last.is_number_integer() ? last.get<long long>() : (long long)std::trunc(last.get<double>());
  }
  return t;
}

Json Till::toJson() const {
  return Json{{"id", str(id)}, {"code", str(code)}, {"branch_id", str(branchId)}, {"last_number", lastNumber}};
}

}  // namespace dm
