/*
 * Decides from the request head alone which route answers, as a chain of early exits in which the
 * first failed check fixes the status. Host is checked first for both routes. After it the order
 * differs: invoke looks at method and origin before the slash, a file at the slash before method
 * and origin. Percent-decoding comes last, so the slash checks see the raw target.
 */
#include "shell/loopback_routes.h"

#include "shell/local_files.h"

namespace ombrevo::shell {
namespace {

Route refused(int status) {
  Route route;
  route.refusal_status = status;
  return route;
}

}  // namespace

Route route_request(const HttpRequestHead& head, const LoopbackIdentity& self) {
  auto host = head.header("Host");
  if (!host || !constant_time_equal(*host, self.host)) return refused(403);
  std::string_view target = head.target;
  // Query and fragment carry nothing here; a "?" inside a path arrives as %3F.
  if (std::size_t query = target.find('?'); query != std::string_view::npos) {
    target = target.substr(0, query);
  }

  if (target.starts_with(kInvokeRoute)) {
    // Comes before the Origin check, so an OPTIONS preflight gets 405 even from the page itself.
    if (head.method != "POST") return refused(405);
    auto origin = head.header("Origin");
    if (!origin || *origin != self.page_origin) return refused(403);
    std::string_view name = target.substr(kInvokeRoute.size());
    // Tested on the raw name: "a/b" is refused, while "a%2Fb" passes as the single command "a/b".
    if (name.find('/') != std::string_view::npos) return refused(404);
    auto command = percent_decode(name);
    if (!command || command->empty()) return refused(400);
    Route route;
    route.kind = RouteKind::kInvoke;
    route.command = std::move(*command);
    return route;
  }
  std::string_view encoded = target.substr(1);
  if (encoded.empty() || encoded.find('/') != std::string_view::npos) return refused(404);
  if (head.method != "GET" && head.method != "HEAD") return refused(405);
  auto origin = head.header("Origin");
  if (origin && *origin != self.page_origin) return refused(403);
  auto path = percent_decode(encoded);
  if (!path) return refused(400);
  Route route;
  route.kind = RouteKind::kFile;
  route.file_path = std::move(*path);
  return route;
}

std::string loopback_host(std::string_view secret, std::uint16_t port) {
  return std::string(secret) + ".localhost:" + std::to_string(port);
}

}  // namespace ombrevo::shell
