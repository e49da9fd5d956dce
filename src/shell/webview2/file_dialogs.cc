#include <windows.h>
// windows.h first: shobjidl.h needs its types.
#include <shobjidl.h>

#include "shell/webview2/file_dialogs.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "platform/os_error.h"
#include "platform/utf8.h"
#include "shell/shell.h"

namespace ombrevo::shell::webview2 {
namespace {

// Tasks to run from the message loop, once the current callback has returned.
std::vector<std::function<void()>>& pending() {
  static std::vector<std::function<void()>> tasks;
  return tasks;
}

void CALLBACK run_pending(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  std::vector<std::function<void()>> tasks = std::move(pending());
  pending().clear();
  for (std::function<void()>& task : tasks) task();
}

void later(std::function<void()> task) {
  pending().push_back(std::move(task));
  SetTimer(nullptr, 0, 0, run_pending);
}

std::wstring text_argument(std::string_view args, const char* name) {
  Result<json::JsonValue> json = json::parse_json(args, json::RepeatedKeys::kReject);
  const json::JsonValue* value = json ? json->find(name) : nullptr;
  if (value == nullptr || value->type != json::JsonValue::Type::kString) return {};
  return platform::widen(std::string(value->text));
}

// Releases a COM interface when dropped.
template <typename T>
struct Released {
  T* pointer = nullptr;
  ~Released() {
    if (pointer != nullptr) pointer->Release();
  }
};

// The chosen path, nullopt when cancelled, or a failure.
Result<std::optional<std::wstring>> show(HWND owner, bool save, const std::wstring& title,
                                         const std::wstring& suggested) {
  Released<IFileDialog> dialog;
  HRESULT result =
      save ? CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFileSaveDialog, reinterpret_cast<void**>(&dialog.pointer))
           : CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFileOpenDialog, reinterpret_cast<void**>(&dialog.pointer));
  if (FAILED(result)) return Error(platform::describe_windows_error(static_cast<DWORD>(result)));
  const COMDLG_FILTERSPEC types[] = {{L"Ombrevo backups", L"*.ombrevo-backup"},
                                     {L"All files", L"*.*"}};
  dialog.pointer->SetFileTypes(2, types);
  if (!title.empty()) dialog.pointer->SetTitle(title.c_str());
  FILEOPENDIALOGOPTIONS options = 0;
  dialog.pointer->GetOptions(&options);
  options |= FOS_FORCEFILESYSTEM | (save ? FOS_OVERWRITEPROMPT : FOS_FILEMUSTEXIST);
  dialog.pointer->SetOptions(options);
  if (save) {
    dialog.pointer->SetDefaultExtension(L"ombrevo-backup");
    if (!suggested.empty()) dialog.pointer->SetFileName(suggested.c_str());
  }
  result = dialog.pointer->Show(owner);
  if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::optional<std::wstring>();
  if (FAILED(result)) return Error(platform::describe_windows_error(static_cast<DWORD>(result)));
  Released<IShellItem> item;
  result = dialog.pointer->GetResult(&item.pointer);
  if (FAILED(result)) return Error(platform::describe_windows_error(static_cast<DWORD>(result)));
  PWSTR path = nullptr;
  result = item.pointer->GetDisplayName(SIGDN_FILESYSPATH, &path);
  if (FAILED(result)) return Error(platform::describe_windows_error(static_cast<DWORD>(result)));
  std::wstring chosen(path);
  CoTaskMemFree(path);
  return std::optional<std::wstring>(std::move(chosen));
}

}  // namespace

void add_file_dialog_commands(WebViewHost& host, std::function<HWND()> owner) {
  for (bool save : {true, false}) {
    host.add_backend_command(
        std::string(save ? kChooseSaveFile : kChooseOpenFile),
        [owner, save](std::string_view args_json, AnswerLater answer) {
          std::wstring title = text_argument(args_json, "title");
          std::wstring suggested = text_argument(args_json, "suggestedName");
          later([owner, save, title, suggested, answer] {
            Result<std::optional<std::wstring>> chosen = show(owner(), save, title, suggested);
            if (!chosen)
              return answer({false, "Could not open the file dialog: " + chosen.error()});
            if (!chosen->has_value()) return answer({true, "null"});
            answer({true, json::json_string(platform::narrow(**chosen))});
          });
        });
  }
}

}  // namespace ombrevo::shell::webview2
