#include "shell/webview2/webview_host.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/utf8.h"
#include "shell/local_files.h"
#include "shell/webview2/close_request.h"
#include "shell/webview2/file_range_stream.h"

namespace ombrevo::shell::webview2 {
namespace fs = std::filesystem;
namespace {

// The view as the engine would be driven: every call recorded in order, the script's
// completion held until the test releases it.
class FakeView : public WebView {
 public:
  void apply_settings(const EngineSettings& applied) override {
    settings = applied;
    settings_after = calls.size();
  }
  void add_request_filter(const std::string& uri_pattern) override {
    calls.push_back("filter " + uri_pattern);
  }
  void add_script_on_document_created(const std::string& script,
                                      std::function<void(bool)> added) override {
    calls.push_back("script");
    scripts.push_back(script);
    script_added = std::move(added);
  }
  void navigate(const std::string& uri) override { calls.push_back("navigate " + uri); }

  std::vector<std::string> calls;
  std::vector<std::string> scripts;
  std::function<void(bool)> script_added;
  std::optional<EngineSettings> settings;
  std::size_t settings_after = 0;  // how many other calls came before the settings
};

// One request as the engine raises it; keeps what the host answered.
class FakeRequest : public RequestEvent {
 public:
  // A body of nullopt is one the engine did not deliver.
  FakeRequest(std::string method, std::string uri, std::optional<std::string> body = "",
              Headers headers = {})
      : body_(std::move(body)) {
    request_ = {std::move(method), std::move(uri), std::move(headers)};
  }
  const WebRequest& request() const override { return request_; }
  Result<std::string> read_body() override {
    if (!body_) return Error("the engine delivered no body");
    return *body_;
  }
  void respond(WebResponse response) override {
    ++answers;
    if (on_respond) on_respond();
    answer = std::move(response);
  }

  std::optional<std::string> answer_header(std::string_view name) const {
    // Borrows the header lookup of WebRequest by wrapping the answer's headers in a request with
    // no method or URI. The value is copied into a string because the wrapper is gone once this
    // returns.
    WebRequest head{{}, {}, answer.headers};
    if (auto value = head.header(name)) return std::string(*value);
    return std::nullopt;
  }

  int answers = 0;
  WebResponse answer;
  std::function<void()> on_respond;

 private:
  WebRequest request_;
  std::optional<std::string> body_;
};

std::shared_ptr<FakeRequest> page_get(std::string path) {
  return std::make_shared<FakeRequest>("GET", std::string(kPageOrigin) + path);
}

std::shared_ptr<FakeRequest> call(std::string command, std::optional<std::string> body) {
  return std::make_shared<FakeRequest>(
      "POST", std::string(kPageOrigin) + "/invoke/" + encode_uri_component(command),
      std::move(body), Headers{{"Origin", std::string(kPageOrigin)}});
}

// The whole path becomes a single URL component, with its separators encoded too, and the host has
// to decode it back into a file path.
std::shared_ptr<FakeRequest> file_get(const fs::path& path, Headers headers = {}) {
  return std::make_shared<FakeRequest>(
      "GET", std::string(kFileOrigin) + "/" + encode_uri_component(platform::path_to_utf8(path)),
      "", std::move(headers));
}

// Reads a span through the real stream and returns its bytes, or the stream's error in parentheses
// so that a failed comparison prints the reason.
std::string read_span(const FileSpan& span) {
  Result<IStream*> stream = open_file_range_stream(span.path, span.offset, span.length);
  if (!stream) return "(" + stream.error() + ")";
  // Asks for 8 bytes more than the span holds, so a stream that ran past its end would return
  // surplus bytes and fail the comparison. For bytes 2-5 the buffer is 12 long and the read should
  // give 4.
  std::string bytes(static_cast<std::size_t>(span.length) + 8, '\0');
  ULONG got = 0;
  stream.value()->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got);
  // open_file_range_stream hands over a COM reference, which is given back here before the bytes
  // are compared.
  stream.value()->Release();
  bytes.resize(got);
  return bytes;
}

// Gives each test its own folder tree and a command handler that logs into `ran_`. The handler and
// the scope callback capture the fixture, so a host built from them must not be used after the
// test body ends.
class WebViewHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the folder name, so tests running at the same time don't share
    // files. The folder is cleared first in case an earlier run stopped before TearDown.
    root_ = fs::temp_directory_path() /
            ("ombrevo-webview2-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "documents");
    // Each byte is the digit of its own offset, which lets the range tests read the expected bytes
    // straight off the range.
    std::ofstream(root_ / "data" / "clip.mp4", std::ios::binary) << "0123456789";
    std::ofstream(root_ / "documents" / "secret.mp4", std::ios::binary) << "private";
    // Only `data` is in scope; `documents` is its sibling, so it can be reached from `data`
    // through "..".
    config_.local_file_scope = [this] { return std::vector<fs::path>{root_ / "data"}; };
  }
  void TearDown() override { fs::remove_all(root_); }

  // The core's handler: records what it ran and answers from `answers_`.
  CommandHandler handler() {
    return [this](std::string_view command, std::string_view args) {
      // Logged before the hook runs, so a hook that looks at `ran_` already finds the command that
      // is still running.
      ran_.push_back(std::string(command) + " " + std::string(args));
      if (during_command_) during_command_(command);
      // The arguments are pasted unquoted into the reply, so they must be JSON text themselves.
      // The failure message contains quotation marks to show that the host escapes it.
      return command == "fail" ? bridge::CommandReply{false, "It \"failed\""}
                               : bridge::CommandReply{true, "{\"echo\":" + std::string(args) + "}"};
    };
  }

  fs::path root_;
  ShellConfig config_;
  std::vector<std::string> ran_;
  std::function<void(std::string_view)> during_command_;
};

TEST_F(WebViewHostTest, StartPlacesTheBridgeBeforeTheFirstNavigation) {
  WebViewHost host(config_, handler(), embedded_page());
  FakeView view;
  std::string failure;
  // The callback writes to a local by reference, so `failure` has to outlive every completion the
  // test releases.
  host.start(view, [&](std::string why) { failure = why; });
  const std::vector<std::string> before = {"filter https://page.ombrevo.invalid/*",
                                           "filter https://files.ombrevo.invalid/*", "script"};
  // Nothing is loaded while the engine has not taken the script.
  EXPECT_EQ(view.calls, before);
  ASSERT_EQ(view.scripts.size(), 1u);
  EXPECT_NE(view.scripts[0].find("__OMBREVO_HOST__"), std::string::npos);
  // Calls to the page's own origin as JSON text, files from the second origin.
  EXPECT_NE(view.scripts[0].find("invokeServer = \"https://page.ombrevo.invalid\""),
            std::string::npos);
  EXPECT_NE(view.scripts[0].find("fileServer = \"https://files.ombrevo.invalid\""),
            std::string::npos);
  EXPECT_NE(view.scripts[0].find("textBody = true"), std::string::npos);
  // Releasing the completion with true is what lets the host navigate, which becomes the fourth
  // recorded call.
  view.script_added(true);
  ASSERT_EQ(view.calls.size(), 4u);
  EXPECT_EQ(view.calls.back(), "navigate https://page.ombrevo.invalid/index.html");
  EXPECT_EQ(failure, "");

  // When the engine refuses the script, the page must not load without its bridge: the last call
  // stays "script" and the reason goes to the failure callback.
  FakeView refusing;
  host.start(refusing, [&](std::string why) { failure = why; });
  refusing.script_added(false);
  EXPECT_EQ(refusing.calls.back(), "script");
  EXPECT_NE(failure, "");
}

TEST_F(WebViewHostTest, PagePathsAnswerEmbeddedFilesOrThePageDocument) {
  WebViewHost host(config_, handler(), embedded_page());
  std::string stylesheet;
  // The stylesheet's path is looked up in the embedded table, so the test keeps working when the
  // page build gives that file another name.
  for (const EmbeddedPageFile& file : embedded_page()) {
    if (file.key.ends_with(".css")) stylesheet = std::string(file.key);
  }
  ASSERT_NE(stylesheet, "");
  struct Case {
    std::string path;
    std::string type;
  };
  // A path such as /clients/42 names no embedded file but belongs to the page's own routing, so it
  // gets the page document with status 200 instead of 404. A query and a fragment don't change
  // that result either.
  const Case cases[] = {
      {"/clients/42", "text/html; charset=utf-8"},
      {"/", "text/html; charset=utf-8"},
      {"/index.html?x=1#top", "text/html; charset=utf-8"},
      {stylesheet, "text/css; charset=utf-8"},
  };
  for (const Case& c : cases) {
    auto request = page_get(c.path);
    host.on_request(request);
    EXPECT_EQ(request->answers, 1) << c.path;
    EXPECT_EQ(request->answer.status, 200) << c.path;
    EXPECT_EQ(request->answer_header("Content-Type"), c.type) << c.path;
    if (c.type.starts_with("text/html")) {
      EXPECT_NE(request->answer.body.find("<!doctype html>"), std::string::npos) << c.path;
    }
  }
}

TEST_F(WebViewHostTest, BridgeCallRunsTheCommandWithTheBodyAndAnswersItsJson) {
  WebViewHost host(config_, handler(), embedded_page());
  auto good = call("load app state", "{\"a\":[1,\"é\"]}");
  auto bad = call("fail", "{}");
  host.on_request(good);
  host.on_request(bad);
  // The command arrives with its spaces decoded, and the body reaches the handler byte for byte,
  // non-ASCII text included.
  EXPECT_EQ(ran_, (std::vector<std::string>{"load app state {\"a\":[1,\"é\"]}", "fail {}"}));
  EXPECT_EQ(good->answer.status, 200);
  // The handler's JSON is placed in `result` as it is, while an error is plain text and has to be
  // turned into a JSON string, as the next check shows.
  EXPECT_EQ(good->answer.body, "{\"ok\":true,\"result\":{\"echo\":{\"a\":[1,\"é\"]}}}");
  EXPECT_EQ(bad->answer.body, "{\"ok\":false,\"error\":\"It \\\"failed\\\"\"}");
  // The page reads the answer from script, so the host names the page's origin in the CORS header
  // and gives the body a JSON type.
  EXPECT_EQ(good->answer_header("Access-Control-Allow-Origin"), kPageOrigin);
  EXPECT_EQ(good->answer_header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(good->answers + bad->answers, 2);
}

// Commands must not nest. The second request comes in from inside the first command, has to wait
// in the queue, and is run by the outer on_request once the first has been answered.
TEST_F(WebViewHostTest, CallArrivingWhileAnotherRunsIsAnsweredAfterIt) {
  WebViewHost host(config_, handler(), embedded_page());
  std::vector<std::string> answered;
  auto first = call("first", "{}");
  auto second = call("second", "{}");
  first->on_respond = [&] { answered.push_back("first"); };
  second->on_respond = [&] { answered.push_back("second"); };
  // The engine raises the second request while the first command still runs (a handler
  // that pumps messages lets that happen).
  during_command_ = [&](std::string_view command) {
    // The hook runs for the second command as well; without this check it would hand the same
    // request to the host again.
    if (command != "first") return;
    host.on_request(second);
    // The inner on_request has returned by now, and the request is merely queued: no answer yet,
    // and only "first" in the log.
    EXPECT_EQ(second->answers, 0);
    EXPECT_EQ(ran_.size(), 1u);
  };
  host.on_request(first);
  EXPECT_EQ(answered, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(ran_, (std::vector<std::string>{"first {}", "second {}"}));
  // The queue is empty by the time the outer on_request returns, so no later request is needed to
  // set the second call going.
  EXPECT_EQ(host.pending_calls(), 0u);
}

TEST_F(WebViewHostTest, NumberedCallsRunInThePagesOrderAndPartsAreJoinedInTurn) {
  WebViewHost host(config_, handler(), embedded_page());
  auto numbered = [](const std::string& command, const std::string& query, std::string body) {
    return std::make_shared<FakeRequest>(
        "POST", std::string(kPageOrigin) + "/invoke/" + command + "?" + query, std::move(body),
        Headers{{"Origin", std::string(kPageOrigin)}});
  };
  // The engine hands over the small second call before the large first one.
  auto second = numbered("save_app_state", "call=p1.2", "{\"n\":2}");
  host.on_request(second);
  EXPECT_TRUE(ran_.empty());
  EXPECT_EQ(host.pending_calls(), 1u);
  auto part0 = numbered("save_app_state", "call=p1.1&part=0&parts=2", "{\"n\":");
  host.on_request(part0);
  EXPECT_EQ(part0->answer.body, "{\"ok\":true,\"result\":null}");
  EXPECT_TRUE(ran_.empty());
  auto part1 = numbered("save_app_state", "call=p1.1&part=1&parts=2", "1}");
  host.on_request(part1);
  EXPECT_EQ(ran_,
            (std::vector<std::string>{"save_app_state {\"n\":1}", "save_app_state {\"n\":2}"}));
  EXPECT_EQ(part1->answer.body, "{\"ok\":true,\"result\":{\"echo\":{\"n\":1}}}");
  EXPECT_EQ(second->answers, 1);

  // A repeated part refuses its call; the next call does not wait for it.
  host.on_request(numbered("x", "call=p1.3&part=0&parts=2", "{"));
  auto repeated = numbered("x", "call=p1.3&part=0&parts=2", "{");
  host.on_request(repeated);
  EXPECT_EQ(repeated->answer.body,
            "{\"ok\":false,\"error\":\"The call's body did not arrive whole: part 0 came "
            "twice\"}");
  host.on_request(numbered("after", "call=p1.4", "{}"));
  EXPECT_EQ(ran_.back(), "after {}");
  EXPECT_EQ(host.pending_calls(), 0u);
}

// A backend command may finish long after on_request has returned. Until its answer function is
// called, it holds its place at the head of the queue and the calls behind it don't start.
TEST_F(WebViewHostTest, BackendCommandIsTakenBeforeTheCoreAndAnsweredLaterInOrder) {
  WebViewHost host(config_, handler(), embedded_page());
  AnswerLater answer_print;
  std::string print_args;
  host.add_backend_command("print to pdf", [&](std::string_view args, AnswerLater answer) {
    print_args = std::string(args);
    // Keeping the answer function and returning without calling it is what makes this command
    // asynchronous.
    answer_print = std::move(answer);
  });
  auto print = call("print to pdf", "{\"path\":\"x.pdf\"}");
  auto after = call("after", "{}");
  host.on_request(print);
  host.on_request(after);
  EXPECT_EQ(print_args, "{\"path\":\"x.pdf\"}");
  // Two things show here: the backend command did not reach the core's handler, and "after" is
  // still waiting for it.
  EXPECT_TRUE(ran_.empty());
  EXPECT_EQ(print->answers + after->answers, 0);

  // Answering also moves the queue on: "after" runs and is answered without another request from
  // the engine.
  answer_print({true, "null"});
  // Were this one let through, it could answer the print request twice or be taken for the answer
  // to a later call.
  answer_print({true, "\"twice\""});  // a second answer is ignored
  EXPECT_EQ(print->answers, 1);
  EXPECT_EQ(print->answer.body, "{\"ok\":true,\"result\":null}");
  EXPECT_EQ(ran_, std::vector<std::string>{"after {}"});
  EXPECT_EQ(after->answers, 1);
}

TEST_F(WebViewHostTest, UnsavedMediaCallIsTheWindowsOwnAndAnsweredAtOnce) {
  WebViewHost host(config_, handler(), embedded_page());
  CloseGuard guard;
  add_close_guard_command(host, guard);
  struct Case {
    std::string args;
    bool unsaved_after;
    std::string answer_start;
  };
  // The rows run in order against one guard. The first sets the flag, the two malformed calls must
  // leave it set while reporting an error, and the last clears it. A bad call that cleared the
  // flag would let the window close over unsaved media.
  const Case cases[] = {
      {"{\"unsaved\":true}", true, "{\"ok\":true,\"result\":null}"},
      {"{\"unsaved\":\"no\"}", true, "{\"ok\":false,\"error\":\"Invalid args `unsaved`"},
      {"{}", true, "{\"ok\":false,\"error\":\"Invalid args `unsaved`"},
      {"{\"unsaved\":false}", false, "{\"ok\":true,\"result\":null}"},
  };
  for (const Case& c : cases) {
    auto unsaved = call(std::string(kSetUnsavedMediaCommand), c.args);
    host.on_request(unsaved);
    EXPECT_EQ(unsaved->answers, 1) << c.args;
    // Searching backwards from position 0 can match only at the start, so this compares a prefix
    // and leaves the rest of the error text free.
    EXPECT_EQ(unsaved->answer.body.rfind(c.answer_start, 0), 0u) << unsaved->answer.body;
    EXPECT_EQ(guard.unsaved(), c.unsaved_after) << c.args;
  }
  // Never the core's, and the calls behind it are not held up.
  auto after = call("after", "{}");
  host.on_request(after);
  EXPECT_EQ(ran_, std::vector<std::string>{"after {}"});
  EXPECT_EQ(host.pending_calls(), 0u);
}

TEST(CloseRequest, AsksOnlyWhileUnsavedAndClosesOnlyOnDiscard) {
  struct Case {
    std::optional<bool> unsaved;  // what the page last sent (nothing: never sent)
    CloseChoice choice;
    bool asked, closes;
  };
  // In the first two rows the choice is "keep", yet the window closes. That shows the question was
  // not put at all, since an answer of "keep" would have held the window open.
  const Case cases[] = {
      {std::nullopt, CloseChoice::kKeep, false, true},
      {false, CloseChoice::kKeep, false, true},
      {true, CloseChoice::kKeep, true, false},
      {true, CloseChoice::kDiscard, true, true},
  };
  for (const Case& c : cases) {
    CloseGuard guard;
    // Without a value the guard is left as constructed, which stands for a page that closes before
    // it has sent anything.
    if (c.unsaved) {
      guard.answer_call(kSetUnsavedMediaCommand,
                        *c.unsaved ? "{\"unsaved\":true}" : "{\"unsaved\":false}");
    }
    int asked = 0;
    // The callback stands in for the dialog and counts its calls, so asking twice would fail as
    // surely as not asking.
    bool closes = may_close(guard, [&] {
      ++asked;
      return c.choice;
    });
    EXPECT_EQ(asked, c.asked ? 1 : 0) << c.unsaved.value_or(false) << " " << c.closes;
    EXPECT_EQ(closes, c.closes) << c.unsaved.value_or(false) << " " << c.asked;
  }
}

TEST_F(WebViewHostTest, RefusedRequestsRunNothing) {
  WebViewHost host(config_, handler(), embedded_page());
  struct Case {
    std::string method, uri;
    Headers headers;
    int status;
  };
  const std::string page(kPageOrigin);
  const std::string files(kFileOrigin);
  // The statuses tell the reasons apart: 403 for a call from another origin, 400 for a command
  // name that is empty or has a broken percent escape, 405 for a method the origin doesn't take,
  // and 404 for a host that merely begins with the page's host name.
  const Case cases[] = {
      {"POST", page + "/invoke/x", {{"Origin", "https://evil.example"}}, 403},
      {"POST", page + "/invoke/%zz", {}, 400},
      {"POST", page + "/invoke/", {}, 400},
      {"PUT", page + "/invoke/x", {}, 405},
      {"POST", files + "/invoke/x", {}, 405},
      {"POST", "https://page.ombrevo.invalid.evil.example/invoke/x", {}, 404},
      {"DELETE", files + "/%2Ftmp", {}, 405},
  };
  for (const Case& c : cases) {
    auto request = std::make_shared<FakeRequest>(c.method, c.uri, "{}", c.headers);
    host.on_request(request);
    EXPECT_EQ(request->answers, 1) << c.method << " " << c.uri;
    EXPECT_EQ(request->answer.status, c.status) << c.method << " " << c.uri;
  }
  // Checked once after the loop, so it covers every row: a refusal has to come before the command
  // handler is reached.
  EXPECT_TRUE(ran_.empty());
}

TEST_F(WebViewHostTest, RangesAnswerTheRightBytesStreamedFromTheFile) {
  WebViewHost host(config_, handler(), embedded_page());
  struct Case {
    std::optional<std::string> range;
    int status;
    std::optional<std::string> content_range;
    std::string bytes;
  };
  // The file has 10 bytes and both ends of a range are inclusive, so 2-5 is 4 bytes. An open end
  // runs to byte 9, and "-3" means the last three, starting at 10 - 3 = 7. A start of 10 lies just
  // past the last byte, so it gets 416 with the size alone.
  const Case cases[] = {
      {std::nullopt, 200, std::nullopt, "0123456789"},
      {"bytes=2-5", 206, "bytes 2-5/10", "2345"},
      {"bytes=7-", 206, "bytes 7-9/10", "789"},
      {"bytes=-3", 206, "bytes 7-9/10", "789"},
      {"bytes=10-", 416, "bytes */10", ""},
  };
  for (const Case& c : cases) {
    Headers headers = {{"Origin", std::string(kPageOrigin)}};
    if (c.range) headers.emplace_back("Range", *c.range);
    auto request = file_get(root_ / "data" / "clip.mp4", headers);
    host.on_request(request);
    std::string label = c.range.value_or("(whole)");
    EXPECT_EQ(request->answer.status, c.status) << label;
    EXPECT_EQ(request->answer_header("Content-Range"), c.content_range) << label;
    // Expected on the 416 answer too, not just on those that carry bytes.
    EXPECT_EQ(request->answer_header("Access-Control-Allow-Origin"), kPageOrigin) << label;
    // The host answers with a span of the file and not with the bytes, so the test reads the span
    // itself. The 416 answer has no span and compares as empty.
    EXPECT_EQ(request->answer.file ? read_span(*request->answer.file) : "", c.bytes) << label;
    if (c.status != 416) {
      EXPECT_EQ(request->answer_header("Content-Type"), "video/mp4") << label;
      // The length is that of the part sent, such as 4 for bytes 2-5, and not the file's size of
      // 10.
      EXPECT_EQ(request->answer_header("Content-Length"), std::to_string(c.bytes.size())) << label;
    }
  }
}

TEST_F(WebViewHostTest, AnOpenEndedRangeOfALongFileIsAnsweredWithAtMost8MiB) {
  WebViewHost host(config_, handler(), embedded_page());
  const std::uint64_t size = 9 * 1024 * 1024;
  std::ofstream(root_ / "data" / "long.webm", std::ios::binary) << std::string(size, 'v');
  for (const char* range : {"bytes=0-", "bytes=0-9437183"}) {
    auto request = file_get(root_ / "data" / "long.webm",
                            {{"Origin", std::string(kPageOrigin)}, {"Range", range}});
    host.on_request(request);
    EXPECT_EQ(request->answer.status, 206) << range;
    EXPECT_EQ(request->answer_header("Content-Range"), "bytes 0-8388607/9437184") << range;
    EXPECT_EQ(request->answer_header("Content-Length"), "8388608") << range;
    ASSERT_TRUE(request->answer.file.has_value()) << range;
    EXPECT_EQ(request->answer.file->length, 8u * 1024 * 1024) << range;
  }
}

TEST_F(WebViewHostTest, PathsOutsideTheScopeAreForbiddenAndNothingIsOpened) {
  WebViewHost host(config_, handler(), embedded_page());
  // The second path starts inside `data` as text but leads out of it, so comparing prefixes
  // without resolving ".." would let it through. The third doesn't exist and still gets 403, so
  // the answer doesn't reveal which files exist outside the scope.
  const fs::path outside[] = {
      root_ / "documents" / "secret.mp4",
      root_ / "data" / ".." / "documents" / "secret.mp4",
      root_ / "documents" / "missing.mp4",
  };
  for (const fs::path& path : outside) {
    auto request = file_get(path);
    host.on_request(request);
    EXPECT_EQ(request->answer.status, 403) << path;
    EXPECT_FALSE(request->answer.file.has_value()) << path;
    EXPECT_TRUE(request->answer.body.empty()) << path;
  }
  // Inside the scope a missing file may be reported as such, with 404.
  auto missing = file_get(root_ / "data" / "missing.mp4");
  host.on_request(missing);
  EXPECT_EQ(missing->answer.status, 404);
}

TEST_F(WebViewHostTest, NonAsciiPathRoundTripsThroughTheFileUrl) {
  WebViewHost host(config_, handler(), embedded_page());
  fs::path file = root_ / "data" / platform::path_from_utf8("Émilie 日本 ü.webm");
  std::ofstream(file, std::ios::binary) << "webm!";
  std::string uri =
      std::string(kFileOrigin) + "/" + encode_uri_component(platform::path_to_utf8(file));
  // The URL holds one path component, ASCII only, as encodeURIComponent gives it.
  EXPECT_EQ(uri.find('/', kFileOrigin.size() + 1), std::string::npos);
  auto request = std::make_shared<FakeRequest>("GET", uri);
  host.on_request(request);
  ASSERT_EQ(request->answer.status, 200);
  ASSERT_TRUE(request->answer.file.has_value());
  // Compares the files and not the spelling of their paths, because the host may answer with a
  // resolved form of the path it was asked for.
  EXPECT_TRUE(fs::equivalent(request->answer.file->path, file));
  EXPECT_EQ(read_span(*request->answer.file), "webm!");
}

TEST(WebViewHostPolicy, OnlyCameraAndMicrophoneForThePageOrigin) {
  struct Case {
    std::string origin;
    PermissionKind kind;
    bool allowed;
  };
  // The host must match as a whole: the file origin and a host that merely starts with the page's
  // name are both refused. Other kinds of permission are refused even to the page.
  const Case cases[] = {
      {"https://page.ombrevo.invalid/", PermissionKind::kCamera, true},
      {"https://page.ombrevo.invalid/clients/42", PermissionKind::kMicrophone, true},
      {"https://page.ombrevo.invalid/", PermissionKind::kOther, false},
      {"https://files.ombrevo.invalid/", PermissionKind::kCamera, false},
      {"https://page.ombrevo.invalid.evil.example/", PermissionKind::kCamera, false},
      {"https://evil.example/", PermissionKind::kMicrophone, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WebViewHost::allow_permission(c.origin, c.kind), c.allowed)
        << c.origin << " " << static_cast<int>(c.kind);
  }
}

TEST(WebViewHostPolicy, NavigationStaysOnThePageOrigin) {
  struct Case {
    std::string uri;
    bool allowed;
  };
  // Scheme, host and port must all agree, with letter case ignored in the first two. In the row
  // with "@", the page's name is only user information and the real host comes after it, so a
  // prefix comparison would be fooled.
  const Case cases[] = {
      {"https://page.ombrevo.invalid/index.html", true},
      {"HTTPS://PAGE.OMBREVO.INVALID/clients/42?x#y", true},
      {"https://page.ombrevo.invalid", true},
      {"https://example.com/", false},
      {"https://files.ombrevo.invalid/%2Ftmp%2Fa.mp4", false},
      {"https://page.ombrevo.invalid.evil.example/", false},
      {"https://page.ombrevo.invalid@evil.example/", false},
      {"https://page.ombrevo.invalid:8443/", false},
      {"http://page.ombrevo.invalid/", false},
      {"file:///C:/Windows/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(WebViewHost::allow_navigation(c.uri), c.allowed) << c.uri;
}

}  // namespace
}  // namespace ombrevo::shell::webview2

namespace ombrevo::shell::webview2 {
namespace {

TEST_F(WebViewHostTest, EngineIsSetUpAsAnApplicationBeforeAnythingIsLoaded) {
  struct Case {
    std::optional<std::string_view> dev_tools_variable;
    bool dev_tools;
  };
  const Case cases[] = {
      {std::nullopt, false}, {"", false}, {"0", false}, {"yes", false}, {"1", true}};
  for (const Case& c : cases) {
    std::string name(c.dev_tools_variable.value_or("(unset)"));
    WebViewHost host(config_, handler(), embedded_page());
    FakeView view;
    host.start(
        view, [](std::string) {}, engine_settings(c.dev_tools_variable));
    view.script_added(true);
    ASSERT_TRUE(view.settings) << name;
    EXPECT_EQ(view.settings_after, 0u) << name;
    EXPECT_FALSE(view.settings->browser_accelerator_keys) << name;
    EXPECT_FALSE(view.settings->default_context_menus) << name;
    EXPECT_FALSE(view.settings->status_bar) << name;
    EXPECT_FALSE(view.settings->zoom_control) << name;
    EXPECT_EQ(view.settings->dev_tools, c.dev_tools) << name;
  }
}

TEST_F(WebViewHostTest, CallWhoseBodyNeverArrivedFailsAsATransportErrorAndRunsNothing) {
  WebViewHost host(config_, handler(), embedded_page());
  auto lost = call("save_app_state", std::nullopt);
  auto after = call("after", "{}");
  host.on_request(lost);
  host.on_request(after);
  EXPECT_EQ(lost->answers, 1);
  // Not a command's answer (which would read as the arguments' error): the call failed.
  EXPECT_EQ(lost->answer.status, kBodyMissingStatus);
  EXPECT_EQ(lost->answer.body, "");
  EXPECT_EQ(lost->answer_header("Access-Control-Allow-Origin"), kPageOrigin);
  EXPECT_EQ(ran_, std::vector<std::string>{"after {}"});
  EXPECT_EQ(after->answer.status, 200);
  EXPECT_EQ(host.pending_calls(), 0u);
}

TEST_F(WebViewHostTest, ProcessFailureReloadsOnlyForThePagesOwnProcess) {
  struct Case {
    ProcessFailure failure;
    FailureAction action;
    bool reloads, unsaved_after;
  };
  const Case cases[] = {
      {ProcessFailure::kRenderExited, FailureAction::kReloadPage, true, false},
      {ProcessFailure::kBrowserExited, FailureAction::kEnd, false, false},
      {ProcessFailure::kRenderUnresponsive, FailureAction::kNone, false, true},
      {ProcessFailure::kOther, FailureAction::kNone, false, true},
  };
  for (const Case& c : cases) {
    int kind = static_cast<int>(c.failure);
    WebViewHost host(config_, handler(), embedded_page());
    CloseGuard guard;
    add_close_guard_command(host, guard);
    FakeView view;
    host.start(view, [](std::string) {});
    view.script_added(true);
    host.on_request(call(std::string(kSetUnsavedMediaCommand), "{\"unsaved\":true}"));
    ASSERT_TRUE(guard.unsaved());
    std::size_t before = view.calls.size();

    EXPECT_EQ(handle_process_failure(c.failure, host, guard), c.action) << kind;
    EXPECT_EQ(guard.unsaved(), c.unsaved_after) << kind;
    if (c.reloads) {
      ASSERT_EQ(view.calls.size(), before + 1) << kind;
      EXPECT_EQ(view.calls.back(),
                "navigate https://page.ombrevo.invalid/index.html?reloaded=after-failure");
      EXPECT_TRUE(WebViewHost::allow_navigation(view.calls.back().substr(9)));
    } else {
      EXPECT_EQ(view.calls.size(), before) << kind;
    }
    // The reloaded page's calls are served as before.
    auto next = call("load_app_state", "{}");
    host.on_request(next);
    EXPECT_EQ(next->answer.status, 200) << kind;
  }
}

TEST_F(WebViewHostTest, RefusedFolderInsideTheScopeIsForbidden) {
  fs::create_directories(root_ / "data" / "EBWebView" / "Default");
  std::ofstream(root_ / "data" / "EBWebView" / "Default" / "Cookies", std::ios::binary) << "c";
  std::ofstream(root_ / "data" / "EBWebViewer.mp4", std::ios::binary) << "next door";
  WebViewHost host(config_, handler(), embedded_page());
  host.refuse_below(root_ / "data" / "EBWebView");
  struct Case {
    fs::path path;
    int status;
  };
  const Case cases[] = {
      {root_ / "data" / "EBWebView" / "Default" / "Cookies", 403},
      {root_ / "data" / "EBWebView" / "Default" / ".." / "Default" / "Cookies", 403},
      {root_ / "data" / "EBWebViewer.mp4", 200},
      {root_ / "data" / "clip.mp4", 200},
  };
  for (const Case& c : cases) {
    auto request = file_get(c.path);
    host.on_request(request);
    EXPECT_EQ(request->answer.status, c.status) << c.path;
    EXPECT_EQ(request->answer.file.has_value(), c.status == 200) << c.path;
  }
}

}  // namespace
}  // namespace ombrevo::shell::webview2
