#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"
#include "shell/call_order.h"
#include "shell/engine_policy.h"
#include "shell/page_files.h"
#include "shell/shell.h"
#include "shell/webview2/window_policy.h"

// What the WebView2 window decides, apart from the engine: which requests it answers and how,
// the bridge calls' order, the permissions and navigations it allows. The COM glue
// (webview2_shell.cc) only translates the engine's interfaces to these and back, so all of it
// is tested against a fake view.
namespace ombrevo::shell::webview2 {

// The two private origins. Both are intercepted before any network access, and ".invalid"
// names resolve nowhere should a request ever escape the filter.
inline constexpr std::string_view kPageOrigin = "https://page.ombrevo.invalid";
inline constexpr std::string_view kFileOrigin = "https://files.ombrevo.invalid";

using Headers = std::vector<std::pair<std::string, std::string>>;

struct WebRequest {
  std::string method;
  std::string uri;
  Headers headers;

  // Value of the first header named `name` (compared without case), or nullopt.
  std::optional<std::string_view> header(std::string_view name) const;
};

// Bytes of a file on disk, streamed by the glue rather than read into memory.
struct FileSpan {
  std::filesystem::path path;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct WebResponse {
  int status = 200;
  std::string reason;
  Headers headers;
  std::string body;              // the body, unless `file` is set
  std::optional<FileSpan> file;  // a file's bytes as the body
};

// One intercepted request. The glue holds the engine's deferral until respond() is called,
// which may be after the event handler has returned; respond() is called exactly once.
class RequestEvent {
 public:
  virtual ~RequestEvent() = default;
  virtual const WebRequest& request() const = 0;
  // The whole request body (a bridge call's argument JSON); fails with a description, also
  // when the engine delivered no body at all (it is known to drop some).
  virtual Result<std::string> read_body() = 0;
  virtual void respond(WebResponse response) = 0;
};

// What the host asks of the web view.
class WebView {
 public:
  virtual ~WebView() = default;
  virtual void apply_settings(const EngineSettings& settings) = 0;
  // `uri_pattern` as the engine's filter takes it, e.g. "https://host/*".
  virtual void add_request_filter(const std::string& uri_pattern) = 0;
  // `added` runs once the engine has taken the script (true) or refused it (false).
  virtual void add_script_on_document_created(const std::string& script,
                                              std::function<void(bool added)> added) = 0;
  virtual void navigate(const std::string& uri) = 0;
};

using shell::PermissionKind;

// Completes a command that the backend answers itself, now or later (e.g. once a file is
// written); must be called exactly once, on the UI thread.
using AnswerLater = std::function<void(bridge::CommandReply)>;
// A command that the backend answers itself instead of the core handler.
using BackendCommand = std::function<void(std::string_view args_json, AnswerLater answer)>;

class WebViewHost {
 public:
  // `page` is the embedded page build (embedded_page() in the application).
  WebViewHost(const ShellConfig& config, CommandHandler handler,
              std::span<const EmbeddedPageFile> page);

  // Registers a command answered by the backend, taken before the core handler sees it.
  // Calls stay in arrival order: the next call waits until this one is answered.
  void add_backend_command(std::string name, BackendCommand run);

  // Sets the view up: its settings, filters for both origins, the bridge script, and, once the
  // script is in place, the first navigation to the entry page. `failed` runs if the script is
  // refused. `view` must outlive the host's use of it.
  void start(WebView& view, std::function<void(std::string)> failed,
             const EngineSettings& settings = engine_settings(std::nullopt));

  // Loads the entry page again after the page's process failed, with the query that has the
  // page say so once.
  void reload_after_failure();

  // The local-file mapping refuses anything inside `folder` (as forbidden), even where the
  // scope would allow it: the engine's own profile, for one.
  void refuse_below(std::filesystem::path folder);

  // Answers a request on either origin (anything else is answered 404). Bridge calls (POST
  // /invoke/<command> on the page origin) are run one at a time, in the order the page made
  // them (call_order.h; calls without a number in arrival order), each answered once. A body
  // over 64 MiB comes in parts, each but the last answered {"ok":true,"result":null} at once,
  // joined before the command runs.
  void on_request(std::shared_ptr<RequestEvent> event);

  // Camera and microphone for the page origin only; everything else denied.
  static bool allow_permission(std::string_view origin_uri, PermissionKind kind);
  // Only the page origin may be shown in the window.
  static bool allow_navigation(std::string_view uri);

  std::string entry_uri() const;
  std::size_t pending_calls() const { return calls_.size() + order_.waiting(); }

 private:
  struct Call {
    std::shared_ptr<RequestEvent> event;
    std::string command;
    std::optional<std::string> joined_body;  // set when the body came in parts
  };

  void answer_page(std::shared_ptr<RequestEvent> event, std::string_view path);
  void answer_file_origin(std::shared_ptr<RequestEvent> event, std::string_view path);
  void answer_file(RequestEvent& event, std::string_view encoded_path);
  void run_calls();
  void take_call(const std::optional<CallTicket>& ticket, Call call);
  void release(CallOrder<Call>::Released released);

  const ShellConfig& config_;
  CommandHandler handler_;
  WebView* view_ = nullptr;
  std::vector<std::filesystem::path> refused_;
  std::span<const EmbeddedPageFile> page_;
  std::map<std::string, BackendCommand, std::less<>> backend_commands_;
  std::deque<Call> calls_;
  CallOrder<Call> order_;
  BodyParts parts_;
  bool call_running_ = false;
  bool running_calls_ = false;
};

// The path part of `uri` (from the first "/" after the authority, without query or fragment)
// when `uri` lies on `origin`; nullopt otherwise. Scheme and host are compared without case.
std::optional<std::string_view> path_on_origin(std::string_view uri, std::string_view origin);

// The transport failure answered when a call's body cannot be had: the page's invoke() then
// rejects as for any failed call, and no command runs.
inline constexpr int kBodyMissingStatus = 500;
inline constexpr std::string_view kBodyMissingReason = "Call Body Not Received";

// The answer body of a bridge call: {"ok":true,"result":...} or {"ok":false,"error":"..."}.
std::string bridge_answer_json(const bridge::CommandReply& answer);

}  // namespace ombrevo::shell::webview2
