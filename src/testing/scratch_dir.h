#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/app_dirs.h"
#include "platform/env.h"
#include "platform/utf8.h"

namespace ombrevo::testing {

// A fresh temporary folder per test, and an Env whose application-data directory is
// "<folder>/data/com.ombrevo.desktop" (not created up front), so that nothing a test runs reaches
// the user's data. Made before the members of a derived fixture, so that they can be given env().
class ScratchDirTest : public ::testing::Test {
 protected:
  ScratchDirTest() {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
      // A name beyond ASCII, so that every test also shows that paths keep their letters.
      std::filesystem::path candidate =
          std::filesystem::temp_directory_path() /
          platform::path_from_utf8("ombrevo-test-\xC3\x9Cnal-\xE6\x97\xA5\xE6\x9C\xAC-" +
                                   std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) root_ = candidate;
    }
    if (root_.empty()) std::abort();
    env_.app_data_dir = app_dir();
  }
  ~ScratchDirTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  void SetUp() override {}
  void TearDown() override {}

  // The scratch folder's surroundings: its application-data directory, the system clock, no
  // flush observer. A test may change them before it hands them on.
  const platform::Env& env() const { return env_; }
  platform::Env& env() { return env_; }

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path app_dir() const { return root_ / "data" / "com.ombrevo.desktop"; }
  std::filesystem::path patients_dir() const { return app_dir() / "patients"; }

  static void write_file(const std::filesystem::path& path, std::string_view content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  static std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

 private:
  std::filesystem::path root_;
  platform::Env env_;
};

}  // namespace ombrevo::testing
