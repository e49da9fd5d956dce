#include "bridge/shell_calls.h"

#include <gtest/gtest.h>

#include "json/json_writer.h"
#include "media/report_files.h"
#include "platform/utf8.h"
#include "testing/scratch_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace ombrevo::bridge {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kId = "0b6f1f0e-3c9a-4d8e-9f00-1a2b3c4d5e6f";

TEST(ReportFileNames, CalendarDaysOnly) {
  struct Case {
    std::string_view text;
    bool day;
  };
  // Covers the leap year rule (2024 and 2000 have a February 29, 1900 and 2026 do not) and the
  // exact shape. "../x/12-14" and "+026-12-14" have the right length of ten but no four-digit
  // year; since the days become part of a file name, a separator must not get through.
  const Case cases[] = {
      {"2026-12-14", true},  {"2024-02-29", true},   {"2026-02-29", false}, {"1900-02-29", false},
      {"2000-02-29", true},  {"2026-13-01", false},  {"2026-00-10", false}, {"2026-04-31", false},
      {"2026-4-01", false},  {"2026-12-14 ", false}, {"../x/12-14", false}, {"", false},
      {"2026/12/14", false}, {"+026-12-14", false},
  };
  for (const Case& c : cases) EXPECT_EQ(media::is_calendar_day(c.text), c.day) << c.text;
  // Without a number the name has no suffix; the number 2 below adds "-2" before the extension.
  EXPECT_EQ(media::progress_report_file_name("2026-11-15", "2026-12-14"),
            "progress-report-2026-11-15-2026-12-14.pdf");
  EXPECT_EQ(media::progress_report_file_name("2026-11-15", "2026-12-14", 2),
            "progress-report-2026-11-15-2026-12-14-2.pdf");
}

class ShellCallsTest : public testing::ScratchDirTest {
 protected:
  // Values are inserted without JSON escaping, so they must not contain quotes or backslashes.
  static std::string report_args(std::string_view from, std::string_view to) {
    return "{\"patientId\":\"" + std::string(kId) + "\",\"from\":\"" + std::string(from) +
           "\",\"to\":\"" + std::string(to) + "\"}";
  }
  // The client's id is used unchanged as the folder name.
  fs::path client_dir() const { return patients_dir() / platform::path_from_utf8(kId); }
};

TEST_F(ShellCallsTest, BadReportArgumentsReserveNothing) {
  struct Case {
    std::string_view args;
    std::string_view error_start;
  };
  const Case cases[] = {
      {"[]", "Invalid args for command `save_progress_report_pdf`: expected a JSON object"},
      {"{\"from\":\"2026-12-01\",\"to\":\"2026-12-14\"}",
       "Invalid args `patientId` for command `save_progress_report_pdf`: missing"},
      {"{\"patientId\":7,\"from\":\"2026-12-01\",\"to\":\"2026-12-14\"}",
       "Invalid args `patientId` for command `save_progress_report_pdf`: expected a string"},
      {R"({"patientId":"a","from":"2026-12-01","to":"2026-12-14","to":"2026-12-15"})",
       "Invalid args for command `save_progress_report_pdf`: "},
      {R"({"patientId":"a","from":"2026-12-1","to":"2026-12-14"})",
       "Invalid args `from` for command `save_progress_report_pdf`: expected a day"},
      {R"({"patientId":"a","from":"2026-12-01","to":"../../x"})",
       "Invalid args `to` for command `save_progress_report_pdf`: expected a day"},
      {R"({"patientId":"a","from":"2026-12-14","to":"2026-12-01"})",
       "Could not create progress report file: the range ends before it begins"},
      {R"({"patientId":"../a","from":"2026-12-01","to":"2026-12-14"})",
       "Could not create patient-specific media directory: "},
  };
  for (const Case& c : cases) {
    Result<fs::path> reserved = prepare_progress_report(env(), c.args);
    ASSERT_FALSE(reserved.has_value()) << c.args;
    EXPECT_TRUE(reserved.error().starts_with(c.error_start))
        << c.args << " -> " << reserved.error();
  }
  EXPECT_FALSE(fs::exists(patients_dir()));
}

TEST_F(ShellCallsTest, ReportsAreNumberedAndNeverReplaceAFile) {
  std::string args = report_args("2026-11-15", "2026-12-14");
  Result<fs::path> first = prepare_progress_report(env(), args + " ");
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(*first, client_dir() / "progress-report-2026-11-15-2026-12-14.pdf");
  ASSERT_TRUE(media::write_progress_report(*first, "%PDF-1.4 first").has_value());

  Result<fs::path> second = prepare_progress_report(env(), args);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(second->filename(), "progress-report-2026-11-15-2026-12-14-1.pdf");
  // A reservation whose printing failed goes away and its name is free again.
  media::discard_progress_report_file(*second);
  Result<fs::path> third = prepare_progress_report(env(), args);
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(third->filename(), "progress-report-2026-11-15-2026-12-14-1.pdf");
  ASSERT_TRUE(media::write_progress_report(*third, "%PDF-1.4 second").has_value());

  EXPECT_EQ(read_file(*first), "%PDF-1.4 first");
  EXPECT_EQ(read_file(*third), "%PDF-1.4 second");
#ifndef _WIN32
  struct stat info {};
  ASSERT_EQ(::stat(third->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
}

TEST_F(ShellCallsTest, TrialExportsCarryAByteOrderMarkAndAreNumberedAndPrivate) {
  const std::string csv = "Date,Note\r\n2026-12-14,\"Ça, \"\"va\"\"\"\r\n";
  Result<fs::path> first = media::save_trials_csv(env(), kId, "2026-11-15", "2026-12-14", csv);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(*first, client_dir() / "trials-2026-11-15-2026-12-14.csv");
  Result<fs::path> second = media::save_trials_csv(env(), kId, "2026-11-15", "2026-12-14", "x");
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(second->filename(), "trials-2026-11-15-2026-12-14-1.csv");
  EXPECT_EQ(read_file(*first), "\xEF\xBB\xBF" + csv);
  EXPECT_EQ(read_file(*second), "\xEF\xBB\xBFx");
#ifndef _WIN32
  struct stat info {};
  ASSERT_EQ(::stat(second->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
  for (auto [from, to] :
       {std::pair{"2026-12-14", "2026-11-15"}, std::pair{"../..", "2026-11-15"}}) {
    Result<fs::path> refused = media::save_trials_csv(env(), kId, from, to, csv);
    ASSERT_FALSE(refused.has_value()) << from;
    EXPECT_EQ(refused.error().rfind("Could not save trials CSV: ", 0), 0u) << refused.error();
  }
}

TEST_F(ShellCallsTest, OpensOnlyFilesInsideThePatientMediaDirectory) {
  write_file(client_dir() / "report.pdf", "%PDF");
  write_file(app_dir() / "desktop-state.json", "{}");
  write_file(app_dir() / "patients2" / "x.pdf", "%PDF");
  auto args = [](const fs::path& path) {
    std::string text = "{\"path\":";
    json::append_json_string(text, platform::path_to_utf8(path));
    return text + "}";
  };
  Result<fs::path> inside = prepare_open_media_file(env(), args(client_dir() / "report.pdf"));
  ASSERT_TRUE(inside.has_value()) << inside.error();
  EXPECT_EQ(inside->filename(), "report.pdf");

  struct Case {
    fs::path path;
    std::string_view error_start;
  };
  const Case cases[] = {
      {client_dir() / ".." / ".." / "desktop-state.json",
       "Refused to open a file outside the patient media directory."},
      {app_dir() / "patients2" / "x.pdf",
       "Refused to open a file outside the patient media directory."},
      {client_dir(), "Could not open media file: not a file"},
      {client_dir() / "missing.pdf", "Could not open media file: "},
  };
  for (const Case& c : cases) {
    Result<fs::path> checked = prepare_open_media_file(env(), args(c.path));
    ASSERT_FALSE(checked.has_value()) << c.path;
    EXPECT_TRUE(checked.error().starts_with(c.error_start)) << checked.error();
  }
  Result<fs::path> typed = prepare_open_media_file(env(), "{\"path\":null}");
  ASSERT_FALSE(typed.has_value());
  EXPECT_EQ(typed.error(), "Invalid args `path` for command `open_media_file`: expected a string");
}

}  // namespace
}  // namespace ombrevo::bridge
