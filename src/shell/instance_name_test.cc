/*
 * Compares the names of several folder spellings with that of one base folder.
 */
#include "shell/instance_name.h"

#include <gtest/gtest.h>

namespace ombrevo::shell {
namespace {

TEST(InstanceName, OneNamePerDataFolder) {
  const std::string base = instance_name("/home/ada/.local/share/com.ombrevo.desktop");
  // The name is the prefix plus 16 characters, whatever the length of the path.
  EXPECT_EQ(base.size(), std::string("ombrevo-").size() + 16);
  struct Case {
    const char* path;
    bool same;
  };
  // The paths marked different include the base's parent and the base with one character added, so
  // sharing a long beginning must not make two names equal.
  const Case cases[] = {
      {"/home/ada/.local/share/com.ombrevo.desktop/", true},
      {"/home/ada/.local/share/./com.ombrevo.desktop", true},
      {"/home/ada/.local/x/../share/com.ombrevo.desktop", true},
      {"/home/bea/.local/share/com.ombrevo.desktop", false},
      {"/home/ada/.local/share/com.ombrevo.desktop2", false},
      {"/home/ada/.local/share", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(instance_name(c.path) == base, c.same) << c.path;
  }
}

}  // namespace
}  // namespace ombrevo::shell
