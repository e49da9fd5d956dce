#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>

// One running copy per data folder on Windows: a named mutex says who owns the folder, and a
// message to the owner's window (found by a class name derived from the folder) hands over.
namespace ombrevo::shell::webview2 {

// Sent to the owner's window; the owner shows and focuses it and answers kHandOverAnswer.
inline constexpr UINT kHandOverMessage = WM_APP + 0x24;
inline constexpr LRESULT kHandOverAnswer = 0x4f4d4252;

enum class Claim {
  kFirst,       // this copy owns the folder
  kHandedOver,  // the owner has shown its window: this copy ends
  kPassedOver,  // an owner runs but did not answer in time: this copy runs without owning
};

// The ownership of one data folder, held until destroyed.
class DataFolderClaim {
 public:
  DataFolderClaim() = default;
  DataFolderClaim(Claim claim, HANDLE mutex, std::wstring window_class)
      : claim_(claim), mutex_(mutex), window_class_(std::move(window_class)) {}
  ~DataFolderClaim();
  DataFolderClaim(DataFolderClaim&& other) noexcept;
  DataFolderClaim& operator=(DataFolderClaim&& other) noexcept;

  Claim claim() const { return claim_; }
  // The class the window must be registered with, so that a later copy finds it.
  const std::wstring& window_class() const { return window_class_; }

 private:
  Claim claim_ = Claim::kFirst;
  HANDLE mutex_ = nullptr;
  std::wstring window_class_;
};

// Window class of the copy that owns `data_folder` ("OmbrevoDesktop" when it is empty).
std::wstring window_class_for(const std::filesystem::path& data_folder);

// The one decision of who owns `data_folder` (empty: no rule, always kFirst). A mutex left by
// a copy that was killed is taken over at once. While another copy owns the folder, its
// window is asked to show itself, for at most `patience`. Called on the thread that will run
// the window, which then holds the ownership.
DataFolderClaim claim_data_folder(const std::filesystem::path& data_folder,
                                  std::chrono::milliseconds patience = std::chrono::seconds(3));

}  // namespace ombrevo::shell::webview2
