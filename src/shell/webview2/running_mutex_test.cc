#include "shell/webview2/running_mutex.h"

#include <gtest/gtest.h>

namespace ombrevo::shell::webview2 {
namespace {

// What the installer does: open the user's mutex by its name.
bool installer_sees_a_running_copy() {
  HANDLE found = OpenMutexW(SYNCHRONIZE, FALSE, running_mutex_name(current_user_sid()).c_str());
  if (found == nullptr) return false;
  CloseHandle(found);
  return true;
}

TEST(RunningMutex, NamedWithTheUsersSidAndSeenOnlyWhileHeld) {
  std::wstring sid = current_user_sid();
  ASSERT_EQ(sid.rfind(L"S-1-", 0), 0u);
  EXPECT_EQ(running_mutex_name(sid), L"Local\\com.ombrevo.desktop.running-" + sid);
  EXPECT_FALSE(installer_sees_a_running_copy());
  {
    RunningMutex running = hold_running_mutex();
    EXPECT_TRUE(running.held());
    EXPECT_TRUE(installer_sees_a_running_copy());
    // A second copy on other data holds it as well; the first one's end leaves it held.
    RunningMutex second = hold_running_mutex();
    EXPECT_TRUE(second.held());
  }
  EXPECT_FALSE(installer_sees_a_running_copy());
}

}  // namespace
}  // namespace ombrevo::shell::webview2
