#include "shell/loopback_routes.h"

#include "shell/local_files.h"

namespace ombrevo::shell {
namespace {

Route refused(int status) {
  Route route;
  route.refusal_status = status;
  return route;
}

// Splits "<secret>/<rest>" and checks the secret; nullopt when it does not match.
std::optional<std::string_view> after_secret(std::string_view tail, std::string_view secret) {
  std::size_t slash = tail.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  if (!constant_time_equal(tail.substr(0, slash), secret)) return std::nullopt;
  return tail.substr(slash + 1);
}

}  // namespace

Route route_request(const HttpRequestHead& head, const LoopbackIdentity& self) {
  auto host = head.header("Host");
  if (!host || *host != self.host) return refused(403);
  std::string_view target = head.target;
  // Query and fragment carry nothing here; a "?" inside a path arrives as %3F.
  if (std::size_t query = target.find('?'); query != std::string_view::npos) {
    target = target.substr(0, query);
  }

  if (target.starts_with(kInvokeRoute)) {
    if (head.method != "POST") return refused(405);
    auto origin = head.header("Origin");
    if (!origin || *origin != self.page_origin) return refused(403);
    auto rest = after_secret(target.substr(kInvokeRoute.size()), self.secret);
    if (!rest) return refused(403);
    auto command = percent_decode(*rest);
    if (!command || command->empty()) return refused(400);
    Route route;
    route.kind = RouteKind::kInvoke;
    route.command = std::move(*command);
    return route;
  }
  if (target.starts_with(kFileRoute)) {
    if (head.method != "GET" && head.method != "HEAD") return refused(405);
    auto origin = head.header("Origin");
    if (origin && *origin != self.page_origin) return refused(403);
    auto rest = after_secret(target.substr(kFileRoute.size()), self.secret);
    if (!rest) return refused(403);
    auto path = percent_decode(*rest);
    if (!path) return refused(400);
    Route route;
    route.kind = RouteKind::kFile;
    route.file_path = std::move(*path);
    return route;
  }
  return refused(404);
}

}  // namespace ombrevo::shell
