#include "shell/webview2/webview_host.h"

#include <algorithm>
#include <fstream>
#include <new>
#include <system_error>

#include "platform/utf8.h"
#include "shell/bridge_script.h"
#include "shell/http_message.h"
#include "shell/local_files.h"
#include "shell/loopback_routes.h"

namespace ombrevo::shell::webview2 {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds ASCII letters only, independent of the locale. The size test comes first because
// std::equal takes its length from `a` alone and would read past a shorter `b`.
bool equal_without_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

WebResponse plain(int status, std::string reason) {
  WebResponse response;
  response.status = status;
  response.reason = std::move(reason);
  return response;
}

// Every answer of the file origin may be read by the page: the page draws scenario videos
// into a canvas it then captures, which needs a CORS-approved load.
void allow_page_origin(WebResponse& response) {
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(kPageOrigin));
  // A cross-origin script can read only a few basic response headers unless the others are named
  // here.
  response.headers.emplace_back("Access-Control-Expose-Headers",
                                "Content-Range, Accept-Ranges, Content-Length");
  response.headers.emplace_back("Vary", "Origin");
}

}  // namespace

// The returned view points into this request's headers, so it is valid only as long as the request
// is.
std::optional<std::string_view> WebRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equal_without_case(key, name)) return value;
  }
  return std::nullopt;
}

std::optional<std::string_view> path_on_origin(std::string_view uri, std::string_view origin) {
  if (uri.size() < origin.size() || !equal_without_case(uri.substr(0, origin.size()), origin)) {
    return std::nullopt;
  }
  std::string_view rest = uri.substr(origin.size());
  // The authority must end right here: "https://host.evil", "https://host:8443" and
  // "https://host@evil" are other origins.
  if (!rest.empty() && rest[0] != '/' && rest[0] != '?' && rest[0] != '#') return std::nullopt;
  std::size_t end = rest.find_first_of("?#");
  std::string_view path = rest.substr(0, end);
  // The result therefore starts with "/" in every case, which answer_file relies on when it drops
  // the first character.
  if (path.empty()) return std::string_view("/");
  return path;
}

// A successful payload is inserted as it stands, so it must already be valid JSON; an error is
// plain text and gets quoted by json_string.
std::string bridge_answer_json(const bridge::CommandReply& answer) {
  return answer.ok ? "{\"ok\":true,\"result\":" + answer.payload + "}"
                   : "{\"ok\":false,\"error\":" + json_string(answer.payload) + "}";
}

WebViewHost::WebViewHost(const ShellConfig& config, CommandHandler handler,
                         std::span<const EmbeddedPageFile> page)
    : config_(config), handler_(std::move(handler)), page_(page) {}

void WebViewHost::add_backend_command(std::string name, BackendCommand run) {
  // Registering a name again replaces the earlier command.
  backend_commands_.insert_or_assign(std::move(name), std::move(run));
}

std::string WebViewHost::entry_uri() const {
  return std::string(kPageOrigin) + "/" + config_.entry_page;
}

void WebViewHost::start(WebView& view, std::function<void(std::string)> failed,
                        const EngineSettings& settings) {
  view_ = &view;
  view.apply_settings(settings);
  view.add_request_filter(std::string(kPageOrigin) + "/*");
  view.add_request_filter(std::string(kFileOrigin) + "/*");
  // The first navigation waits for the script, so that the bridge object is there before any
  // page script runs.
  // Calls go to the page's own origin: the engine is known to drop the body of a cross-origin
  // POST, and of a Blob-backed one, on its way to the host, so the body is plain JSON text.
  view.add_script_on_document_created(
      bridge_script(BridgeRoutes{kPageOrigin, kFileOrigin, true}),
      [this, &view, failed = std::move(failed)](bool added) {
        if (!added) return failed("the bridge script could not be placed into the page");
        view.navigate(entry_uri());
      });
}

void WebViewHost::reload_after_failure() {
  if (view_ == nullptr) return;
  view_->navigate(entry_uri() + "?" + std::string(kReloadedAfterFailureQuery));
}

void WebViewHost::refuse_below(std::filesystem::path folder) {
  refused_.push_back(std::move(folder));
}

bool WebViewHost::allow_permission(std::string_view origin_uri, PermissionKind kind) {
  return shell::allow_permission(path_on_origin(origin_uri, kPageOrigin).has_value(), kind);
}

bool WebViewHost::allow_navigation(std::string_view uri) {
  return path_on_origin(uri, kPageOrigin).has_value();
}

void WebViewHost::on_request(std::shared_ptr<RequestEvent> event) {
  const WebRequest& request = event->request();
  // `path` is a view into the request's uri. Moving the shared pointer hands over ownership
  // without moving the event, so the view stays valid while the callee holds it.
  if (auto path = path_on_origin(request.uri, kPageOrigin)) {
    return answer_page(std::move(event), *path);
  }
  if (auto path = path_on_origin(request.uri, kFileOrigin)) {
    return answer_file_origin(std::move(event), *path);
  }
  event->respond(plain(404, "Not Found"));
}

void WebViewHost::answer_page(std::shared_ptr<RequestEvent> event, std::string_view path) {
  const WebRequest& request = event->request();
  const std::string& method = request.method;
  if (method == "POST" && path.starts_with(kInvokeRoute)) {
    // Same-origin calls carry the page's Origin; anything else is not the page.
    if (auto origin = request.header("Origin"); origin && *origin != kPageOrigin) {
      return event->respond(plain(403, "Forbidden"));
    }
    std::optional<std::string> command = percent_decode(path.substr(kInvokeRoute.size()));
    if (!command || command->empty()) return event->respond(plain(400, "Bad Request"));
    std::optional<CallTicket> ticket = parse_call_ticket(query_of(request.uri));
    return take_call(ticket, {std::move(event), std::move(*command), std::nullopt});
  }
  if (method != "GET" && method != "HEAD") return event->respond(plain(405, "Method Not Allowed"));
  Result<PageResponse> page = answer_page_request(page_, path);
  if (!page) return event->respond(plain(404, "Not Found"));
  WebResponse response = plain(200, "OK");
  response.headers.emplace_back("Content-Type", page->media_type);
  response.headers.emplace_back("Cache-Control", "no-cache");
  if (method == "GET") response.body = std::move(page->body);
  event->respond(std::move(response));
}

void WebViewHost::answer_file_origin(std::shared_ptr<RequestEvent> event, std::string_view path) {
  const WebRequest& request = event->request();
  // Files are only for the page: a request that names another origin is refused.
  if (auto origin = request.header("Origin"); origin && *origin != kPageOrigin) {
    WebResponse refused = plain(403, "Forbidden");
    allow_page_origin(refused);
    return event->respond(std::move(refused));
  }
  // The browser's preflight must be handled here, since answer_file would turn OPTIONS down with
  // 405.
  if (request.method == "OPTIONS") {
    WebResponse response = plain(204, "No Content");
    allow_page_origin(response);
    response.headers.emplace_back("Access-Control-Allow-Methods", "GET, HEAD");
    response.headers.emplace_back("Access-Control-Allow-Headers", "Range");
    return event->respond(std::move(response));
  }
  answer_file(*event, path);
}

void WebViewHost::answer_file(RequestEvent& event, std::string_view encoded_path) {
  const WebRequest& request = event.request();
  auto refuse = [&](int status, std::string reason) {
    WebResponse response = plain(status, std::move(reason));
    allow_page_origin(response);
    event.respond(std::move(response));
  };
  if (request.method != "GET" && request.method != "HEAD") {
    return refuse(405, "Method Not Allowed");
  }
  // One encoded component: the whole path, its separators escaped.
  std::string_view encoded = encoded_path.substr(1);
  if (encoded.find('/') != std::string_view::npos) return refuse(404, "Not Found");
  std::optional<std::string> decoded = percent_decode(encoded);
  if (!decoded) return refuse(400, "Bad Request");
  std::vector<std::filesystem::path> scope =
      config_.local_file_scope ? config_.local_file_scope() : std::vector<std::filesystem::path>{};
  LocalFileLookup lookup = resolve_local_file(*decoded, scope);
  if (lookup.status == LocalFileStatus::kForbidden) return refuse(403, "Forbidden");
  if (lookup.status == LocalFileStatus::kNotFound) return refuse(404, "Not Found");
  // The same containment test, with the refused folders as the scope.
  if (!refused_.empty() &&
      resolve_local_file(platform::path_to_utf8(lookup.path), refused_).status !=
          LocalFileStatus::kForbidden) {
    return refuse(403, "Forbidden");
  }

  std::error_code error;
  std::uint64_t size = std::filesystem::file_size(lookup.path, error);
  std::ifstream in(lookup.path, std::ios::binary);
  if (error || !in) return refuse(404, "Not Found");
  char leading[16];
  in.read(leading, sizeof leading);
  std::string type =
      media_type_for(lookup.path.filename().string(),
                     std::string_view(leading, static_cast<std::size_t>(in.gcount())));

  WebResponse response;
  allow_page_origin(response);
  response.headers.emplace_back("Accept-Ranges", "bytes");
  response.headers.emplace_back("Cache-Control", "no-cache");
  RangeDecision range = decide_range(request.header("Range"), size);
  if (range.kind == RangeKind::kUnsatisfiable) {
    response.status = 416;
    response.reason = "Range Not Satisfiable";
    response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return event.respond(std::move(response));
  }
  ByteRange bytes{0, size == 0 ? 0 : size - 1};
  response.status = 200;
  response.reason = "OK";
  if (range.kind == RangeKind::kPartial) {
    bytes = range.range;
    response.status = 206;
    response.reason = "Partial Content";
    response.headers.emplace_back("Content-Range", "bytes " + std::to_string(bytes.first) + "-" +
                                                       std::to_string(bytes.last) + "/" +
                                                       std::to_string(size));
  }
  std::uint64_t length = size == 0 ? 0 : bytes.last - bytes.first + 1;
  response.headers.emplace_back("Content-Type", type);
  response.headers.emplace_back("Content-Length", std::to_string(length));
  if (request.method == "GET" && length > 0) {
    response.file = FileSpan{lookup.path, bytes.first, length};
  }
  event.respond(std::move(response));
}

namespace {

WebResponse bridge_answer(const bridge::CommandReply& outcome) {
  WebResponse response = plain(200, "OK");
  allow_page_origin(response);
  response.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  response.headers.emplace_back("Cache-Control", "no-store");
  response.body = bridge_answer_json(outcome);
  return response;
}

}  // namespace

void WebViewHost::take_call(const std::optional<CallTicket>& ticket, Call call) {
  if (ticket && ticket->skip) {
    parts_.drop(*ticket);
    call.event->respond(bridge_answer({true, "null"}));
    return release(order_.give_up(*ticket));
  }
  if (ticket && ticket->parts > 1) {
    Result<std::string> part = call.event->read_body();
    BodyParts::Outcome outcome =
        part ? parts_.add(*ticket, *part)
             : BodyParts::Outcome{BodyParts::Step::kRefused,
                                  {},
                                  "The call's arguments could not be read: " + part.error()};
    if (!part) parts_.drop(*ticket);
    if (outcome.step == BodyParts::Step::kTaken) {
      return call.event->respond(bridge_answer({true, "null"}));
    }
    if (outcome.step == BodyParts::Step::kRefused) {
      call.event->respond(bridge_answer({false, std::move(outcome.error)}));
      return release(order_.give_up(*ticket));
    }
    call.joined_body = std::move(outcome.body);
  }
  release(order_.arrive(ticket, std::move(call)));
}

void WebViewHost::release(CallOrder<Call>::Released released) {
  for (Call& late : released.refused) {
    late.event->respond(bridge_answer({false, "The call came after the page had given it up"}));
  }
  for (Call& next : released.run) calls_.push_back(std::move(next));
  run_calls();
}

void WebViewHost::run_calls() {
  // A call that arrives while another runs (the handler may pump messages) waits its turn;
  // so does every call behind a backend command answered later.
  if (running_calls_) return;
  running_calls_ = true;
  while (!call_running_ && !calls_.empty()) {
    call_running_ = true;
    std::shared_ptr<RequestEvent> event = calls_.front().event;
    std::string command = calls_.front().command;
    std::optional<std::string> joined_body = std::move(calls_.front().joined_body);
    auto answered = std::make_shared<bool>(false);
    AnswerLater answer = [this, event, answered](bridge::CommandReply outcome) {
      if (*answered) return;
      *answered = true;
      WebResponse response = bridge_answer(outcome);
      std::string().swap(outcome.payload);
      event->respond(std::move(response));
      calls_.pop_front();
      call_running_ = false;
      run_calls();
    };

    Result<std::string> body =
        joined_body ? Result<std::string>(std::move(*joined_body)) : event->read_body();
    if (!body) {
      // Not the command's failure: the call never fully reached the host.
      *answered = true;
      WebResponse response = plain(kBodyMissingStatus, std::string(kBodyMissingReason));
      allow_page_origin(response);
      event->respond(std::move(response));
      calls_.pop_front();
      call_running_ = false;
      continue;
    }
    if (auto backend = backend_commands_.find(command); backend != backend_commands_.end()) {
      backend->second(*body, answer);
      continue;
    }
    bridge::CommandReply outcome;
    try {
      outcome = handler_(command, *body);
    } catch (const std::bad_alloc&) {
      outcome = {false, "Not enough memory to run the command: " + command};
    }
    answer(std::move(outcome));
  }
  running_calls_ = false;
}

}  // namespace ombrevo::shell::webview2
