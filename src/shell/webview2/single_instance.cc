#include "shell/webview2/single_instance.h"

#include <utility>

#include "platform/swap_guard.h"
#include "platform/utf8.h"
#include "shell/instance_name.h"

namespace ombrevo::shell::webview2 {
namespace {

// Asks the owner's window, if it has one yet, to show itself, waiting at most `left`.
bool ask_owner(const std::wstring& window_class, std::chrono::milliseconds left) {
  HWND owner = FindWindowW(window_class.c_str(), nullptr);
  if (owner == nullptr || left.count() <= 0) return false;
  DWORD owner_process = 0;
  GetWindowThreadProcessId(owner, &owner_process);
  AllowSetForegroundWindow(owner_process);
  DWORD_PTR answer = 0;
  return SendMessageTimeoutW(owner, kHandOverMessage, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK,
                             static_cast<UINT>(left.count()), &answer) != 0 &&
         static_cast<LRESULT>(answer) == kHandOverAnswer;
}

}  // namespace

std::wstring window_class_for(const std::filesystem::path& data_folder) {
  if (data_folder.empty()) return L"OmbrevoDesktop";
  return L"OmbrevoDesktop." + platform::widen(instance_name(data_folder));
}

DataFolderClaim claim_data_folder(const std::filesystem::path& data_folder,
                                  std::chrono::milliseconds patience) {
  std::wstring window_class = window_class_for(data_folder);
  if (data_folder.empty()) return {Claim::kFirst, std::nullopt, window_class};

  auto deadline = std::chrono::steady_clock::now() + patience;
  while (true) {
    Result<std::optional<platform::DataFolderLock>> lock =
        platform::try_acquire_between_swaps(data_folder);
    // Without the lock no copy may run on the folder: another one could be writing it.
    if (!lock) {
      return {Claim::kRefused, std::nullopt, window_class,
              platform::data_folder_refusal(lock.error())};
    }
    if (lock->has_value()) return {Claim::kFirst, std::move(*lock), window_class};
    // The owner may still be creating its window: look again until the deadline.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (ask_owner(window_class, left)) return {Claim::kHandedOver, std::nullopt, window_class};
    if (std::chrono::steady_clock::now() >= deadline) {
      return {Claim::kAlreadyOpen, std::nullopt, window_class};
    }
    Sleep(50);
  }
}

}  // namespace ombrevo::shell::webview2
