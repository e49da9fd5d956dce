#pragma once

namespace ombrevo::shell {

struct WindowSize {
  int width = 0;
  int height = 0;
};

// The first window's size: the configured size, cut to the screen's free area (both in the same
// logical pixels) so that a window at a high scale factor still opens wholly on its screen. A
// free area reported as empty (no screen known) leaves the configured size as it is.
WindowSize fit_initial_window(WindowSize wanted, WindowSize available);

// Page zoom steps for Ctrl+plus and Ctrl+minus, as browsers offer them: the next step above
// (`direction` > 0) or below (`direction` < 0) `current`, staying at the first or last step at
// the ends. A `current` between steps goes to the nearest step in that direction; `direction` 0
// gives 1, the page's own size (Ctrl+0).
double next_page_zoom(double current, int direction);

}  // namespace ombrevo::shell
