#include "shell/window_fit.h"

#include <gtest/gtest.h>

namespace ombrevo::shell {
namespace {

TEST(FitInitialWindow, CutsToTheFreeAreaOnly) {
  struct Case {
    const char* name;
    WindowSize available;
    WindowSize expected;
  };
  const Case cases[] = {
      {"large screen keeps the size", {2560, 1400}, {1440, 920}},
      {"1920x1080 at 200 %", {960, 516}, {960, 516}},
      {"narrow but tall", {1280, 1400}, {1280, 920}},
      {"no screen known", {0, 0}, {1440, 920}},
  };
  for (const Case& c : cases) {
    WindowSize got = fit_initial_window({1440, 920}, c.available);
    EXPECT_EQ(got.width, c.expected.width) << c.name;
    EXPECT_EQ(got.height, c.expected.height) << c.name;
  }
}

TEST(NextPageZoom, StepsThroughTheBrowserLevels) {
  struct Case {
    double current;
    int direction;
    double expected;
  };
  const Case cases[] = {
      {1.0, 1, 1.1},    {1.0, -1, 0.9}, {1.1, -1, 1.0},  {2.0, 0, 1.0},   {5.0, 1, 5.0},
      {0.25, -1, 0.25}, {1.05, 1, 1.1}, {1.05, -1, 1.0}, {1.249, 1, 1.5}, {0.6667, -1, 0.5},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(next_page_zoom(c.current, c.direction), c.expected)
        << c.current << " direction " << c.direction;
  }
}

}  // namespace
}  // namespace ombrevo::shell
