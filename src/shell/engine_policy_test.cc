#include "shell/engine_policy.h"

#include <gtest/gtest.h>

namespace ombrevo::shell {
namespace {

TEST(EnginePolicy, CaptureForThePageOriginOnly) {
  struct Case {
    bool from_page;
    PermissionKind kind;
    bool allowed;
  };
  const Case cases[] = {
      {true, PermissionKind::kCamera, true},       {true, PermissionKind::kMicrophone, true},
      {true, PermissionKind::kOther, false},       {false, PermissionKind::kCamera, false},
      {false, PermissionKind::kMicrophone, false}, {false, PermissionKind::kOther, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(allow_permission(c.from_page, c.kind), c.allowed)
        << c.from_page << " " << static_cast<int>(c.kind);
  }
}

}  // namespace
}  // namespace ombrevo::shell
