/*
 * Runs a table of request heads through route_request against one fixed identity and compares
 * kind, status and decoded text. Two builders make the heads: one sends the expected Host, so that
 * a row can exercise the later checks, the other sends a Host of the row's choosing. The host
 * format itself is pinned by a separate test.
 */
#include "shell/loopback_routes.h"

#include <gtest/gtest.h>

namespace ombrevo::shell {
namespace {

const std::string kSecret(52, 'a');
// Built from kSecret, so it must stay below it: globals in one source file are initialised in
// order of definition.
const LoopbackIdentity kSelf{loopback_host(kSecret, 4000), "ombrevo://app"};

// Sends the Host that route_request expects, with the extra headers after it; without extras the
// request has no Origin.
HttpRequestHead head(std::string method, std::string target,
                     std::vector<std::pair<std::string, std::string>> extra = {}) {
  HttpRequestHead h{std::move(method), std::move(target), {{"Host", kSelf.host}}};
  for (auto& header : extra) h.headers.push_back(std::move(header));
  return h;
}

// Host is the sole header here. A file request may lack an Origin, so a 403 on these GET rows can
// come from the host check alone.
HttpRequestHead with_host(std::string host, std::string method, std::string target) {
  return HttpRequestHead{std::move(method), std::move(target), {{"Host", std::move(host)}}};
}

TEST(LoopbackHost, CarriesTheSecretInTheHostName) {
  // Spelled out because head() takes its Host from kSelf too: the accepted rows below would still
  // pass if the format changed on both sides.
  EXPECT_EQ(kSelf.host, kSecret + ".localhost:4000");
}

TEST(RouteRequest, AcceptsOnlyTheTwoRoutesInTheirSafeForm) {
  const std::pair<std::string, std::string> page{"Origin", "ombrevo://app"};
  struct Case {
    const char* name;
    HttpRequestHead request;
    RouteKind kind;
    int status;
    // Compared with the command or the file path, depending on the kind; refused rows leave it
    // empty and it is not looked at.
    std::string decoded;
  };
  // Most refused rows are valid up to the check they aim at, so the status shows which check
  // answered. The preflight row carries the page origin, for instance, and still gets 405.
  // "/%2Fa%00b" has well-formed escapes yet expects 400, so percent_decode has to reject a decoded
  // NUL as well as the cut-off "%2".
  const Case cases[] = {
      {"invoke", head("POST", "/invoke/load_app_state", {page}), RouteKind::kInvoke, 0,
       "load_app_state"},
      {"invoke with escaped name", head("POST", "/invoke/a%20b", {page}), RouteKind::kInvoke, 0,
       "a b"},
      {"invoke without origin", head("POST", "/invoke/x"), RouteKind::kRefused, 403, ""},
      {"invoke from another origin", head("POST", "/invoke/x", {{"Origin", "http://evil.example"}}),
       RouteKind::kRefused, 403, ""},
      {"invoke with null origin", head("POST", "/invoke/x", {{"Origin", "null"}}),
       RouteKind::kRefused, 403, ""},
      {"invoke by GET", head("GET", "/invoke/x", {page}), RouteKind::kRefused, 405, ""},
      {"invoke preflight", head("OPTIONS", "/invoke/x", {page}), RouteKind::kRefused, 405, ""},
      {"invoke with empty name", head("POST", "/invoke/", {page}), RouteKind::kRefused, 400, ""},
      {"invoke with a deeper path", head("POST", "/invoke/a/b", {page}), RouteKind::kRefused, 404,
       ""},
      {"file", head("GET", "/%2Ftmp%2Fa.mp4"), RouteKind::kFile, 0, "/tmp/a.mp4"},
      {"file with query", head("GET", "/%2Ftmp%2Fa.mp4?t=1"), RouteKind::kFile, 0, "/tmp/a.mp4"},
      {"windows file", head("GET", "/C%3A%5CData%5Ca%20b.mp4"), RouteKind::kFile, 0,
       "C:\\Data\\a b.mp4"},
      {"file with page origin", head("HEAD", "/%2Fa", {page}), RouteKind::kFile, 0, "/a"},
      {"file from another origin", head("GET", "/%2Fa", {{"Origin", "http://evil.example"}}),
       RouteKind::kRefused, 403, ""},
      {"file by POST", head("POST", "/%2Fa", {page}), RouteKind::kRefused, 405, ""},
      {"file with broken escape", head("GET", "/%2"), RouteKind::kRefused, 400, ""},
      {"file with a NUL", head("GET", "/%2Fa%00b"), RouteKind::kRefused, 400, ""},
      {"unescaped separator", head("GET", "/tmp/a.mp4"), RouteKind::kRefused, 404, ""},
      {"root", head("GET", "/"), RouteKind::kRefused, 404, ""},
      {"the old path form", head("GET", "/file/" + kSecret + "/%2Fa"), RouteKind::kRefused, 404,
       ""},
      {"loopback address as host", with_host("127.0.0.1:4000", "GET", "/%2Fa"), RouteKind::kRefused,
       403, ""},
      {"bare localhost", with_host("localhost:4000", "GET", "/%2Fa"), RouteKind::kRefused, 403, ""},
      {"wrong secret", with_host(std::string(52, 'b') + ".localhost:4000", "GET", "/%2Fa"),
       RouteKind::kRefused, 403, ""},
      {"short secret", with_host("aaaa.localhost:4000", "GET", "/%2Fa"), RouteKind::kRefused, 403,
       ""},
      {"other port", with_host(kSecret + ".localhost:4001", "GET", "/%2Fa"), RouteKind::kRefused,
       403, ""},
      {"no port", with_host(kSecret + ".localhost", "GET", "/%2Fa"), RouteKind::kRefused, 403, ""},
      {"no host", HttpRequestHead{"GET", "/%2Fa", {}}, RouteKind::kRefused, 403, ""},
  };
  for (const Case& c : cases) {
    Route route = route_request(c.request, kSelf);
    EXPECT_EQ(route.kind, c.kind) << c.name;
    // Accepted rows expect 0, the default that route_request leaves untouched.
    EXPECT_EQ(route.refusal_status, c.status) << c.name;
    if (c.kind == RouteKind::kInvoke) {
      EXPECT_EQ(route.command, c.decoded) << c.name;
    }
    if (c.kind == RouteKind::kFile) {
      EXPECT_EQ(route.file_path, c.decoded) << c.name;
    }
  }
}

}  // namespace
}  // namespace ombrevo::shell
