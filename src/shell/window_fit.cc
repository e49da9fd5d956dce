#include "shell/window_fit.h"

#include <algorithm>
#include <array>

namespace ombrevo::shell {
namespace {

// Chromium's zoom steps, the same in both engines.
constexpr std::array kZoomSteps = {0.25, 1.0 / 3, 0.5,  2.0 / 3, 0.75, 0.8, 0.9, 1.0, 1.1,
                                   1.25, 1.5,     1.75, 2.0,     2.5,  3.0, 4.0, 5.0};
// Zoom factors come back from the engine rounded; closer than this counts as the step itself.
constexpr double kSameStep = 0.005;

}  // namespace

WindowSize fit_initial_window(WindowSize wanted, WindowSize available) {
  if (available.width <= 0 || available.height <= 0) return wanted;
  return {std::min(wanted.width, available.width), std::min(wanted.height, available.height)};
}

double next_page_zoom(double current, int direction) {
  if (direction == 0) return 1.0;
  if (direction > 0) {
    for (double step : kZoomSteps) {
      if (step > current + kSameStep) return step;
    }
    return kZoomSteps.back();
  }
  for (auto step = kZoomSteps.rbegin(); step != kZoomSteps.rend(); ++step) {
    if (*step < current - kSameStep) return *step;
  }
  return kZoomSteps.front();
}

}  // namespace ombrevo::shell
