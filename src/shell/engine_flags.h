#pragma once

#include <string_view>

namespace ombrevo::shell {

// Whether the web engine's command line (switches separated by white space, as in
// QTWEBENGINE_CHROMIUM_FLAGS) turns its GPU use off with "--disable-gpu". A switch that merely
// begins with those letters ("--disable-gpu-compositing") does not count; "--disable-gpu=…"
// does.
bool engine_gpu_disabled(std::string_view engine_flags);

}  // namespace ombrevo::shell
