#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/app_dirs.h"
#include "platform/files.h"
#include "platform/utf8.h"

namespace ombrevo::platform {
namespace {

class EnvironmentGuard {
 public:
  explicit EnvironmentGuard(const char* name) : name_(name) {
    if (const char* v = ::getenv(name)) saved_ = v;
  }
  ~EnvironmentGuard() {
    if (saved_.empty()) {
      ::unsetenv(name_);
    } else {
      ::setenv(name_, saved_.c_str(), 1);
    }
  }

 private:
  const char* name_;
  std::string saved_;
};

TEST(AppDirs, FollowsXdgDataHomeThenHome) {
  EnvironmentGuard data_home("XDG_DATA_HOME"), home("HOME");
  struct Case {
    const char* data_home;  // nullptr: unset
    const char* home;
    const char* expected;  // nullptr: "unknown path"
  };
  const Case cases[] = {
      {"/x/data", "/h", "/x/data/com.ombrevo.desktop"},
      {"relative", "/h", "/h/.local/share/com.ombrevo.desktop"},
      {"", "/h", "/h/.local/share/com.ombrevo.desktop"},
      {nullptr, "/h", "/h/.local/share/com.ombrevo.desktop"},
      {nullptr, nullptr, nullptr},
      {"relative", "also-relative", nullptr},
  };
  for (const Case& c : cases) {
    c.data_home ? ::setenv("XDG_DATA_HOME", c.data_home, 1) : ::unsetenv("XDG_DATA_HOME");
    c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
    for (auto dir : {app_data_dir(), local_app_data_dir()}) {
      if (c.expected) {
        ASSERT_TRUE(dir.has_value()) << (c.data_home ? c.data_home : "(unset)");
        EXPECT_EQ(dir->string(), c.expected);
      } else {
        ASSERT_FALSE(dir.has_value());
        EXPECT_EQ(dir.error(), "unknown path");
      }
    }
  }
}

TEST(AppDirs, ResourceDirIsTheExecutablesFolder) {
  Result<std::filesystem::path> dir = resource_dir();
  ASSERT_TRUE(dir.has_value()) << dir.error();
  EXPECT_TRUE(std::filesystem::exists(*dir / "ombrevo_core_tests"));
}

TEST(Utf8, ValidityAndReplacement) {
  struct Case {
    std::string_view bytes;
    bool valid;
    std::string_view replaced;
  };
  const Case cases[] = {
      {"plain", true, "plain"},
      {"Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x98\x80", true,
       "Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       false,
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xE2\x82", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // cut short
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.replaced;
    EXPECT_EQ(to_valid_utf8(c.bytes), c.replaced);
  }
}

TEST(Files, ContainmentComparesWholeComponents) {
  struct Case {
    const char* dir;
    const char* path;
    bool inside;
  };
  const Case cases[] = {
      {"/d/patients", "/d/patients/a/f.webm", true},
      {"/d/patients", "/d/patients", true},
      {"/d/patients", "/d/patients2/a/f.webm", false},
      {"/d/patients", "/d/patient", false},
      {"/d/patients", "/d", false},
      {"/d/patients", "/e/patients/a", false},
      {"/d/patients/", "/d/patients/a", true},
      {"/", "/anything", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_within(c.dir, c.path), c.inside) << c.dir << " vs " << c.path;
  }
}

}  // namespace
}  // namespace ombrevo::platform
