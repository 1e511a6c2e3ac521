#pragma once

// This device as a till of a branch: its identifier at the backend, the short code in its
// invoice numbers, its branch and the highest number of its series known to be used.

#include "dm/json.h"

#include <QString>

namespace dm {

struct Till {
  QString id;
  QString code;
  QString branchId;
  long long lastNumber = 0;

  // "id", "code" and "branch_id" must be text; "last_number" a number or null (0).
  static Till fromJson(const Json& j);
  Json toJson() const;
  Till withLast(long long n) const {
    Till t = *this;
    t.lastNumber = n;
    return t;
  }
  bool operator==(const Till&) const = default;
};

}  // namespace dm
