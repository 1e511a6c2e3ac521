#pragma once

// The answers of a tax authority that onboards every unit with a valid one-time code: a
// compliance credential and a production credential whose certificates the development
// authority issues for the key of the unit's certificate request, and a pass for every
// compliance check. A code of six zeros, or one that is not six ASCII digits, is refused the way
// the authority refuses an expired code.

#include "api_standin.h"

#include <dm/devbackend/dev_ca.h>

#include <mutex>
#include <string>

namespace dm::einv::test {

class HappyAuthority {
public:
  explicit HappyAuthority(devbackend::DevCa& ca) : ca_(ca) {}
  ScriptedReply answer(const RecordedRequest& request, int index);

private:
  devbackend::DevCa& ca_;
  std::mutex mutex_;
  std::string csrPem_;  // the request of the unit being onboarded
};

}  // namespace dm::einv::test
