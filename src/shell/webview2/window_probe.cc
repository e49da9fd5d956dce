// Test helper (run under Wine): starts a program the way the Start menu does, with no standard
// handles, and reports its top-level windows as they appear: "window <left> <top> <right>
// <bottom>" for the main one, "dialog <title>" and one "text <text>" line per control of a
// dialog, then "ready"; once the program ends, "status <exit status>". Ends with 2 when the
// program does not show both within a minute.
// Usage: window_probe.exe <program.exe>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Seen {
  DWORD process = 0;
  HWND main = nullptr;
  HWND dialog = nullptr;
};

std::string utf8(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
  out.resize(out.size() - 1);
  return out;
}

std::wstring text_of(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

BOOL CALLBACK each_top_level(HWND hwnd, LPARAM context) {
  auto* seen = reinterpret_cast<Seen*>(context);
  DWORD process = 0;
  GetWindowThreadProcessId(hwnd, &process);
  if (process != seen->process || !IsWindowVisible(hwnd)) return TRUE;
  wchar_t type[64] = L"";
  GetClassNameW(hwnd, type, 64);
  if (std::wstring(type) == L"#32770") {
    seen->dialog = hwnd;
  } else {
    seen->main = hwnd;
  }
  return TRUE;
}

BOOL CALLBACK each_control(HWND hwnd, LPARAM) {
  std::wstring text = text_of(hwnd);
  if (!text.empty()) std::printf("text %s\n", utf8(text).c_str());
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  std::wstring command = L"\"" + std::wstring(argv[1]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(argv[1], command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                      nullptr, &startup, &started)) {
    std::printf("not started %lu\n", GetLastError());
    return 2;
  }
  Seen seen;
  seen.process = started.dwProcessId;
  for (int tries = 0; tries < 600 && (seen.main == nullptr || seen.dialog == nullptr); ++tries) {
    if (WaitForSingleObject(started.hProcess, 100) == WAIT_OBJECT_0) break;
    EnumWindows(each_top_level, reinterpret_cast<LPARAM>(&seen));
  }
  if (seen.main != nullptr) {
    RECT frame{};
    GetWindowRect(seen.main, &frame);
    std::printf("window %ld %ld %ld %ld\n", frame.left, frame.top, frame.right, frame.bottom);
  }
  if (seen.dialog != nullptr) {
    std::printf("dialog %s\n", utf8(text_of(seen.dialog)).c_str());
    EnumChildWindows(seen.dialog, each_control, 0);
  }
  std::printf("ready\n");
  std::fflush(stdout);
  if (seen.main == nullptr || seen.dialog == nullptr) {
    TerminateProcess(started.hProcess, 3);
    return 2;
  }
  WaitForSingleObject(started.hProcess, 120'000);
  DWORD status = 0;
  GetExitCodeProcess(started.hProcess, &status);
  std::printf("status %lu\n", status);
  std::fflush(stdout);
  return 0;
}
