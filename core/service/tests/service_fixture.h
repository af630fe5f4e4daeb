// The service tests' names for the shared harness of testing/service.
#pragma once

#include "testing/service/service_harness.h"

namespace tavik::core::test {

inline constexpr const char* kBase = testing::kServiceBase;
using testing::make_jwt;
using testing::ScriptedAnswer;
using testing::ServiceTest;
using testing::token_reply;
using testing::user_jwt;

}  // namespace tavik::core::test
