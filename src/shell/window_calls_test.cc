#include "shell/window_calls.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/shell_calls.h"
#include "json/json_writer.h"
#include "platform/utf8.h"
#include "testing/scratch_dir.h"

namespace ombrevo::shell {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kId = "0b6f1f0e-3c9a-4d8e-9f00-1a2b3c4d5e6f";
const std::string kReportArgs =
    "{\"patientId\":\"" + std::string(kId) + "\",\"from\":\"2026-11-15\",\"to\":\"2026-12-14\"}";

// An engine that hands the PDF's bytes over (as Qt's does), held until the test completes it.
class WindowCallsTest : public testing::ScratchDirTest {
 protected:
  WindowCallsTest() {
    actions_.print_to_pdf = [this](const fs::path& path, std::function<void(PrintOutcome)> done) {
      printing_ = path;
      done_ = std::move(done);
    };
    actions_.open_file = [](const fs::path&) { return true; };
    actions_.env = env();
  }
  bool send(std::string_view command, std::string_view args) {
    return answer_window_call(command, args, actions_,
                              [this](bridge::CommandReply reply) { answers_.push_back(reply); });
  }

  WindowCallActions actions_;
  fs::path printing_;
  std::function<void(PrintOutcome)> done_;
  std::vector<bridge::CommandReply> answers_;
};

TEST_F(WindowCallsTest, HandedBytesAreWrittenIntoTheReservedFileAndOnlyTheFirstOutcomeCounts) {
  struct Case {
    std::string name;
    std::vector<PrintOutcome> outcomes;  // in the order the engine and the timer give them
    bool saved;
  };
  const Case cases[] = {
      {"printed", {{true, "%PDF-1.7 report"}}, true},
      {"printed, then a late timeout", {{true, "%PDF-1.7 report"}, {false, std::nullopt}}, true},
      {"no bytes", {{true, ""}}, false},
      {"timed out, then the late PDF", {{false, std::nullopt}, {true, "%PDF-1.7 late"}}, false},
  };
  for (const Case& c : cases) {
    answers_.clear();
    done_ = nullptr;
    ASSERT_TRUE(send(bridge::kSaveProgressReportPdf, kReportArgs)) << c.name;
    ASSERT_TRUE(done_) << c.name;
    fs::path reserved = printing_;
    EXPECT_TRUE(fs::exists(reserved)) << c.name;
    EXPECT_TRUE(answers_.empty()) << c.name;
    for (const PrintOutcome& outcome : c.outcomes) done_(outcome);
    ASSERT_EQ(answers_.size(), 1u) << c.name;
    EXPECT_EQ(answers_[0].ok, c.saved) << c.name;
    if (c.saved) {
      EXPECT_EQ(answers_[0].payload, json::json_string(platform::path_to_utf8(reserved)));
      EXPECT_EQ(read_file(reserved), "%PDF-1.7 report") << c.name;
    } else {
      EXPECT_EQ(answers_[0].payload, kNoPdfError) << c.name;
      EXPECT_FALSE(fs::exists(reserved)) << c.name;
    }
  }
}

TEST_F(WindowCallsTest, OtherCommandsAreNotTheWindowsAndRefusedArgumentsPrintNothing) {
  EXPECT_FALSE(send("load_app_state", "{}"));
  EXPECT_TRUE(answers_.empty());
  EXPECT_TRUE(send(bridge::kSaveProgressReportPdf, "{\"patientId\":\"x\"}"));
  EXPECT_FALSE(done_);
  ASSERT_EQ(answers_.size(), 1u);
  EXPECT_FALSE(answers_[0].ok);
}

}  // namespace
}  // namespace ombrevo::shell
