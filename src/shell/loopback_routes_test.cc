#include "shell/loopback_routes.h"

#include <gtest/gtest.h>

namespace ombrevo::shell {
namespace {

const LoopbackIdentity kSelf{"127.0.0.1:4000", "ombrevo://app", std::string(64, 'a')};

HttpRequestHead head(std::string method, std::string target,
                     std::vector<std::pair<std::string, std::string>> extra = {}) {
  HttpRequestHead h{std::move(method), std::move(target), {{"Host", "127.0.0.1:4000"}}};
  for (auto& header : extra) h.headers.push_back(std::move(header));
  return h;
}

TEST(RouteRequest, AcceptsOnlyTheTwoRoutesInTheirSafeForm) {
  const std::string secret = kSelf.secret;
  const std::pair<std::string, std::string> page{"Origin", "ombrevo://app"};
  struct Case {
    const char* name;
    HttpRequestHead request;
    RouteKind kind;
    int status;
    std::string decoded;
  };
  const Case cases[] = {
      {"invoke", head("POST", "/invoke/" + secret + "/load_app_state", {page}), RouteKind::kInvoke,
       0, "load_app_state"},
      {"invoke with escaped name", head("POST", "/invoke/" + secret + "/a%20b", {page}),
       RouteKind::kInvoke, 0, "a b"},
      {"invoke without origin", head("POST", "/invoke/" + secret + "/x"), RouteKind::kRefused, 403,
       ""},
      {"invoke from another origin",
       head("POST", "/invoke/" + secret + "/x", {{"Origin", "http://evil.example"}}),
       RouteKind::kRefused, 403, ""},
      {"invoke with null origin", head("POST", "/invoke/" + secret + "/x", {{"Origin", "null"}}),
       RouteKind::kRefused, 403, ""},
      {"invoke with wrong secret", head("POST", "/invoke/" + std::string(64, 'b') + "/x", {page}),
       RouteKind::kRefused, 403, ""},
      {"invoke with short secret", head("POST", "/invoke/aaaa/x", {page}), RouteKind::kRefused, 403,
       ""},
      {"invoke without secret", head("POST", "/invoke/x", {page}), RouteKind::kRefused, 403, ""},
      {"invoke by GET", head("GET", "/invoke/" + secret + "/x", {page}), RouteKind::kRefused, 405,
       ""},
      {"invoke preflight", head("OPTIONS", "/invoke/" + secret + "/x", {page}), RouteKind::kRefused,
       405, ""},
      {"invoke with empty name", head("POST", "/invoke/" + secret + "/", {page}),
       RouteKind::kRefused, 400, ""},
      {"file", head("GET", "/file/" + secret + "/%2Ftmp%2Fa.mp4"), RouteKind::kFile, 0,
       "/tmp/a.mp4"},
      {"file with page origin", head("HEAD", "/file/" + secret + "/%2Fa", {page}), RouteKind::kFile,
       0, "/a"},
      {"file from another origin",
       head("GET", "/file/" + secret + "/%2Fa", {{"Origin", "http://evil.example"}}),
       RouteKind::kRefused, 403, ""},
      {"file with wrong secret", head("GET", "/file/" + std::string(64, 'c') + "/%2Fa"),
       RouteKind::kRefused, 403, ""},
      {"file by POST", head("POST", "/file/" + secret + "/%2Fa", {page}), RouteKind::kRefused, 405,
       ""},
      {"file with broken escape", head("GET", "/file/" + secret + "/%2"), RouteKind::kRefused, 400,
       ""},
      {"unknown route", head("GET", "/" + secret), RouteKind::kRefused, 404, ""},
      {"wrong host",
       HttpRequestHead{"POST", "/invoke/" + secret + "/x", {{"Host", "evil.example:4000"}, page}},
       RouteKind::kRefused, 403, ""},
      {"no host", HttpRequestHead{"GET", "/file/" + secret + "/%2Fa", {}}, RouteKind::kRefused, 403,
       ""},
  };
  for (const Case& c : cases) {
    Route route = route_request(c.request, kSelf);
    EXPECT_EQ(route.kind, c.kind) << c.name;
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
