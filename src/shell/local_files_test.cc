/*
 * Tests the URL encoding, its decoding, the scope check and the media type choice. The text
 * functions run on plain tables, while resolve_local_file needs real files and links, so a fixture
 * builds a small tree in the temporary folder for it and removes it afterwards.
 */
#include "shell/local_files.h"

#include <gtest/gtest.h>

#include <fstream>

namespace ombrevo::shell {
namespace fs = std::filesystem;
namespace {

TEST(EncodeUriComponent, MatchesTheWebPlatform) {
  // Expected values as encodeURIComponent gives them.
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"/tmp/a b/level1.mp4", "%2Ftmp%2Fa%20b%2Flevel1.mp4"},
      {"C:\\Data\\x.png", "C%3A%5CData%5Cx.png"},
      {"-_.!~*'()", "-_.!~*'()"},
      {"#?&=+%", "%23%3F%26%3D%2B%25"},
      {"é", "%C3%A9"},
  };
  for (const Case& c : cases) EXPECT_EQ(encode_uri_component(c.in), c.out) << c.in;
}

TEST(PercentDecode, DecodesEscapesAndRefusesBrokenOnes) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  // Hex digits of either case are accepted, and "%c3%A9" must yield the two bytes of one letter.
  // The refused cases cover an escape cut short, one with other letters and an escaped NUL.
  const Case cases[] = {
      {"%2Ftmp%2Fa%20b", "/tmp/a b"},
      {"%c3%A9", "é"},
      {"plain", "plain"},
      {"%", std::nullopt},
      {"%2", std::nullopt},
      {"%zz", std::nullopt},
      {"a%00b", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

class ResolveLocalFile : public ::testing::Test {
 protected:
  // Builds a folder "res" to serve from, a sibling "res2" whose name merely starts the same, and
  // "documents" outside the scope. The two links cross the border in opposite directions: one
  // leads out of "res", the other from "documents" into it.
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("ombrevo-local-files-" +
             std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same seed and test name may have left, since
    // create_symlink fails on an existing name.
    fs::remove_all(root_);
    fs::create_directories(root_ / "res" / "scenarios");
    fs::create_directories(root_ / "res2");
    fs::create_directories(root_ / "documents");
    std::ofstream(root_ / "res" / "scenarios" / "level1.mp4") << "video";
    std::ofstream(root_ / "res2" / "x.mp4") << "sibling";
    std::ofstream(root_ / "documents" / "secret.txt") << "private";
    fs::create_symlink(root_ / "documents" / "secret.txt", root_ / "res" / "link-out.txt");
    fs::create_symlink(root_ / "res" / "scenarios" / "level1.mp4", root_ / "documents" / "in.mp4");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

TEST_F(ResolveLocalFile, ServesOnlyWhatLeadsIntoTheScope) {
  // The second folder is never created; it must be skipped without spoiling the match on the
  // first.
  std::vector<fs::path> scope = {root_ / "res", root_ / "missing-scope-folder"};
  std::string r = root_.string();
  struct Case {
    std::string path;
    LocalFileStatus want;
  };
  // A missing file is reported as not found only inside the scope; the same name under "documents"
  // is forbidden. A folder inside the scope is not found, as it is no regular file.
  const Case cases[] = {
      {r + "/res/scenarios/level1.mp4", LocalFileStatus::kFound},
      {r + "/res/./scenarios/../scenarios/level1.mp4", LocalFileStatus::kFound},
      {r + "/documents/in.mp4", LocalFileStatus::kFound},  // a link into the scope
      {r + "/res/../documents/secret.txt", LocalFileStatus::kForbidden},
      {r + "/res/link-out.txt", LocalFileStatus::kForbidden},
      {r + "/res2/x.mp4", LocalFileStatus::kForbidden},
      {r + "/documents/secret.txt", LocalFileStatus::kForbidden},
      {r + "/documents/missing.mp4", LocalFileStatus::kForbidden},
      {r + "/res/scenarios/missing.mp4", LocalFileStatus::kNotFound},
      {r + "/res/scenarios", LocalFileStatus::kNotFound},
      {"res/scenarios/level1.mp4", LocalFileStatus::kForbidden},
      {"", LocalFileStatus::kForbidden},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_local_file(c.path, scope).status, c.want) << c.path;
  }
  // The path handed back must be the link's target, not the link that was asked for.
  LocalFileLookup found = resolve_local_file(r + "/documents/in.mp4", scope);
  EXPECT_EQ(found.path, fs::canonical(root_ / "res" / "scenarios" / "level1.mp4"));
}

TEST(MediaTypeFor, UsesNameThenContent) {
  struct Case {
    std::string name, leading, want;
  };
  // The video sample is split into two literals because the "f" of "ftyp" would otherwise be read
  // as one more hex digit of \x18. Its length of 12 is given because the text starts with NUL
  // bytes, at which a plain literal would end. The last case has an extension only in its folder
  // name, which must not count.
  const Case cases[] = {
      {"level1.mp4", "", "video/mp4"},
      {"a.WEBM", "", "video/webm"},
      {"level1.png", "", "image/png"},
      {"poster.JPG", "", "image/jpeg"},
      {"x.jpeg", "", "image/jpeg"},
      {"noext", std::string("\x89PNG\r\n\x1a\n", 8), "image/png"},
      {"noext", "\xff\xd8\xff\xe0", "image/jpeg"},
      {"noext", "\x1a\x45\xdf\xa3", "video/webm"},
      {"noext",
       std::string("\0\0\0\x18"
                   "ftypmp42",
                   12),
       "video/mp4"},
      {"noext", "", "application/octet-stream"},
      {"dir.mp4/noext", "xx", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(media_type_for(c.name, c.leading), c.want) << c.name;
}

}  // namespace
}  // namespace ombrevo::shell
