#include "shell/webview2/window_policy.h"

#include <algorithm>
#include <cmath>

#include "shell/window_fit.h"

namespace ombrevo::shell::webview2 {
namespace {

int scaled(int logical, int dpi) {
  return static_cast<int>(std::lround(static_cast<double>(logical) * dpi / 96.0));
}

int logical(int physical, int dpi) {
  return static_cast<int>(std::floor(static_cast<double>(physical) * 96.0 / dpi));
}

}  // namespace

InitialPlacement place_initial_window(const PixelRect& work_area, int dpi, int inner_width,
                                      int inner_height, const FrameInsets& frame,
                                      std::optional<std::pair<int, int>> placed) {
  if (dpi <= 0) dpi = 96;
  int frame_width = frame.left + frame.right;
  int frame_height = frame.top + frame.bottom;
  int width = std::min(scaled(inner_width, dpi) + frame_width, work_area.width());
  int height = std::min(scaled(inner_height, dpi) + frame_height, work_area.height());
  InitialPlacement placement;
  placement.maximised = logical(width - frame_width, dpi) < kSmallestInnerWidth ||
                        logical(height - frame_height, dpi) < kSmallestInnerHeight;
  auto [left, top] = placed.value_or(std::pair{work_area.left, work_area.top});
  left = std::clamp(left, work_area.left, work_area.right - width);
  top = std::clamp(top, work_area.top, work_area.bottom - height);
  placement.frame = {left, top, left + width, top + height};
  return placement;
}

std::optional<ZoomKey> zoom_key(unsigned virtual_key, bool control, bool alt) {
  if (!control || alt) return std::nullopt;
  switch (virtual_key) {
    case kVkOemPlus:
    case kVkAdd:
      return ZoomKey::kIn;
    case kVkOemMinus:
    case kVkSubtract:
      return ZoomKey::kOut;
    case kVk0:
    case kVkNumpad0:
      return ZoomKey::kReset;
    default:
      return std::nullopt;
  }
}

double next_zoom(double current, ZoomKey key) {
  switch (key) {
    case ZoomKey::kReset:
      return next_page_zoom(current, 0);
    case ZoomKey::kIn:
      return next_page_zoom(current, 1);
    case ZoomKey::kOut:
      return next_page_zoom(current, -1);
  }
  return current;
}

FailureAction action_for(ProcessFailure failure) {
  switch (failure) {
    case ProcessFailure::kBrowserExited:
      return FailureAction::kEnd;
    case ProcessFailure::kRenderExited:
      return FailureAction::kReloadPage;
    case ProcessFailure::kRenderUnresponsive:
      // A long combination can keep the page busy: waiting loses nothing, a reload would.
    case ProcessFailure::kOther:
      return FailureAction::kNone;
  }
  return FailureAction::kNone;
}

bool may_end_session(const CloseGuard& guard) { return !guard.unsaved(); }

EngineSettings engine_settings(std::optional<std::string_view> dev_tools_variable) {
  EngineSettings settings;
  settings.dev_tools = dev_tools_variable == "1";
  return settings;
}

}  // namespace ombrevo::shell::webview2
