#pragma once

#include <string>
#include <string_view>

#include "shell/http_message.h"

// Which requests the loopback server answers, decided from the request head alone, so that
// a refusal happens before any body is read or any command or file is touched.
namespace ombrevo::shell {

// What the server knows of itself for the life of the process.
struct LoopbackIdentity {
  std::string host;         // expected Host header, e.g. "127.0.0.1:41234"
  std::string page_origin;  // e.g. "ombrevo://app"
  std::string secret;       // per-launch secret, 64 hex digits
};

// Route prefixes; the full forms are
//   POST /invoke/<secret>/<encodeURIComponent(command)>   body: the argument object's JSON
//   GET|HEAD /file/<secret>/<encodeURIComponent(absolute path)>
inline constexpr std::string_view kInvokeRoute = "/invoke/";
inline constexpr std::string_view kFileRoute = "/file/";

enum class RouteKind { kInvoke, kFile, kRefused };

struct Route {
  RouteKind kind = RouteKind::kRefused;
  int refusal_status = 0;  // HTTP status when kRefused
  std::string command;     // decoded command name, for kInvoke
  std::string file_path;   // decoded absolute path, for kFile
};

// Invoke needs POST, the right Host, the page origin in Origin and the secret; file needs
// GET or HEAD, the right Host and the secret (element loads such as <img> send no Origin).
// Anything else is refused with 403 (wrong host, origin or secret), 404 (unknown route),
// 405 (wrong method) or 400 (malformed escapes).
Route route_request(const HttpRequestHead& head, const LoopbackIdentity& self);

}  // namespace ombrevo::shell
