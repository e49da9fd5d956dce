#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "platform/data_lock.h"

// One running copy per data folder on Windows: the data folder's lock
// (platform::DataFolderLock, LockFileEx on a file inside the folder) says who owns the folder,
// and a message to the owner's window (found by a class name derived from the folder) hands
// over.
namespace ombrevo::shell::webview2 {

// Sent to the owner's window; the owner shows and focuses it and answers kHandOverAnswer.
inline constexpr UINT kHandOverMessage = WM_APP + 0x24;
inline constexpr LRESULT kHandOverAnswer = 0x4f4d4252;

// The title of the message a copy that finds the folder owned but cannot reach the owner shows
// (its text is shell::kAlreadyOpenMessage).
inline constexpr const wchar_t* kAlreadyOpenTitle = L"Ombrevo Desktop";

enum class Claim {
  kFirst,        // this copy owns the folder
  kHandedOver,   // the owner has shown its window: this copy ends
  kAlreadyOpen,  // an owner runs but did not answer in time: say so, open no window, end
  kRefused,      // the folder cannot be used (its lock cannot be had, a folder planted as the
                 // lock file): say refusal(), open no window, end with a failure
};

// The ownership of one data folder, held until destroyed.
class DataFolderClaim {
 public:
  DataFolderClaim() = default;
  DataFolderClaim(Claim claim, std::optional<platform::DataFolderLock> lock,
                  std::wstring window_class, std::string refusal = {})
      : claim_(claim),
        lock_(std::move(lock)),
        window_class_(std::move(window_class)),
        refusal_(std::move(refusal)) {}

  Claim claim() const { return claim_; }
  // The class the window must be registered with, so that a later copy finds it.
  const std::wstring& window_class() const { return window_class_; }
  // After kFirst: the data folder's lock, for the caller to keep from now on.
  std::optional<platform::DataFolderLock> take_lock() { return std::exchange(lock_, std::nullopt); }
  // After kRefused: the message for the user, naming the folder or file at fault.
  const std::string& refusal() const { return refusal_; }

 private:
  Claim claim_ = Claim::kFirst;
  std::optional<platform::DataFolderLock> lock_;  // held while this copy owns the folder
  std::wstring window_class_;
  std::string refusal_;
};

// Window class of the copy that owns `data_folder` ("OmbrevoDesktop" when it is empty).
std::wstring window_class_for(const std::filesystem::path& data_folder);

// The one decision of who owns `data_folder` (empty: no rule, always kFirst). The lock goes
// with the process, so a copy that was killed leaves the folder free at once. While another
// copy owns the folder, its window is asked to show itself, for at most `patience`; the folder
// is taken if its owner lets go meanwhile. Called on the thread that will run the window.
DataFolderClaim claim_data_folder(const std::filesystem::path& data_folder,
                                  std::chrono::milliseconds patience = std::chrono::seconds(3));

}  // namespace ombrevo::shell::webview2
