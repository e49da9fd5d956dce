#include "shell/webview2/report_commands.h"

#include <gtest/gtest.h>

#include "json/json_writer.h"
#include "platform/utf8.h"
#include "shell/local_files.h"
#include "testing/scratch_dir.h"

namespace ombrevo::shell::webview2 {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kId = "0b6f1f0e-3c9a-4d8e-9f00-1a2b3c4d5e6f";

// One bridge call as the engine raises it; keeps what the host answered.
class Call : public RequestEvent {
 public:
  Call(std::string_view command, std::string args) : body_(std::move(args)) {
    request_ = {"POST",
                std::string(kPageOrigin) + "/invoke/" + encode_uri_component(command),
                {{"Origin", std::string(kPageOrigin)}}};
  }
  const WebRequest& request() const override { return request_; }
  Result<std::string> read_body() override { return body_; }
  void respond(WebResponse response) override {
    ++answers;
    body = std::move(response.body);
  }
  // A count rather than a flag, so that a second answer to the same call would show.
  int answers = 0;
  std::string body;

 private:
  WebRequest request_;
  std::string body_;
};

class ReportCommandsTest : public testing::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    ReportActions actions;
    actions.env = env();
    actions.print_to_pdf = [this](const fs::path& path, std::function<void(bool)> printed) {
      printing_ = path;
      printed_ = std::move(printed);
    };
    actions.open_file = [this](const fs::path& file) {
      opened_.push_back(file);
      return viewer_;
    };
    add_report_commands(host_, std::move(actions));
  }
  std::shared_ptr<Call> send(std::string_view command, std::string args) {
    auto call = std::make_shared<Call>(command, std::move(args));
    host_.on_request(call);
    return call;
  }
  static std::string report_args() {
    return "{\"patientId\":\"" + std::string(kId) +
           "\",\"from\":\"2026-11-15\",\"to\":\"2026-12-14\"}";
  }

  // config_ and ran_ come before host_, which is built from the first and has a command handler
  // that writes to the second.
  ShellConfig config_;
  std::vector<std::string> ran_;
  WebViewHost host_{config_,
                    [this](std::string_view command, std::string_view) {
                      ran_.emplace_back(command);
                      return bridge::CommandReply{true, "null"};
                    },
                    {}};
  fs::path printing_;
  std::function<void(bool)> printed_;
  std::vector<fs::path> opened_;
  bool viewer_ = true;
};

TEST_F(ReportCommandsTest, ReportIsAnsweredOncePrintedAndCallsBehindItWait) {
  auto report = send("save_progress_report_pdf", report_args());
  auto after = send("after", "{}");
  ASSERT_TRUE(printed_);
  // Printed into the reserved file, in the client's folder.
  EXPECT_EQ(printing_.filename(), "progress-report-2026-11-15-2026-12-14.pdf");
  EXPECT_TRUE(fs::exists(printing_));
  EXPECT_EQ(report->answers + after->answers, 0);
  EXPECT_TRUE(ran_.empty());

  write_file(printing_, "%PDF-1.7 ...");
  printed_(true);
  printed_(false);  // a second completion changes nothing
  EXPECT_EQ(report->answers, 1);
  EXPECT_EQ(report->body, "{\"ok\":true,\"result\":" +
                              json::json_string(platform::path_to_utf8(printing_)) + "}");
  EXPECT_EQ(read_file(printing_), "%PDF-1.7 ...");
  EXPECT_EQ(ran_, std::vector<std::string>{"after"});
  EXPECT_EQ(after->answers, 1);
}

TEST_F(ReportCommandsTest, FailedPrintDiscardsTheReservedFile) {
  // The engine reports failure, or success without writing anything.
  for (bool engine_says : {false, true}) {
    auto report = send("save_progress_report_pdf", report_args());
    ASSERT_TRUE(printed_);
    fs::path reserved = printing_;
    ASSERT_TRUE(fs::exists(reserved));
    // The reserved file is still empty, so a claimed success is caught by its size of 0.
    printed_(engine_says);
    EXPECT_EQ(report->body,
              "{\"ok\":false,\"error\":\"Could not print progress report: the engine produced no "
              "PDF\"}")
        << engine_says;
    EXPECT_FALSE(fs::exists(reserved)) << engine_says;
    // Emptied so that the next check of printed_ can only pass through a new call of the fake
    // printer.
    printed_ = nullptr;
  }
  // Arguments the core refuses print nothing and are answered at once.
  auto bad = send("save_progress_report_pdf", "{\"patientId\":\"x\"}");
  EXPECT_FALSE(printed_);
  // rfind from position 0 can match only at the start, so this tests a prefix and leaves the rest
  // of the message open.
  EXPECT_EQ(bad->body.rfind("{\"ok\":false,\"error\":\"Invalid args", 0), 0u) << bad->body;
}

TEST_F(ReportCommandsTest, OpenMediaFileOpensOnlyCheckedFiles) {
  fs::path clip = patients_dir() / platform::path_from_utf8(kId) / "clip.mp4";
  write_file(clip, "video");
  write_file(root() / "elsewhere.mp4", "video");
  auto args = [](const fs::path& path) {
    return "{\"path\":" + json::json_string(platform::path_to_utf8(path)) + "}";
  };

  auto opened = send("open_media_file", args(clip));
  EXPECT_EQ(opened->body, "{\"ok\":true,\"result\":null}");
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_TRUE(fs::equivalent(opened_[0], clip));

  viewer_ = false;
  auto no_viewer = send("open_media_file", args(clip));
  EXPECT_EQ(no_viewer->body,
            "{\"ok\":false,\"error\":\"Could not open media file: the system has no viewer for "
            "it\"}");

  auto outside = send("open_media_file", args(root() / "elsewhere.mp4"));
  EXPECT_EQ(outside->body.rfind("{\"ok\":false", 0), 0u) << outside->body;
  EXPECT_EQ(opened_.size(), 2u);  // the refused file was never handed on
}

TEST(ReportPaper, LetterOnlyForTheUsMeasurementSystem) {
  EXPECT_EQ(paper_for_measure(L"1"), kLetter);
  EXPECT_EQ(paper_for_measure(L"0"), kA4);
  EXPECT_EQ(paper_for_measure(L""), kA4);
}

}  // namespace
}  // namespace ombrevo::shell::webview2
