#pragma once

#include <string>
#include <string_view>

#include "shell/http_message.h"

// Which requests the loopback server answers, decided from the request head alone, so that
// a refusal happens before any body is read or any command or file is touched.
namespace ombrevo::shell {

// What the server knows of itself for the life of the process.
struct LoopbackIdentity {
  // Expected Host header, "<secret>.localhost:<port>": the per-launch secret travels in the
  // host name, so that a local-file URL's path is the encoded file path and nothing else.
  // Names below "localhost" resolve to the loopback address without asking DNS.
  std::string host;
  std::string page_origin;  // e.g. "ombrevo://app"
};

// The two routes:
//   POST /invoke/<encodeURIComponent(command)>   body: the argument object's JSON
//   GET|HEAD /<encodeURIComponent(absolute path)>
// An encoded path holds no "/", so the two can never be mistaken for each other.
inline constexpr std::string_view kInvokeRoute = "/invoke/";

enum class RouteKind { kInvoke, kFile, kRefused };

struct Route {
  RouteKind kind = RouteKind::kRefused;
  int refusal_status = 0;  // HTTP status when kRefused
  std::string command;     // decoded command name, for kInvoke
  std::string file_path;   // decoded absolute path, for kFile
};

// Every request needs the Host that carries the secret (compared in constant time). Invoke
// needs POST and the page origin in Origin; a file needs GET or HEAD and, when an Origin is
// sent, the page origin (element loads such as <img> send none). Anything else is refused
// with 403 (wrong host or origin), 404 (unknown route), 405 (wrong method) or 400
// (malformed escapes).
Route route_request(const HttpRequestHead& head, const LoopbackIdentity& self);

// "<secret>.localhost:<port>" for a secret of lower-case letters and digits.
std::string loopback_host(std::string_view secret, std::uint16_t port);

}  // namespace ombrevo::shell
