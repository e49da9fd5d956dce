#include "shell/webview2/single_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace ombrevo::shell::webview2 {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace {

// A copy that owns `folder` on a thread of its own (a mutex belongs to a thread), with or
// without a window that answers the hand-over.
class RunningCopy {
 public:
  RunningCopy(fs::path folder, bool with_window) {
    thread_ = std::thread([this, folder, with_window] {
      DataFolderClaim claim = claim_data_folder(folder, 0ms);
      first_ = claim.claim() == Claim::kFirst;
      HWND window = nullptr;
      if (with_window) {
        WNDCLASSW type{};
        type.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM w, LPARAM l) -> LRESULT {
          if (message == kHandOverMessage) {
            ++handovers_;
            return kHandOverAnswer;
          }
          return DefWindowProcW(hwnd, message, w, l);
        };
        type.lpszClassName = claim.window_class().c_str();
        RegisterClassW(&type);
        window = CreateWindowW(claim.window_class().c_str(), L"", 0, 0, 0, 0, 0, nullptr, nullptr,
                               nullptr, nullptr);
      }
      ready_ = true;
      MSG message;
      while (!stop_) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        Sleep(5);
      }
      if (window != nullptr) DestroyWindow(window);
      if (with_window) UnregisterClassW(claim.window_class().c_str(), GetModuleHandleW(nullptr));
      // Returning without the claim's destructor would abandon the mutex; `leave` does both.
      if (abandon_) {
        new (&abandoned_) DataFolderClaim(std::move(claim));
      }
    });
    while (!ready_) Sleep(1);
  }
  ~RunningCopy() { end(false); }

  // Ends the copy; `abandon` keeps its mutex unreleased, as a killed process would.
  void end(bool abandon) {
    if (!thread_.joinable()) return;
    abandon_ = abandon;
    stop_ = true;
    thread_.join();
  }
  bool first() const { return first_; }
  static int handovers() { return handovers_; }

 private:
  std::thread thread_;
  std::atomic<bool> ready_{false}, stop_{false}, abandon_{false}, first_{false};
  union {
    DataFolderClaim abandoned_;  // never destroyed: the mutex stays owned by an ended thread
  };
  static inline std::atomic<int> handovers_{0};
};

fs::path folder_for_test() {
  return fs::temp_directory_path() /
         ("ombrevo-one-copy-" +
          std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
}

TEST(ClaimDataFolder, SecondCopyHandsOverToTheRunningOnesWindow) {
  RunningCopy owner(folder_for_test(), true);
  ASSERT_TRUE(owner.first());
  int before = RunningCopy::handovers();
  DataFolderClaim second = claim_data_folder(folder_for_test());
  EXPECT_EQ(second.claim(), Claim::kHandedOver);
  EXPECT_EQ(RunningCopy::handovers(), before + 1);
  // Another spelling of the same folder is the same folder.
  DataFolderClaim third = claim_data_folder(folder_for_test() / "." / "");
  EXPECT_EQ(third.claim(), Claim::kHandedOver);
  // Another folder has no owner yet.
  EXPECT_EQ(claim_data_folder(folder_for_test() / "other").claim(), Claim::kFirst);
}

TEST(ClaimDataFolder, OwnerWithoutAnAnswerIsPassedOverAfterThePatience) {
  RunningCopy owner(folder_for_test(), false);
  auto started = std::chrono::steady_clock::now();
  DataFolderClaim second = claim_data_folder(folder_for_test(), 300ms);
  EXPECT_EQ(second.claim(), Claim::kPassedOver);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
}

TEST(ClaimDataFolder, OwnershipComesFreeWhenTheOwnerEndsEvenWithoutLettingGo) {
  for (bool abandon : {false, true}) {
    RunningCopy owner(folder_for_test(), false);
    owner.end(abandon);
    EXPECT_EQ(claim_data_folder(folder_for_test(), 0ms).claim(), Claim::kFirst) << abandon;
  }
  EXPECT_EQ(claim_data_folder({}).claim(), Claim::kFirst);
}

}  // namespace
}  // namespace ombrevo::shell::webview2
