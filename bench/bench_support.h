#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace ombrevo::bench {

// A fresh folder under the system's temporary folder, used as XDG_DATA_HOME; removed at exit.
class ScratchAppData {
 public:
  ScratchAppData() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "ombrevo-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  ~ScratchAppData() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// One scratch folder for the whole benchmark program, made on first use.
inline ScratchAppData& scratch() {
  static ScratchAppData dir;
  return dir;
}

// Peak resident memory of this process since the last reset_peak_rss(), in bytes.
inline long long peak_rss_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return -1;
}

inline void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace ombrevo::bench
