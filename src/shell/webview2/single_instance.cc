#include "shell/webview2/single_instance.h"

#include <utility>

#include "platform/utf8.h"
#include "shell/instance_name.h"

namespace ombrevo::shell::webview2 {
namespace {

// Takes the mutex if nobody holds it, or if its holder ended without letting go.
bool take(HANDLE mutex) {
  DWORD waited = WaitForSingleObject(mutex, 0);
  return waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

}  // namespace

DataFolderClaim::~DataFolderClaim() {
  if (mutex_ == nullptr) return;
  if (claim_ == Claim::kFirst) ReleaseMutex(mutex_);
  CloseHandle(mutex_);
}

DataFolderClaim::DataFolderClaim(DataFolderClaim&& other) noexcept
    : claim_(other.claim_),
      mutex_(std::exchange(other.mutex_, nullptr)),
      window_class_(std::move(other.window_class_)) {}

DataFolderClaim& DataFolderClaim::operator=(DataFolderClaim&& other) noexcept {
  if (this != &other) {
    this->~DataFolderClaim();
    new (this) DataFolderClaim(std::move(other));
  }
  return *this;
}

std::wstring window_class_for(const std::filesystem::path& data_folder) {
  if (data_folder.empty()) return L"OmbrevoDesktop";
  return L"OmbrevoDesktop." + platform::widen(instance_name(data_folder));
}

DataFolderClaim claim_data_folder(const std::filesystem::path& data_folder,
                                  std::chrono::milliseconds patience) {
  std::wstring window_class = window_class_for(data_folder);
  if (data_folder.empty()) return {Claim::kFirst, nullptr, window_class};
  // "Local\": one owner per data folder within the user's session.
  std::wstring name = L"Local\\" + platform::widen(instance_name(data_folder));
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  // Without a mutex nothing can be decided: run, as the only copy that can be known of.
  if (mutex == nullptr) return {Claim::kFirst, nullptr, window_class};

  auto deadline = std::chrono::steady_clock::now() + patience;
  while (true) {
    if (take(mutex)) return {Claim::kFirst, mutex, window_class};
    // The owner may still be creating its window: look again until the deadline.
    if (HWND owner = FindWindowW(window_class.c_str(), nullptr)) {
      DWORD owner_process = 0;
      GetWindowThreadProcessId(owner, &owner_process);
      AllowSetForegroundWindow(owner_process);
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      DWORD_PTR answer = 0;
      if (left.count() > 0 &&
          SendMessageTimeoutW(owner, kHandOverMessage, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK,
                              static_cast<UINT>(left.count()), &answer) != 0 &&
          static_cast<LRESULT>(answer) == kHandOverAnswer) {
        return {Claim::kHandedOver, mutex, window_class};
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return {Claim::kPassedOver, mutex, window_class};
    }
    Sleep(50);
  }
}

}  // namespace ombrevo::shell::webview2
