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
#include "shell/page_files.h"
#include "shell/shell.h"
#include "shell/webview2/close_request.h"
#include "shell/webview2/file_dialogs.h"
#include "shell/webview2/file_range_stream.h"
#include "shell/webview2/report_commands.h"
#include "shell/webview2/single_instance.h"
#include "shell/webview2/webview_host.h"

namespace ombrevo::shell {
namespace {

using platform::narrow;
using platform::widen;
using webview2::WebViewHost;

constexpr int kIconId = 32512;

// A printing engine that never calls back would hold every later call: give up after this.
constexpr UINT_PTR kPrintTimer = 1;
constexpr UINT kPrintTimeoutMs = 120'000;

// Owns one COM reference.
template <typename T>
class Ref {
 public:
  Ref() = default;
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
  T** out() {
    *this = Ref();
    return &p_;
  }
  explicit operator bool() const { return p_ != nullptr; }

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
  std::atomic<ULONG> references_{1};
  IID iid_;
  std::function<HRESULT(Args...)> run_;
};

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
  HMODULE module = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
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
  ~EngineRequest() override {
    // Never leave the engine waiting.
    if (deferral_) deferral_->Complete();
  }

  const webview2::WebRequest& request() const override { return request_; }

  Result<std::string> read_body() override {
    std::string body;
    if (!content_) return body;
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

  void add_request_filter(const std::string& uri_pattern) override {
    view_->AddWebResourceRequestedFilter(widen(uri_pattern).c_str(),
                                         COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  }
  void add_script_on_document_created(const std::string& script,
                                      std::function<void(bool)> added) override {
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
  const CloseGuard* close_guard = nullptr;
  bool asking_to_close = false;  // the close guard's question is showing
  HWND hwnd = nullptr;
  Ref<ICoreWebView2Environment> environment;
  Ref<ICoreWebView2Controller> controller;
  Ref<ICoreWebView2> view;
  std::unique_ptr<EngineView> engine_view;
  std::string failure;

  void fail(std::string why) {
    if (failure.empty()) failure = std::move(why);
    if (hwnd != nullptr) DestroyWindow(hwnd);
  }

  std::function<void(bool)> printing;  // the report being printed, until done or timed out

  // Ends the print under way, if any: `printed` tells whether a PDF was written.
  void finish_print(bool printed) {
    if (hwnd != nullptr) KillTimer(hwnd, kPrintTimer);
    if (auto done = std::exchange(printing, nullptr)) done(printed);
  }

  void fit_view() {
    if (!controller) return;
    RECT bounds;
    GetClientRect(hwnd, &bounds);
    controller->put_Bounds(bounds);
  }
};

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
    case WM_TIMER:
      if (wparam == kPrintTimer && window != nullptr) window->finish_print(false);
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
  type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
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
  // The inner size in logical pixels, scaled for the monitor the system placed the window on.
  UINT dpi = GetDpiForWindow(hwnd);
  if (dpi == 0) dpi = USER_DEFAULT_SCREEN_DPI;
  RECT frame{0, 0, MulDiv(config.inner_width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
             MulDiv(config.inner_height, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
  AdjustWindowRectExForDpi(&frame, kStyle, FALSE, 0, dpi);
  SetWindowPos(hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return hwnd;
}

void on_view_ready(Window& window) {
  ICoreWebView2* view = window.view.get();
  EventRegistrationToken token;
  Ref<ICoreWebView2Settings> settings;
  if (SUCCEEDED(view->get_Settings(settings.out())) && settings) {
    settings->put_IsStatusBarEnabled(FALSE);
  }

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

  window.engine_view = std::make_unique<EngineView>(window.view);
  window.host->start(*window.engine_view, [&window](std::string why) { window.fail(why); });
}

void create_controller(Window& window) {
  auto created = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                         ICoreWebView2Controller*>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [&window](HRESULT result, ICoreWebView2Controller* controller) {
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
  window.printing = std::move(printed);
  SetTimer(window.hwnd, kPrintTimer, kPrintTimeoutMs, nullptr);
  if (FAILED(view->PrintToPdf(path.c_str(), settings.get(), done.get()))) {
    window.finish_print(false);
  }
}

// Hands `file` to the system's viewer for its type.
bool open_with_system(const std::filesystem::path& file) {
  HINSTANCE opened = ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(opened) > 32;
}

class ComApartment {
 public:
  ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

}  // namespace

Status run_shell(int, char**, const ShellConfig& config, const CommandHandler& handler_fn) {
  ComApartment com;
  if (FAILED(com.result())) return Error("COM could not be started: " + describe(com.result()));

  webview2::DataFolderClaim claim = webview2::claim_data_folder(config.instance_folder);
  if (claim.claim() == webview2::Claim::kHandedOver) return ok();
  if (claim.claim() == webview2::Claim::kAlreadyOpen) {
    // Never a second window on the same data: say so, and end as a hand-over would.
    MessageBoxW(nullptr, webview2::kAlreadyOpenMessage, webview2::kAlreadyOpenTitle,
                MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
    return ok();
  }
  if (claim.claim() == webview2::Claim::kFirst && config.on_data_owned) config.on_data_owned();

  Result<Loader> loader = load_loader();
  if (!loader) return Error(loader.error());
  LPWSTR version = nullptr;
  HRESULT found = loader->runtime_version(nullptr, &version);
  if (FAILED(found) || version == nullptr) {
    return Error("the Microsoft Edge WebView2 runtime is not installed (" +
                 (FAILED(found) ? describe(found) : std::string("no version found")) + ")");
  }
  CoTaskMemFree(version);

  // The engine's own files, in the user's local application data, never beside the
  // executable (Program Files is not writable).
  Result<std::filesystem::path> local = platform::local_app_data_dir();
  if (!local) return Error("no folder for the web view's data: " + local.error());
  std::filesystem::path engine_data = local.value() / L"EBWebView";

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
             open_with_system});
  webview2::add_file_dialog_commands(host, [&window] { return window.hwnd; });

  auto environment_created = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                     HRESULT, ICoreWebView2Environment*>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [&](HRESULT result, ICoreWebView2Environment* environment) {
        if (FAILED(result) || environment == nullptr) {
          window.fail("the WebView2 environment could not be created: " + describe(result));
          PostQuitMessage(0);
          return S_OK;
        }
        window.environment = Ref<ICoreWebView2Environment>::share(environment);
        Result<HWND> hwnd = create_window(config, claim.window_class(), window);
        if (!hwnd) {
          window.fail(hwnd.error());
          PostQuitMessage(0);
          return S_OK;
        }
        ShowWindow(hwnd.value(), SW_SHOWDEFAULT);
        show_and_focus(hwnd.value());
        create_controller(window);
        return S_OK;
      });
  HRESULT started =
      loader->create_environment(nullptr, engine_data.c_str(), nullptr, environment_created.get());
  if (FAILED(started)) {
    return Error("the WebView2 environment could not be created: " + describe(started));
  }

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (window.hwnd != nullptr) DestroyWindow(window.hwnd);
  if (!window.failure.empty()) return Error(window.failure);
  return ok();
}

}  // namespace ombrevo::shell
