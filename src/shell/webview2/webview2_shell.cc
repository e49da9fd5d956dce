// The Windows backend of run_shell(): a Win32 window with an Edge WebView2 view. Only the
// translation between the engine's COM interfaces and WebViewHost lives here.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "WebView2.h"
#include "platform/app_dirs.h"
#include "platform/os_error.h"
#include "platform/utf8.h"
#include "shell/close_guard.h"
#include "shell/instance_name.h"
#include "shell/page_files.h"
#include "shell/shell.h"
#include "shell/webview2/close_request.h"
#include "shell/webview2/file_dialogs.h"
#include "shell/webview2/file_range_stream.h"
#include "shell/webview2/report_commands.h"
#include "shell/webview2/running_mutex.h"
#include "shell/webview2/single_instance.h"
#include "shell/webview2/webview_host.h"
#include "shell/webview2/window_policy.h"

namespace ombrevo::shell {
namespace {

using platform::narrow;
using platform::widen;
using webview2::WebViewHost;

// What the window paints itself until the web view covers it.
constexpr const wchar_t* kStartingText = L"Starting Ombrevo Desktop\u2026";
constexpr COLORREF kStartingBackground = RGB(0xf4, 0xf7, 0xfb);
constexpr COLORREF kStartingForeground = RGB(0x64, 0x74, 0x8b);

// How to get the engine, said wherever its absence is.
constexpr const char* kRuntimeHowTo =
    ". Install the Evergreen WebView2 Runtime from Microsoft's download page, "
    "https://developer.microsoft.com/microsoft-edge/webview2/, and start Ombrevo Desktop again";

constexpr int kIconId = 32512;

// A printing engine that never calls back would hold every later call: give up after this.
constexpr UINT_PTR kPrintTimer = 1;
// ShellConfig::on_idle runs on this timer, every kIdleIntervalMs.
constexpr UINT_PTR kIdleTimer = 2;
constexpr UINT kIdleIntervalMs = 5'000;
constexpr UINT kPrintTimeoutMs = 120'000;

// Owns one COM reference.
template <typename T>
class Ref {
 public:
  Ref() = default;
  // Takes over a reference the caller already holds, without AddRef. Use share() for a pointer
  // that is only lent, such as an event handler's argument, or the object would be released once
  // too often.
  explicit Ref(T* adopted) : p_(adopted) {}
  Ref(const Ref& other) : p_(other.p_) {
    if (p_ != nullptr) p_->AddRef();
  }
  Ref& operator=(Ref other) {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Ref() {
    if (p_ != nullptr) p_->Release();
  }
  static Ref share(T* p) {
    if (p != nullptr) p->AddRef();
    return Ref(p);
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  // For calls that write a new reference through a T**. The one held so far is released first, so
  // it cannot leak when the callee overwrites the pointer, and a call that fails without writing
  // leaves the Ref empty.
  T** out() {
    *this = Ref();
    return &p_;
  }
  explicit operator bool() const { return p_ != nullptr; }

  // Asks the object for another interface, which is how features of newer runtimes are found. An
  // empty Ref comes back both when this one is empty and when the interface is not supported, so
  // callers need to test only the result.
  template <typename U>
  Ref<U> query(REFIID iid) const {
    Ref<U> other;
    if (p_ != nullptr && FAILED(p_->QueryInterface(iid, reinterpret_cast<void**>(other.out())))) {
      return Ref<U>();
    }
    return other;
  }

 private:
  T* p_ = nullptr;
};

// A completion or event handler that forwards Invoke to a function.
template <typename Interface, typename... Args>
class Handler final : public Interface {
 public:
  Handler(REFIID iid, std::function<HRESULT(Args...)> run) : iid_(iid), run_(std::move(run)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == iid_) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return run_(args...); }

 private:
  // Starts at 1 for the reference that handler() adopts into a Ref. The engine adds its own while
  // it keeps the handler, so the local Ref may go out of scope before Invoke runs.
  std::atomic<ULONG> references_{1};
  IID iid_;
  std::function<HRESULT(Args...)> run_;
};

// The template arguments written after Interface all go into Args and must match the parameters of
// its Invoke, or the override does not compile. Run is deduced from the lambda. For example,
// <ICoreWebView2PrintToPdfCompletedHandler, HRESULT, BOOL> wraps a lambda taking (HRESULT, BOOL).
template <typename Interface, typename... Args, typename Run>
Ref<Interface> handler(REFIID iid, Run run) {
  return Ref<Interface>(
      new Handler<Interface, Args...>(iid, std::function<HRESULT(Args...)>(std::move(run))));
}

// A string the engine allocated, freed with the task allocator.
std::string take_string(LPWSTR text) {
  if (text == nullptr) return {};
  std::string utf8 = narrow(text);
  CoTaskMemFree(text);
  return utf8;
}

std::string describe(HRESULT result) {
  return platform::describe_windows_error(static_cast<unsigned long>(result));
}

// The loader ships beside the executable (its static form needs Microsoft's C runtime).
struct Loader {
  using CreateEnvironment =
      HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  using RuntimeVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
  CreateEnvironment create_environment = nullptr;
  RuntimeVersion runtime_version = nullptr;
};

template <typename F>
F find_function(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

Result<Loader> load_loader() {
  Result<std::filesystem::path> folder = platform::resource_dir();
  if (!folder) return Error("the executable's folder is unknown: " + folder.error());
  std::filesystem::path dll = folder.value() / L"WebView2Loader.dll";
  // Its own imports from the executable's folder and the system's only.
  HMODULE module = LoadLibraryExW(
      dll.c_str(), nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) {
    return Error("the WebView2 loader could not be loaded from " + platform::path_to_utf8(dll) +
                 ": " + platform::describe_windows_error(GetLastError()));
  }
  Loader loader;
  loader.create_environment =
      find_function<Loader::CreateEnvironment>(module, "CreateCoreWebView2EnvironmentWithOptions");
  loader.runtime_version =
      find_function<Loader::RuntimeVersion>(module, "GetAvailableCoreWebView2BrowserVersionString");
  if (loader.create_environment == nullptr || loader.runtime_version == nullptr) {
    return Error("the WebView2 loader " + platform::path_to_utf8(dll) + " is incomplete");
  }
  return loader;
}

// One intercepted request, answered through the engine's deferral.
class EngineRequest final : public webview2::RequestEvent {
 public:
  EngineRequest(Ref<ICoreWebView2Environment> environment,
                Ref<ICoreWebView2WebResourceRequestedEventArgs> args)
      : environment_(std::move(environment)), args_(std::move(args)) {
    // Taken before the early return below: the deferral lets the event handler return while the
    // request stays open, so the answer may come later, as it does for a report that is still
    // printing.
    args_->GetDeferral(deferral_.out());
    Ref<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args_->get_Request(request.out())) || !request) return;
    LPWSTR text = nullptr;
    if (SUCCEEDED(request->get_Uri(&text))) request_.uri = take_string(text);
    text = nullptr;
    if (SUCCEEDED(request->get_Method(&text))) request_.method = take_string(text);
    Ref<ICoreWebView2HttpRequestHeaders> headers;
    Ref<ICoreWebView2HttpHeadersCollectionIterator> each;
    if (SUCCEEDED(request->get_Headers(headers.out())) && headers &&
        SUCCEEDED(headers->GetIterator(each.out())) && each) {
      BOOL more = FALSE;
      // The iterator starts on the first header, so each is read before moving on. A header that
      // cannot be read is skipped, while a failed MoveNext ends the walk with the headers gathered
      // so far.
      while (SUCCEEDED(each->get_HasCurrentHeader(&more)) && more) {
        LPWSTR name = nullptr;
        LPWSTR value = nullptr;
        if (SUCCEEDED(each->GetCurrentHeader(&name, &value))) {
          std::string key = take_string(name);
          request_.headers.emplace_back(std::move(key), take_string(value));
        }
        if (FAILED(each->MoveNext(&more))) break;
      }
    }
    request->get_Content(content_.out());
  }
  // respond() empties deferral_, so this completes only a request that was dropped without an
  // answer.
  ~EngineRequest() override {
    // Never leave the engine waiting.
    if (deferral_) deferral_->Complete();
  }

  const webview2::WebRequest& request() const override { return request_; }

  Result<std::string> read_body() override {
    std::string body;
    // The engine is known to drop some bodies: a call without one never reached the host whole.
    if (!content_) return Error("the engine delivered the call without its body");
    STATSTG stat{};
    if (SUCCEEDED(content_->Stat(&stat, STATFLAG_NONAME))) {
      body.reserve(static_cast<std::size_t>(stat.cbSize.QuadPart));
    }
    char chunk[64 * 1024];
    while (true) {
      ULONG got = 0;
      HRESULT read = content_->Read(chunk, sizeof chunk, &got);
      if (FAILED(read)) return Error(describe(read));
      body.append(chunk, got);
      if (read == S_FALSE || got == 0) break;
    }
    content_ = Ref<IStream>();
    return body;
  }

  // A file answer is streamed from disk, a body held in memory is copied into a memory stream, and
  // an empty one passes a null stream. The deferral is completed even when no response could be
  // created, since the engine holds the request until then.
  void respond(webview2::WebResponse answer) override {
    Ref<IStream> body;
    if (answer.file) {
      Result<IStream*> stream = webview2::open_file_range_stream(
          answer.file->path, answer.file->offset, answer.file->length);
      if (!stream) {
        answer = webview2::WebResponse{404, "Not Found", answer.headers, {}, std::nullopt};
      } else {
        body = Ref<IStream>(stream.value());
      }
    } else if (!answer.body.empty()) {
      body = Ref<IStream>(SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()),
                                            static_cast<UINT>(answer.body.size())));
    }
    std::string head;
    // The engine takes all headers as one text, a line each: the pair "Content-Type" and
    // "text/html" becomes "Content-Type: text/html\r\n".
    for (const auto& [name, value] : answer.headers) head += name + ": " + value + "\r\n";
    Ref<ICoreWebView2WebResourceResponse> response;
    if (SUCCEEDED(environment_->CreateWebResourceResponse(body.get(), answer.status,
                                                          widen(answer.reason).c_str(),
                                                          widen(head).c_str(), response.out()))) {
      args_->put_Response(response.get());
    }
    if (deferral_) deferral_->Complete();
    deferral_ = Ref<ICoreWebView2Deferral>();
  }

 private:
  Ref<ICoreWebView2Environment> environment_;
  Ref<ICoreWebView2WebResourceRequestedEventArgs> args_;
  Ref<ICoreWebView2Deferral> deferral_;
  Ref<IStream> content_;
  webview2::WebRequest request_;
};

class EngineView final : public webview2::WebView {
 public:
  explicit EngineView(Ref<ICoreWebView2> view) : view_(std::move(view)) {}

  void apply_settings(const webview2::EngineSettings& wanted) override {
    Ref<ICoreWebView2Settings> settings;
    if (FAILED(view_->get_Settings(settings.out())) || !settings) return;
    settings->put_IsStatusBarEnabled(wanted.status_bar ? TRUE : FALSE);
    settings->put_AreDefaultContextMenusEnabled(wanted.default_context_menus ? TRUE : FALSE);
    settings->put_AreDevToolsEnabled(wanted.dev_tools ? TRUE : FALSE);
    settings->put_IsZoomControlEnabled(wanted.zoom_control ? TRUE : FALSE);
    if (auto keys = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
      keys->put_AreBrowserAcceleratorKeysEnabled(wanted.browser_accelerator_keys ? TRUE : FALSE);
    }
  }

  void add_request_filter(const std::string& uri_pattern) override {
    view_->AddWebResourceRequestedFilter(widen(uri_pattern).c_str(),
                                         COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  }
  void add_script_on_document_created(const std::string& script,
                                      std::function<void(bool)> added) override {
    // `added` is told once the engine has registered the script, which happens later through the
    // message loop. If the call itself is refused, it is told false at once, inside this method.
    auto done =
        handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            [added](HRESULT result, LPCWSTR) {
              added(SUCCEEDED(result));
              return S_OK;
            });
    if (FAILED(view_->AddScriptToExecuteOnDocumentCreated(widen(script).c_str(), done.get()))) {
      added(false);
    }
  }
  void navigate(const std::string& uri) override { view_->Navigate(widen(uri).c_str()); }

 private:
  Ref<ICoreWebView2> view_;
};

// Everything the window owns, reached from the window procedure.
struct Window {
  const ShellConfig* config = nullptr;
  WebViewHost* host = nullptr;
  CloseGuard* close_guard = nullptr;
  bool asking_to_close = false;  // the close guard's question is showing
  bool full_screen = false;
  bool opens_maximised = false;
  WINDOWPLACEMENT placement_before_full_screen{};
  HWND hwnd = nullptr;
  Ref<ICoreWebView2Environment> environment;
  Ref<ICoreWebView2Controller> controller;
  Ref<ICoreWebView2> view;
  std::unique_ptr<EngineView> engine_view;
  std::string failure;

  // Ends the event loop with `why`; the window stays to own the dialog that says so.
  void fail(std::string why) {
    if (failure.empty()) failure = std::move(why);
    PostQuitMessage(0);
  }

  std::function<void(bool)> printing;  // the report being printed, until done or timed out

  // Ends the print under way, if any: `printed` tells whether a PDF was written.
  void finish_print(bool printed) {
    // The timer is stopped and `printing` emptied before the callback runs. The callback answers
    // the report, which lets waiting calls go ahead, and one of them may start the next print with
    // a callback and timer of its own. With no print under way, nothing is called.
    if (hwnd != nullptr) KillTimer(hwnd, kPrintTimer);
    if (auto done = std::exchange(printing, nullptr)) done(printed);
  }

  // Stretches the web view over the whole client area, as the engine does not follow the parent's
  // size by itself. Called from WM_SIZE, and once more when the controller arrives, since earlier
  // sizes had no view to apply to.
  void fit_view() {
    if (!controller) return;
    RECT bounds;
    GetClientRect(hwnd, &bounds);
    controller->put_Bounds(bounds);
  }
};

// Shows or leaves full screen as the page asks: the frame goes and the window covers its
// monitor, then comes back where it was.
void set_full_screen(Window& window, bool full) {
  if (window.full_screen == full || window.hwnd == nullptr) return;
  HWND hwnd = window.hwnd;
  auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  if (full) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    window.placement_before_full_screen.length = sizeof(WINDOWPLACEMENT);
    if (!GetWindowPlacement(hwnd, &window.placement_before_full_screen) ||
        !GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor)) {
      return;
    }
    SetWindowLongPtrW(hwnd, GWL_STYLE, style & ~WS_OVERLAPPEDWINDOW);
    const RECT& area = monitor.rcMonitor;
    SetWindowPos(hwnd, HWND_TOP, area.left, area.top, area.right - area.left,
                 area.bottom - area.top, SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  } else {
    SetWindowLongPtrW(hwnd, GWL_STYLE, style | WS_OVERLAPPEDWINDOW);
    SetWindowPlacement(hwnd, &window.placement_before_full_screen);
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  }
  window.full_screen = full;
}

// Until the web view covers it: a plain background and the start-up line.
void paint_starting(HWND hwnd) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(hwnd, &paint);
  RECT area;
  GetClientRect(hwnd, &area);
  HBRUSH background = CreateSolidBrush(kStartingBackground);
  FillRect(dc, &area, background);
  DeleteObject(background);
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  UINT dpi = GetDpiForWindow(hwnd);
  HFONT font = nullptr;
  if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0,
                                 dpi == 0 ? USER_DEFAULT_SCREEN_DPI : dpi)) {
    metrics.lfMessageFont.lfHeight = metrics.lfMessageFont.lfHeight * 3 / 2;
    font = CreateFontIndirectW(&metrics.lfMessageFont);
  }
  HGDIOBJ old_font = font != nullptr ? SelectObject(dc, font) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kStartingForeground);
  // Above the middle, where a dialog about a failed start does not cover it.
  RECT line = area;
  line.bottom = area.top + (area.bottom - area.top) * 2 / 5;
  DrawTextW(dc, kStartingText, -1, &line, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  if (font != nullptr) {
    SelectObject(dc, old_font);
    DeleteObject(font);
  }
  EndPaint(hwnd, &paint);
}

// Restores first, because SW_SHOW alone leaves a minimised window minimised. SetFocus leads to
// WM_SETFOCUS, which passes the keyboard on to the page once a controller exists.
void show_and_focus(HWND hwnd) {
  if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
  SetFocus(hwnd);
}

// The close guard's question, "Keep working" the default; Escape and the title bar's close
// button keep working too.
webview2::CloseChoice ask_discard_unsaved(HWND owner) {
  constexpr int kDiscardId = 100;
  constexpr int kKeepId = 101;
  const std::wstring title = widen(kCloseGuardTitle);
  const std::wstring question = widen(kCloseGuardQuestion);
  const std::wstring discard = widen(kCloseGuardDiscard);
  const std::wstring keep = widen(kCloseGuardKeep);
  const TASKDIALOG_BUTTON buttons[] = {{kDiscardId, discard.c_str()}, {kKeepId, keep.c_str()}};
  TASKDIALOGCONFIG dialog{};
  dialog.cbSize = sizeof dialog;
  dialog.hwndParent = owner;
  dialog.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  dialog.pszWindowTitle = title.c_str();
  dialog.pszMainIcon = TD_WARNING_ICON;
  dialog.pszMainInstruction = question.c_str();
  dialog.cButtons = ARRAYSIZE(buttons);
  dialog.pButtons = buttons;
  dialog.nDefaultButton = kKeepId;
  int chosen = 0;
  // Escape and the close button report IDCANCEL (2), not kDiscardId (100), so only the discard
  // button itself gives up the work. A dialog that could not be shown counts as "keep" too.
  if (FAILED(TaskDialogIndirect(&dialog, &chosen, nullptr, nullptr))) {
    return webview2::CloseChoice::kKeep;
  }
  return chosen == kDiscardId ? webview2::CloseChoice::kDiscard : webview2::CloseChoice::kKeep;
}

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* window = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_SIZE:
      if (window != nullptr) window->fit_view();
      return 0;
    case WM_MOVE:
      if (window != nullptr && window->controller) {
        window->controller->NotifyParentWindowPositionChanged();
      }
      return 0;
    case WM_SETFOCUS:
      if (window != nullptr && window->controller) {
        window->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      }
      return 0;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_PAINT:
      if (window != nullptr && !window->controller) {
        paint_starting(hwnd);
        return 0;
      }
      return DefWindowProcW(hwnd, message, wparam, lparam);
    case WM_QUERYENDSESSION:
      // Restart or sign-out: Windows waits, and says why, while a recording is unsaved.
      if (window != nullptr && window->close_guard != nullptr &&
          !webview2::may_end_session(*window->close_guard)) {
        ShutdownBlockReasonCreate(hwnd, widen(webview2::kEndSessionBlockedReason).c_str());
        return FALSE;
      }
      ShutdownBlockReasonDestroy(hwnd);
      return TRUE;
    case WM_TIMER:
      if (wparam == kPrintTimer && window != nullptr) window->finish_print(false);
      if (wparam == kIdleTimer && window != nullptr && window->config->on_idle) {
        window->config->on_idle();
      }
      return 0;
    case WM_CLOSE:
      if (window != nullptr && window->close_guard != nullptr) {
        if (window->asking_to_close) return 0;  // one question at a time
        window->asking_to_close = true;
        bool closes =
            webview2::may_close(*window->close_guard, [hwnd] { return ask_discard_unsaved(hwnd); });
        window->asking_to_close = false;
        if (!closes) return 0;
      }
      DestroyWindow(hwnd);
      return 0;
    case webview2::kHandOverMessage:
      show_and_focus(hwnd);
      return webview2::kHandOverAnswer;
    case WM_DESTROY:
      if (window != nullptr) {
        if (window->controller) window->controller->Close();
        window->hwnd = nullptr;
      }
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

Result<HWND> create_window(const ShellConfig& config, const std::wstring& window_class,
                           Window& window) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = window_procedure;
  type.hInstance = instance;
  type.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconId));
  type.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconId), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
  type.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  type.hbrBackground = nullptr;  // WM_PAINT paints it
  type.lpszClassName = window_class.c_str();
  if (RegisterClassExW(&type) == 0) {
    return Error("the window class could not be registered: " +
                 platform::describe_windows_error(GetLastError()));
  }
  constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
  HWND hwnd = CreateWindowExW(0, window_class.c_str(), widen(config.title).c_str(), kStyle,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                              nullptr, instance, nullptr);
  if (hwnd == nullptr) {
    return Error("the window could not be created: " +
                 platform::describe_windows_error(GetLastError()));
  }
  window.hwnd = hwnd;
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&window));
  // The inner size in logical pixels, scaled for the monitor the system placed the window on,
  // and kept inside that monitor's work area (above the taskbar).
  UINT dpi = GetDpiForWindow(hwnd);
  if (dpi == 0) dpi = USER_DEFAULT_SCREEN_DPI;
  RECT insets{0, 0, 0, 0};
  AdjustWindowRectExForDpi(&insets, kStyle, FALSE, 0, dpi);
  RECT placed{};
  GetWindowRect(hwnd, &placed);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  webview2::PixelRect work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor)) {
    work = {monitor.rcWork.left, monitor.rcWork.top, monitor.rcWork.right, monitor.rcWork.bottom};
  }
  webview2::InitialPlacement placement = webview2::place_initial_window(
      work, static_cast<int>(dpi), config.inner_width, config.inner_height,
      {-insets.left, -insets.top, insets.right, insets.bottom},
      std::pair{static_cast<int>(placed.left), static_cast<int>(placed.top)});
  const webview2::PixelRect& frame = placement.frame;
  SetWindowPos(hwnd, nullptr, frame.left, frame.top, frame.width(), frame.height(),
               SWP_NOZORDER | SWP_NOACTIVATE);
  window.opens_maximised = placement.maximised;
  return hwnd;
}

void on_view_ready(Window& window) {
  ICoreWebView2* view = window.view.get();
  EventRegistrationToken token;

  auto requested = handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                           ICoreWebView2WebResourceRequestedEventArgs*>(
      IID_ICoreWebView2WebResourceRequestedEventHandler,
      [&window](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        window.host->on_request(std::make_shared<EngineRequest>(
            window.environment, Ref<ICoreWebView2WebResourceRequestedEventArgs>::share(args)));
        return S_OK;
      });
  view->add_WebResourceRequested(requested.get(), &token);

  auto permission = handler<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                            ICoreWebView2PermissionRequestedEventArgs*>(
      IID_ICoreWebView2PermissionRequestedEventHandler,
      [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
        LPWSTR uri = nullptr;
        args->get_Uri(&uri);
        COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
        args->get_PermissionKind(&kind);
        webview2::PermissionKind asked = kind == COREWEBVIEW2_PERMISSION_KIND_CAMERA
                                             ? webview2::PermissionKind::kCamera
                                         : kind == COREWEBVIEW2_PERMISSION_KIND_MICROPHONE
                                             ? webview2::PermissionKind::kMicrophone
                                             : webview2::PermissionKind::kOther;
        args->put_State(WebViewHost::allow_permission(take_string(uri), asked)
                            ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                            : COREWEBVIEW2_PERMISSION_STATE_DENY);
        return S_OK;
      });
  view->add_PermissionRequested(permission.get(), &token);

  auto navigation = handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                            ICoreWebView2NavigationStartingEventArgs*>(
      IID_ICoreWebView2NavigationStartingEventHandler,
      [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        LPWSTR uri = nullptr;
        args->get_Uri(&uri);
        if (!WebViewHost::allow_navigation(take_string(uri))) args->put_Cancel(TRUE);
        return S_OK;
      });
  view->add_NavigationStarting(navigation.get(), &token);

  // Handled without a new window: window.open() gives null and links open nowhere.
  auto new_window = handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                            ICoreWebView2NewWindowRequestedEventArgs*>(
      IID_ICoreWebView2NewWindowRequestedEventHandler,
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        args->put_Handled(TRUE);
        return S_OK;
      });
  view->add_NewWindowRequested(new_window.get(), &token);

  auto failed = handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                        ICoreWebView2ProcessFailedEventArgs*>(
      IID_ICoreWebView2ProcessFailedEventHandler,
      [&window](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind =
            COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
        args->get_ProcessFailedKind(&kind);
        webview2::ProcessFailure failure =
            kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED
                ? webview2::ProcessFailure::kBrowserExited
            : kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED
                ? webview2::ProcessFailure::kRenderExited
            : kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE
                ? webview2::ProcessFailure::kRenderUnresponsive
                : webview2::ProcessFailure::kOther;
        if (webview2::handle_process_failure(failure, *window.host, *window.close_guard) ==
            webview2::FailureAction::kEnd) {
          window.fail(std::string(webview2::kBrowserProcessGone));
        }
        return S_OK;
      });
  view->add_ProcessFailed(failed.get(), &token);

  auto full_screen =
      handler<ICoreWebView2ContainsFullScreenElementChangedEventHandler, ICoreWebView2*, IUnknown*>(
          IID_ICoreWebView2ContainsFullScreenElementChangedEventHandler,
          [&window](ICoreWebView2* sender, IUnknown*) {
            BOOL full = FALSE;
            if (SUCCEEDED(sender->get_ContainsFullScreenElement(&full))) {
              set_full_screen(window, full != FALSE);
            }
            return S_OK;
          });
  view->add_ContainsFullScreenElementChanged(full_screen.get(), &token);

  // With the engine's browser keys off, the zoom keys are the window's own.
  auto keys = handler<ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
                      ICoreWebView2AcceleratorKeyPressedEventArgs*>(
      IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
      [](ICoreWebView2Controller* controller, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
        COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
        UINT key = 0;
        if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) {
          return S_OK;
        }
        if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN &&
            kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) {
          return S_OK;
        }
        std::optional<webview2::ZoomKey> zoom =
            webview2::zoom_key(key, GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_MENU) < 0);
        if (!zoom) return S_OK;
        double factor = 1.0;
        if (SUCCEEDED(controller->get_ZoomFactor(&factor))) {
          controller->put_ZoomFactor(webview2::next_zoom(factor, *zoom));
        }
        args->put_Handled(TRUE);
        return S_OK;
      });
  window.controller->add_AcceleratorKeyPressed(keys.get(), &token);

  window.engine_view = std::make_unique<EngineView>(window.view);
  const wchar_t* dev_tools = _wgetenv(widen(webview2::kDevToolsVariable).c_str());
  std::optional<std::string> dev_tools_value;
  if (dev_tools != nullptr) dev_tools_value = narrow(dev_tools);
  window.host->start(
      *window.engine_view, [&window](std::string why) { window.fail(why); },
      webview2::engine_settings(dev_tools_value));
}

void create_controller(Window& window) {
  auto created = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                         ICoreWebView2Controller*>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [&window](HRESULT result, ICoreWebView2Controller* controller) {
        // The window may have been closed while the engine was starting; then there is nothing
        // left to attach the view to.
        if (window.hwnd == nullptr) return S_OK;
        if (FAILED(result) || controller == nullptr) {
          window.fail("the web view could not be created: " + describe(result));
          return S_OK;
        }
        window.controller = Ref<ICoreWebView2Controller>::share(controller);
        if (FAILED(controller->get_CoreWebView2(window.view.out())) || !window.view) {
          window.fail("the web view could not be reached");
          return S_OK;
        }
        window.fit_view();
        controller->put_IsVisible(TRUE);
        on_view_ready(window);
        // When show_and_focus ran there was no controller to receive the focus, so it is passed on
        // now, but only if the user has not moved to another window.
        if (GetForegroundWindow() == window.hwnd) {
          controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        }
        return S_OK;
      });
  // In private: the page's web storage ends with the window.
  auto private_environment =
      window.environment.query<ICoreWebView2Environment10>(IID_ICoreWebView2Environment10);
  Ref<ICoreWebView2ControllerOptions> options;
  HRESULT started = E_NOINTERFACE;
  if (private_environment &&
      SUCCEEDED(private_environment->CreateCoreWebView2ControllerOptions(options.out())) &&
      options) {
    options->put_IsInPrivateModeEnabled(TRUE);
    started = private_environment->CreateCoreWebView2ControllerWithOptions(
        window.hwnd, options.get(), created.get());
  } else {
    started = window.environment->CreateCoreWebView2Controller(window.hwnd, created.get());
  }
  if (FAILED(started)) window.fail("the web view could not be created: " + describe(started));
}

// The paper of the user's region (A4, or Letter where the U.S. measurement system is set).
webview2::PaperSize user_paper() {
  wchar_t measure[4] = L"";
  // GetLocaleInfoEx gives 0 on failure; the text is then emptied, and paper_for_measure answers A4
  // for it.
  if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_IMEASURE, measure, ARRAYSIZE(measure)) ==
      0) {
    measure[0] = L'\0';
  }
  return webview2::paper_for_measure(measure);
}

// Prints the page as it shows now into `path`: the user's paper, no margins, no header or
// footer, backgrounds printed. `printed` runs once the engine is done (at once on failure, false
// after kPrintTimeoutMs).
void print_to_pdf(Window& window, const std::filesystem::path& path,
                  std::function<void(bool)> printed) {
  // Printing belongs to later versions of these interfaces, which an older runtime lacks. The
  // report then fails at once, before a callback or timer is set.
  auto view = window.view.query<ICoreWebView2_7>(IID_ICoreWebView2_7);
  auto environment =
      window.environment.query<ICoreWebView2Environment6>(IID_ICoreWebView2Environment6);
  Ref<ICoreWebView2PrintSettings> settings;
  if (!view || !environment || FAILED(environment->CreatePrintSettings(settings.out())) ||
      !settings) {
    printed(false);
    return;
  }
  webview2::PaperSize paper = user_paper();
  settings->put_Orientation(COREWEBVIEW2_PRINT_ORIENTATION_PORTRAIT);
  settings->put_PageWidth(paper.width);
  settings->put_PageHeight(paper.height);
  settings->put_MarginTop(0);
  settings->put_MarginBottom(0);
  settings->put_MarginLeft(0);
  settings->put_MarginRight(0);
  settings->put_ShouldPrintBackgrounds(TRUE);
  settings->put_ShouldPrintHeaderAndFooter(FALSE);
  auto done = handler<ICoreWebView2PrintToPdfCompletedHandler, HRESULT, BOOL>(
      IID_ICoreWebView2PrintToPdfCompletedHandler, [&window](HRESULT result, BOOL succeeded) {
        window.finish_print(SUCCEEDED(result) && succeeded);
        return S_OK;
      });
  // Callback and timer are in place before the engine is asked, so whichever comes first, the
  // completion, the timeout or the refusal below, ends the print through finish_print. `printing`
  // has room for one report: a second must not start before this one has ended.
  window.printing = std::move(printed);
  SetTimer(window.hwnd, kPrintTimer, kPrintTimeoutMs, nullptr);
  if (FAILED(view->PrintToPdf(path.c_str(), settings.get(), done.get()))) {
    window.finish_print(false);
  }
}

// Hands `file` to the system's viewer for its type.
bool open_with_system(const std::filesystem::path& file) {
  HINSTANCE opened = ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // ShellExecuteW returns a number in the form of an HINSTANCE: values up to 32 are errors,
  // greater ones success.
  return reinterpret_cast<INT_PTR>(opened) > 32;
}

class ComApartment {
 public:
  ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComApartment() {
    // Only a successful start is balanced. S_FALSE, for COM already started on this thread, counts
    // as a success and needs its CoUninitialize as well.
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

// Says why the application could not start or stopped, where standard error reaches no one
// (started from the Start menu or a shortcut, a GUI process has neither a console nor a
// redirected standard error).
void show_failure(HWND owner, const std::string& why) {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error != nullptr && error != INVALID_HANDLE_VALUE &&
      GetFileType(error) != FILE_TYPE_UNKNOWN) {
    return;
  }
  if (GetConsoleWindow() != nullptr) return;
  const std::wstring title = widen(kCloseGuardTitle);
  const std::wstring text = widen(std::string(kRunFailureLead) + why);
  TASKDIALOGCONFIG dialog{};
  dialog.cbSize = sizeof dialog;
  dialog.hwndParent = owner;
  dialog.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  dialog.pszWindowTitle = title.c_str();
  dialog.pszMainIcon = TD_ERROR_ICON;
  dialog.pszContent = text.c_str();
  dialog.dwCommonButtons = TDCBF_OK_BUTTON;
  if (FAILED(TaskDialogIndirect(&dialog, nullptr, nullptr, nullptr))) {
    MessageBoxW(owner, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  }
}

// The engine's own profile, beside the application's local data rather than inside it: the
// local-file mapping serves that folder to the page.
Result<std::filesystem::path> engine_data_dir(const std::filesystem::path& local_app_data) {
  std::filesystem::path parent = local_app_data.parent_path();
  if (parent.empty()) return Error("no folder holds " + platform::path_to_utf8(local_app_data));
  return parent / (local_app_data.filename().wstring() + L".engine") / L"EBWebView";
}

Status fail_start(Window& window, std::string why) {
  show_failure(window.hwnd, why);
  // While `window` still exists: its procedure is called once more.
  if (window.hwnd != nullptr) DestroyWindow(window.hwnd);
  return Error(std::move(why));
}

}  // namespace

Status run_shell(int, char**, const ShellConfig& config, const CommandHandler& handler_fn) {
  ComApartment com;
  if (FAILED(com.result())) return Error("COM could not be started: " + describe(com.result()));

  webview2::DataFolderClaim claim = webview2::claim_data_folder(config.instance_folder);
  if (claim.claim() == webview2::Claim::kHandedOver) return ok();
  if (claim.claim() == webview2::Claim::kAlreadyOpen) {
    // Never a second window on the same data: say so, and end as a hand-over would.
    MessageBoxW(nullptr, widen(kAlreadyOpenMessage).c_str(), webview2::kAlreadyOpenTitle,
                MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
    return ok();
  }
  if (claim.claim() == webview2::Claim::kRefused) {
    MessageBoxW(nullptr, platform::widen(claim.refusal()).c_str(), webview2::kAlreadyOpenTitle,
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    return Error(claim.refusal());
  }
  // Held while this copy runs: the installer and the uninstaller look for it.
  webview2::RunningMutex running = webview2::hold_running_mutex();
  if (claim.claim() == webview2::Claim::kFirst && config.data_lock) {
    *config.data_lock = claim.take_lock();
  }
  if (claim.claim() == webview2::Claim::kFirst && config.on_data_owned) config.on_data_owned();

  WebViewHost host(config, handler_fn, embedded_page());
  CloseGuard close_guard;
  webview2::add_close_guard_command(host, close_guard);
  Window window;
  window.config = &config;
  window.host = &host;
  window.close_guard = &close_guard;
  webview2::add_report_commands(
      host, {[&window](const std::filesystem::path& path, std::function<void(bool)> printed) {
               print_to_pdf(window, path, std::move(printed));
             },
             open_with_system, config.env});
  webview2::add_file_dialog_commands(host, [&window] { return window.hwnd; });

  // The window first: a later copy finds it and hands over at once, and the clinician sees
  // something while the engine starts (seconds on a cold first start).
  Result<HWND> hwnd = create_window(config, claim.window_class(), window);
  if (!hwnd) return fail_start(window, hwnd.error());
  if (config.on_idle) SetTimer(hwnd.value(), kIdleTimer, kIdleIntervalMs, nullptr);
  ShowWindow(hwnd.value(), window.opens_maximised ? SW_SHOWMAXIMIZED : SW_SHOWDEFAULT);
  show_and_focus(hwnd.value());
  UpdateWindow(hwnd.value());

  Result<Loader> loader = load_loader();
  if (!loader) return fail_start(window, loader.error());
  LPWSTR version = nullptr;
  HRESULT found = loader->runtime_version(nullptr, &version);
  if (FAILED(found) || version == nullptr) {
    return fail_start(
        window, "the Microsoft Edge WebView2 runtime is not installed (" +
                    (FAILED(found) ? describe(found) : std::string("no version found")) + ")" +
                    kRuntimeHowTo);
  }
  CoTaskMemFree(version);

  // The engine's own files, in the user's local application data, never beside the
  // executable (Program Files is not writable) and never where the page's files are served.
  Result<std::filesystem::path> local = platform::local_app_data_dir();
  if (!local) return fail_start(window, "no folder for the web view's data: " + local.error());
  Result<std::filesystem::path> engine_data = engine_data_dir(local.value());
  if (!engine_data) {
    return fail_start(window, "no folder for the web view's data: " + engine_data.error());
  }
  // Where earlier versions kept the profile: never served, whatever is left there.
  host.refuse_below(local.value() / L"EBWebView");
  host.refuse_below(engine_data.value());

  auto environment_created = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                     HRESULT, ICoreWebView2Environment*>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [&](HRESULT result, ICoreWebView2Environment* environment) {
        if (window.hwnd == nullptr) return S_OK;
        if (FAILED(result) || environment == nullptr) {
          window.fail("the WebView2 environment could not be created: " + describe(result));
          return S_OK;
        }
        window.environment = Ref<ICoreWebView2Environment>::share(environment);
        create_controller(window);
        return S_OK;
      });
  HRESULT started = loader->create_environment(nullptr, engine_data.value().c_str(), nullptr,
                                               environment_created.get());
  if (FAILED(started)) {
    return fail_start(window,
                      "the WebView2 environment could not be created: " + describe(started));
  }

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (!window.failure.empty()) show_failure(window.hwnd, window.failure);
  if (window.hwnd != nullptr) DestroyWindow(window.hwnd);
  if (!window.failure.empty()) return Error(window.failure);
  return ok();
}

}  // namespace ombrevo::shell
