#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "shell/close_guard.h"

// What the WebView2 window decides about itself, apart from Win32 and the engine: where it
// first opens, which keys zoom the page, what a failed engine process means, whether Windows
// may end the session, and how the engine is set up. webview2_shell.cc only asks these.
namespace ombrevo::shell::webview2 {

struct PixelRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

// The frame around the client area at the window's DPI, as AdjustWindowRectExForDpi gives it.
struct FrameInsets {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// The smallest inner size, in logical pixels, at which the page is laid out whole; the window
// opens maximised where the work area leaves less.
inline constexpr int kSmallestInnerWidth = 900;
inline constexpr int kSmallestInnerHeight = 560;

struct InitialPlacement {
  PixelRect frame;  // the outer rectangle, in physical pixels
  bool maximised = false;
};

// The first placement of a window whose client area should be `inner_width` by `inner_height`
// logical pixels at `dpi` (96 is 100 %), placed by the system with its frame's top-left corner at
// `placed`: the size is clamped to `work_area` (the monitor's area without the taskbar) and the
// frame moved, as little as it takes, to lie inside it. Maximised when even then the inner size
// would fall below the smallest one.
InitialPlacement place_initial_window(const PixelRect& work_area, int dpi, int inner_width,
                                      int inner_height, const FrameInsets& frame,
                                      std::optional<std::pair<int, int>> placed);

// Ctrl with plus, minus or 0 (main keys or the number pad): the page's zoom, which the engine's
// own keys do not give while its browser keys are off.
enum class ZoomKey { kIn, kOut, kReset };

// Win32 virtual-key codes of the keys that zoom.
inline constexpr unsigned kVkOemPlus = 0xBB;
inline constexpr unsigned kVkOemMinus = 0xBD;
inline constexpr unsigned kVkAdd = 0x6B;
inline constexpr unsigned kVkSubtract = 0x6D;
inline constexpr unsigned kVkNumpad0 = 0x60;
inline constexpr unsigned kVk0 = 0x30;

// The zoom asked for by a key pressed with these modifiers, or nullopt. Shift does not matter
// (plus is Shift and "=" on many layouts); Alt does (Ctrl+Alt is AltGr, which types).
std::optional<ZoomKey> zoom_key(unsigned virtual_key, bool control, bool alt);

// The zoom factor after `key`, in the engine's steps from 25 % to 500 %.
double next_zoom(double current, ZoomKey key);

// What the window does when one of the engine's processes fails.
enum class ProcessFailure {
  kBrowserExited,  // the engine is gone: the view cannot be used again
  kRenderExited,   // the page's process ended: the page is gone, the engine remains
  kRenderUnresponsive,
  kOther,  // a frame's, the GPU's or a helper process: the engine recovers on its own
};
enum class FailureAction {
  kNone,
  kReloadPage,  // reload the page (its unsaved media is gone) and say so on it
  kEnd,         // say so in a dialog and end with a failure
};
FailureAction action_for(ProcessFailure failure);

// The page's address after a reload that followed a failure: the page says once that the
// unsaved recording could not be kept.
inline constexpr std::string_view kReloadedAfterFailureQuery = "reloaded=after-failure";
inline constexpr std::string_view kBrowserProcessGone =
    "the Microsoft Edge WebView2 engine stopped unexpectedly";

// Whether Windows may end the session (restart, sign-out) now, without asking: only when the
// page holds no unsaved media.
bool may_end_session(const CloseGuard& guard);
// The reason Windows shows while the application holds the session's end.
inline constexpr std::string_view kEndSessionBlockedReason = "An unsaved recording is open.";

// How the engine is set up before the first navigation: an application, not a browser.
struct EngineSettings {
  bool browser_accelerator_keys = false;  // F5, Ctrl+R, Back, F12, Ctrl+P, find ...
  bool default_context_menus = false;     // the menu with Reload, Back, Inspect
  bool status_bar = false;
  bool dev_tools = false;
  bool zoom_control = false;  // Ctrl+wheel; the zoom keys are the window's own
};

// The developers' switch for DevTools: the variable set to "1".
inline constexpr const char* kDevToolsVariable = "OMBREVO_DEVTOOLS";
// The settings, with DevTools on only when `dev_tools_variable` (its value, if set) is "1".
EngineSettings engine_settings(std::optional<std::string_view> dev_tools_variable);

}  // namespace ombrevo::shell::webview2
