#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ombrevo::shell {

// What a later copy that finds the data folder owned, but cannot reach its owner, tells the user
// in a small message (titled with the product's name) instead of opening a window.
inline constexpr std::string_view kAlreadyOpenMessage = "Ombrevo Desktop is already open.";

// Name of the one copy of the application that may own `data_dir` at a time, e.g.
// "ombrevo-3f2a9c0d1e7b6a54": the same for every spelling of one folder that differs only in
// "." and ".." steps or a trailing separator (and, on Windows, letter case), different for
// different folders. A backend names its lock and hand-over channel with it (a lock file and
// a local socket with Qt; a named mutex and a window message with WebView2).
std::string instance_name(const std::filesystem::path& data_dir);

}  // namespace ombrevo::shell
