#include "shell/webview2/single_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "platform/utf8.h"

namespace ombrevo::shell::webview2 {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace {

// A copy that owns `folder` on a thread of its own, with or without a window that answers the
// hand-over. It lets go of the folder when it ends.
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
    });
    while (!ready_) Sleep(1);
  }
  ~RunningCopy() { end(); }

  void end() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
  }
  bool first() const { return first_; }
  static int handovers() { return handovers_; }

 private:
  std::thread thread_;
  std::atomic<bool> ready_{false}, stop_{false}, first_{false};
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
  // The owner's lock is the folder's lock file, the one every copy (and the Linux build) meets.
  EXPECT_TRUE(fs::exists(folder_for_test() / platform::DataFolderLock::kFileName));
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

TEST(ClaimDataFolder, OwnerThatDoesNotAnswerMeansAlreadyOpenAfterThePatience) {
  // A copy without a window yet, and a bare holder of the lock with no window at all.
  RunningCopy owner(folder_for_test(), false);
  auto held = platform::DataFolderLock::try_acquire(folder_for_test() / "bare");
  ASSERT_TRUE(held && *held);
  for (const fs::path& folder : {folder_for_test(), folder_for_test() / "bare"}) {
    auto started = std::chrono::steady_clock::now();
    DataFolderClaim second = claim_data_folder(folder, 300ms);
    EXPECT_EQ(second.claim(), Claim::kAlreadyOpen) << folder;
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms) << folder;
  }
}

TEST(ClaimDataFolder, FolderComesFreeWhenTheOwnerEnds) {
  {
    RunningCopy owner(folder_for_test(), false);
    owner.end();
    EXPECT_EQ(claim_data_folder(folder_for_test(), 0ms).claim(), Claim::kFirst);
  }
  {
    // Ending while a later copy waits: the later copy takes the folder rather than giving up.
    RunningCopy owner(folder_for_test(), false);
    std::thread ender([&owner] {
      Sleep(200);
      owner.end();
    });
    DataFolderClaim second = claim_data_folder(folder_for_test(), 3s);
    ender.join();
    EXPECT_EQ(second.claim(), Claim::kFirst);
  }
  EXPECT_EQ(claim_data_folder({}).claim(), Claim::kFirst);
}

TEST(ClaimDataFolder, FolderWhoseLockCannotBeHadIsRefused) {
  fs::create_directories(folder_for_test());
  fs::path not_a_folder = folder_for_test() / "file";
  std::ofstream(not_a_folder) << "x";
  EXPECT_EQ(claim_data_folder(not_a_folder, 0ms).claim(), Claim::kRefused);
  // A folder planted as the lock file: refused, never run on without the lock.
  const fs::path planted = folder_for_test() / "planted";
  fs::create_directories(planted / "instance.lock");
  DataFolderClaim claim = claim_data_folder(planted, 0ms);
  EXPECT_EQ(claim.claim(), Claim::kRefused);
  EXPECT_EQ(claim.refusal(), "Ombrevo Desktop cannot use its data folder: " +
                                 platform::path_to_utf8(planted / "instance.lock") +
                                 ": a folder stands in its place");
}

}  // namespace
}  // namespace ombrevo::shell::webview2
