#pragma once

#include <objidl.h>

#include <cstdint>
#include <filesystem>

#include "platform/result.h"

namespace ombrevo::shell::webview2 {

// A read-only COM stream over `length` bytes of the file at `path` from `offset`: the engine
// reads an answer's body from it piece by piece, so a video is never held whole in memory.
// The file is opened at once (shared with writers and deleters) and closed with the stream.
// The stream starts with one reference, owned by the caller.
Result<IStream*> open_file_range_stream(const std::filesystem::path& path, std::uint64_t offset,
                                        std::uint64_t length);

}  // namespace ombrevo::shell::webview2
