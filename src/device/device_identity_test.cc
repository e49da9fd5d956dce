#include "device/device_identity.h"

#include <gtest/gtest.h>

#include <regex>

#include "testing/scratch_dir.h"

namespace ombrevo::device {
namespace {

namespace fs = std::filesystem;

// The third group must begin with 4 and the fourth with 8, 9, a or b. regex_match has to cover the
// whole text, so a trailing line break would fail too.
const std::regex kUuidV4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

class DeviceIdentityTest : public testing::ScratchDirTest {
 protected:
  fs::path uuid_file() const { return app_dir() / "device-uuid.txt"; }
};

TEST_F(DeviceIdentityTest, MakesStoresAndThenKeepsOneIdentifier) {
  Result<std::string> first = get_or_create_device_uuid(env());
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_TRUE(std::regex_match(*first, kUuidV4)) << *first;
  EXPECT_EQ(read_file(uuid_file()), *first);

  fs::remove(app_dir() / "desktop-state.json");
  Result<std::string> second = get_or_create_device_uuid(env());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(read_file(uuid_file()), *first);
}

TEST_F(DeviceIdentityTest, StoredTextIsTrimmedAndReturnedUnchecked) {
  struct Case {
    const char* name;
    std::string content;
    std::string expected;
  };
  const Case cases[] = {
      {"line break", "0f8fad5b-d9cb-469f-a165-70867728950e\n",
       "0f8fad5b-d9cb-469f-a165-70867728950e"},
      {"CRLF and tabs", "\t ABC \r\n", "ABC"},
      {"braces and case", "{0F8FAD5B}", "{0F8FAD5B}"},
      {"no-break and ideographic spaces", "\xC2\xA0word\xE3\x80\x80", "word"},
      {"inner space kept", " a b ", "a b"},
  };
  for (const Case& c : cases) {
    write_file(uuid_file(), c.content);
    Result<std::string> uuid = get_or_create_device_uuid(env());
    ASSERT_TRUE(uuid.has_value()) << c.name << ": " << uuid.error();
    EXPECT_EQ(*uuid, c.expected) << c.name;
    EXPECT_EQ(read_file(uuid_file()), c.content) << c.name << ": the file is not rewritten";
  }
}

TEST_F(DeviceIdentityTest, WhiteSpaceOnlyFileGetsANewIdentifier) {
  write_file(uuid_file(), " \n\t\xE2\x80\xA8 ");
  Result<std::string> uuid = get_or_create_device_uuid(env());
  ASSERT_TRUE(uuid.has_value()) << uuid.error();
  EXPECT_TRUE(std::regex_match(*uuid, kUuidV4));
  EXPECT_EQ(read_file(uuid_file()), *uuid);
}

TEST_F(DeviceIdentityTest, ReadFailures) {
  struct Case {
    const char* name;
    void (*arrange)(const fs::path& file);
  };
  const Case cases[] = {
      {"folder named like the file", [](const fs::path& f) { fs::create_directories(f); }},
      {"not UTF-8", [](const fs::path& f) { write_file(f, "\xC0\xAF"); }},
#ifndef _WIN32  // Symbolic links need a privilege that a Windows user does not have by default.
      // A link to itself cannot be queried; that is no absence, so nothing is replaced.
      {"link loop", [](const fs::path& f) { fs::create_symlink(f.filename(), f); }},
#endif
  };
  for (const Case& c : cases) {
    fs::remove_all(app_dir());
    fs::create_directories(app_dir());
    c.arrange(uuid_file());
    Result<std::string> uuid = get_or_create_device_uuid(env());
    ASSERT_FALSE(uuid.has_value()) << c.name;
    EXPECT_TRUE(uuid.error().starts_with("Could not read device UUID: "))
        << c.name << ": " << uuid.error();
  }
#ifndef _WIN32
  EXPECT_TRUE(fs::is_symlink(uuid_file()));
#endif
}

TEST(MakeUuidV4, VersionAndVariantBitsAndNoRepeats) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    Result<std::string> uuid = make_uuid_v4();
    ASSERT_TRUE(uuid.has_value());
    EXPECT_TRUE(std::regex_match(*uuid, kUuidV4)) << *uuid;
    seen.insert(*uuid);
  }
  // The set drops duplicates, so a single repeat would leave fewer than 200.
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace ombrevo::device
