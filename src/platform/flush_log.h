#pragma once

#include <filesystem>

namespace ombrevo::platform {

// Tells the observer set by observe_flushes_for_tests() (files.h), if any, that `path` was
// flushed to disk. Called by the per-system file code after each successful flush.
void note_flush(const std::filesystem::path& path);

}  // namespace ombrevo::platform
