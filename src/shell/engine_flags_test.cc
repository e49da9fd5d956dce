/*
 * Runs engine_gpu_disabled over a table of flag strings, covering the switch's position, the white
 * space around it and lookalike words.
 */
#include "shell/engine_flags.h"

#include <gtest/gtest.h>

namespace ombrevo::shell {
namespace {

TEST(EngineFlags, FindsTheGpuSwitchAsAWholeWord) {
  struct Case {
    const char* flags;
    bool disabled;
  };
  // "--js-flags=--disable-gpu" is a single word that begins with another switch, so the text
  // inside its value must not count.
  const Case cases[] = {
      {"", false},
      {"--disable-gpu", true},
      {"  --no-sandbox\t--disable-gpu\n", true},
      {"--disable-gpu --use-fake-device-for-media-stream", true},
      {"--disable-gpu=1", true},
      {"--disable-gpu-compositing", false},
      {"--disable-gpu-rasterization --enable-logging", false},
      {"--js-flags=--disable-gpu", false},
      {"disable-gpu", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine_gpu_disabled(c.flags), c.disabled) << '"' << c.flags << '"';
  }
}

}  // namespace
}  // namespace ombrevo::shell
