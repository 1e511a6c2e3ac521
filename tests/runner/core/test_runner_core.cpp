#include "dm/runner/runner_core.h"

#include <gtest/gtest.h>

using namespace dm::runner;

TEST(RunnerMode, OnlyTheExactSwitchSelectsTheDisplay) {
  struct Case {
    std::vector<std::string> args;
    Mode mode;
  };
  const std::vector<Case> cases = {
      {{}, Mode::Main},
      {{"--customer-display"}, Mode::CustomerDisplay},
      {{"--port=5", "--token=x", "--customer-display"}, Mode::CustomerDisplay},
      {{"--Customer-Display"}, Mode::Main},
      {{"--CUSTOMER-DISPLAY"}, Mode::Main},
      {{"--customer-display=1"}, Mode::Main},
      {{"--customer-display "}, Mode::Main},
      {{"-customer-display"}, Mode::Main},
      {{"x--customer-display"}, Mode::Main},
      {{""}, Mode::Main},
  };
  for (const auto& c : cases) EXPECT_EQ(modeFromArguments(c.args), c.mode) << ::testing::PrintToString(c.args);
}

TEST(RunnerGeometry, TableAndDpiScaling) {
  const WindowSpec main = windowSpecFor(Mode::Main);
  EXPECT_EQ(main.title, "dunmora");
  EXPECT_FALSE(main.noActivate);
  const WindowSpec display = windowSpecFor(Mode::CustomerDisplay);
  EXPECT_EQ(display.title, "شاشة العميل");
  EXPECT_TRUE(display.noActivate);
  EXPECT_EQ(scaleForDpi(display, 96), (Rect{60, 60, 60 + 1024, 60 + 640}));

  struct Case {
    unsigned dpi;
    Rect expected;
  };
  // 10 × 1.25 = 12.5 truncates to 12.
  for (const auto& c : {Case{96, {10, 10, 1290, 730}}, Case{120, {12, 12, 1612, 912}}, Case{144, {15, 15, 1935, 1095}}}) {
    const Rect r = scaleForDpi(main, c.dpi);
    EXPECT_EQ(r, c.expected) << c.dpi;
  }
  EXPECT_EQ(scaleForDpi(main, 120).width(), 1600);
  EXPECT_EQ(scaleForDpi(main, 144).height(), 1080);
}

TEST(RunnerMonitors, FirstNonPrimaryInEnumerationOrder) {
  const Rect a{0, 0, 1920, 1080}, b{1920, 0, 3200, 1024}, c{-1280, 0, 0, 1024};
  EXPECT_EQ(firstNonPrimaryMonitor({{a, true}}), std::nullopt);
  EXPECT_EQ(firstNonPrimaryMonitor({}), std::nullopt);
  EXPECT_EQ(firstNonPrimaryMonitor({{a, true}, {b, false}}), b);
  // Three monitors with the primary enumerated second: the first one wins.
  EXPECT_EQ(firstNonPrimaryMonitor({{c, false}, {a, true}, {b, false}}), c);
  // A monitor that cannot be read is skipped.
  EXPECT_EQ(firstNonPrimaryMonitor({{c, false, false}, {a, true}, {b, false}}), b);
  EXPECT_EQ(firstNonPrimaryMonitor({{c, false, false}, {a, true}}), std::nullopt);
}
