#include "shell/webview2/window_policy.h"

#include <gtest/gtest.h>

#include <string>

namespace ombrevo::shell::webview2 {
namespace {

// A Windows 10/11 frame: 8 px borders, a 31 px caption at 100 %.
FrameInsets frame_at(int dpi) {
  auto s = [dpi](int px) { return px * dpi / 96; };
  return {s(8), s(31), s(8), s(8)};
}

TEST(WindowPlacement, FitsTheWorkAreaAndOpensMaximisedOnlyWhereThePageWouldBeCut) {
  struct Case {
    std::string name;
    PixelRect work;
    int dpi;
    std::optional<std::pair<int, int>> placed;
    PixelRect frame;
    bool maximised;
  };
  const Case cases[] = {
      // Room enough: the full size where the system put it.
      {"2560x1440 at 100 %", {0, 0, 2560, 1400}, 96, std::pair{26, 26}, {26, 26, 1482, 985}, false},
      {"3840x2160 at 150 %",
       {0, 0, 3840, 2100},
       144,
       std::pair{39, 39},
       {39, 39, 39 + 2184, 39 + 1438},
       false},
      // The usual laptops: clamped to the area above the taskbar, moved back into it.
      {"1366x768 at 100 %", {0, 0, 1366, 728}, 96, std::pair{26, 26}, {0, 0, 1366, 728}, false},
      {"1920x1080 at 150 %", {0, 0, 1920, 1032}, 144, std::pair{39, 39}, {0, 0, 1920, 1032}, false},
      {"1280x720 at 100 %", {0, 0, 1280, 680}, 96, std::nullopt, {0, 0, 1280, 680}, false},
      // A taskbar on the left, and a second monitor left of the first.
      {"taskbar left", {62, 0, 1366, 768}, 96, std::pair{0, 0}, {62, 0, 1366, 768}, false},
      {"monitor at -1920",
       {-1920, 0, 0, 1040},
       96,
       std::pair{-1900, 20},
       {-1900, 20, -1900 + 1456, 20 + 959},
       false},
      // Too small for the page: maximised (the frame stays inside as the restored size).
      {"1024x600 at 125 %", {0, 0, 1024, 560}, 120, std::pair{0, 0}, {0, 0, 1024, 560}, true},
      {"800x600 at 100 %", {0, 0, 800, 560}, 96, std::pair{0, 0}, {0, 0, 800, 560}, true},
  };
  for (const Case& c : cases) {
    InitialPlacement placement =
        place_initial_window(c.work, c.dpi, 1440, 920, frame_at(c.dpi), c.placed);
    EXPECT_EQ(placement.frame.left, c.frame.left) << c.name;
    EXPECT_EQ(placement.frame.top, c.frame.top) << c.name;
    EXPECT_EQ(placement.frame.right, c.frame.right) << c.name;
    EXPECT_EQ(placement.frame.bottom, c.frame.bottom) << c.name;
    EXPECT_EQ(placement.maximised, c.maximised) << c.name;
    EXPECT_GE(placement.frame.left, c.work.left) << c.name;
    EXPECT_LE(placement.frame.right, c.work.right) << c.name;
    EXPECT_GE(placement.frame.top, c.work.top) << c.name;
    EXPECT_LE(placement.frame.bottom, c.work.bottom) << c.name;
  }
}

TEST(ZoomKeys, CtrlWithPlusMinusOrZeroZoomsAndNothingElse) {
  struct Case {
    unsigned key;
    bool control, alt;
    std::optional<ZoomKey> zoom;
  };
  const Case cases[] = {
      {kVkOemPlus, true, false, ZoomKey::kIn},     {kVkAdd, true, false, ZoomKey::kIn},
      {kVkOemMinus, true, false, ZoomKey::kOut},   {kVkSubtract, true, false, ZoomKey::kOut},
      {kVk0, true, false, ZoomKey::kReset},        {kVkNumpad0, true, false, ZoomKey::kReset},
      {kVkOemPlus, false, false, std::nullopt},    {kVk0, false, false, std::nullopt},
      {kVkOemPlus, true, true, std::nullopt},      {'R', true, false, std::nullopt},
      {0x74 /* F5 */, false, false, std::nullopt}, {'1', true, false, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zoom_key(c.key, c.control, c.alt), c.zoom)
        << std::hex << c.key << " ctrl " << c.control << " alt " << c.alt;
  }
}

TEST(ZoomKeys, StepsFollowTheEnginesLevelsAndStopAtTheEnds) {
  struct Case {
    double from;
    ZoomKey key;
    double to;
  };
  const Case cases[] = {
      {1.0, ZoomKey::kIn, 1.1},    {1.1, ZoomKey::kIn, 1.25},   {1.0, ZoomKey::kOut, 0.9},
      {0.9, ZoomKey::kOut, 0.8},   {1.05, ZoomKey::kIn, 1.1},   {1.05, ZoomKey::kOut, 1.0},
      {5.0, ZoomKey::kIn, 5.0},    {0.25, ZoomKey::kOut, 0.25}, {2.5, ZoomKey::kReset, 1.0},
      {0.3333, ZoomKey::kIn, 0.5},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(next_zoom(c.from, c.key), c.to, 1e-9) << c.from << " " << static_cast<int>(c.key);
  }
}

TEST(EndSession, WindowsWaitsOnlyWhileSomethingIsUnsaved) {
  CloseGuard guard;
  EXPECT_TRUE(may_end_session(guard));
  guard.answer_call(kSetUnsavedMediaCommand, "{\"unsaved\":true}");
  EXPECT_FALSE(may_end_session(guard));
  guard.answer_call(kSetUnsavedMediaCommand, "{\"unsaved\":false}");
  EXPECT_TRUE(may_end_session(guard));
}

}  // namespace
}  // namespace ombrevo::shell::webview2
