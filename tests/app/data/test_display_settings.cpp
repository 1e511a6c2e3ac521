/*
 * Checks how display settings are read from JSON, written back and compared. Reading is forgiving:
 * a value of the wrong type falls back to its default, and the seconds are rounded and clamped.
 * Writing trims the texts but does not clamp, so a value set directly on the struct may change
 * once it has gone through toJson and fromJson.
 */
#include "data/display_settings.h"

#include <gtest/gtest.h>

using namespace dm;

TEST(DisplaySettings, DefaultsForAnythingButAnObject) {
  for (const Json& v : {Json(), Json::array({1}), Json("x"), Json(3)}) {
    const auto s = DisplaySettings::fromJson(v);
    // Comparing the dumped text fixes the order of the keys as well as their values.
    EXPECT_EQ(
        s.toJson().dump(),
        R"({"enabled":true,"show_logo":true,"show_photos":true,"show_vat":true,"show_change":true,"show_qr":false,)"
        R"("show_cashier":false,"welcome":"","thanks":"","footer":"","thanks_seconds":6,"theme":"dark"})");
  }
}

TEST(DisplaySettings, FieldRules) {
  // Numbers end up between 3 and 60: -4 gives 3, 7.5 gives 8 and 61 gives 60. Text and booleans
  // are not converted, so "10" gives the default 6.
  const std::vector<std::pair<Json, int>> seconds = {{2, 3},  {61, 60},  {7.5, 8}, {2.5, 3},
                                                     {-4, 3}, {"10", 6}, {true, 6}};
  for (const auto& [v, want] : seconds)
    EXPECT_EQ(DisplaySettings::fromJson(Json{{"thanks_seconds", v}}).thanksSeconds, want) << v.dump();
  // A flag needs a real boolean. The text "false" leaves enabled at its default true, and 1 leaves
  // show_qr at its default false.
  EXPECT_TRUE(DisplaySettings::fromJson(Json{{"enabled", "false"}}).enabled);
  EXPECT_FALSE(DisplaySettings::fromJson(Json{{"show_qr", 1}}).showQr);
  EXPECT_EQ(DisplaySettings::fromJson(Json{{"welcome", 5}}).welcome, "");
  // The theme is matched with its letter case, so "Light" is unknown and falls back to dark.
  EXPECT_EQ(DisplaySettings::fromJson(Json{{"theme", "Light"}}).theme, "dark");
  EXPECT_EQ(DisplaySettings::fromJson(Json{{"theme", "light"}}).theme, "light");
  // Reading keeps the outer spaces in the field; they go when the settings are written.
  const auto spaced = DisplaySettings::fromJson(Json{{"welcome", "  أهلاً  "}});
  EXPECT_EQ(spaced.welcome, QStringLiteral("  أهلاً  "));
  EXPECT_EQ(spaced.toJson()["welcome"], "أهلاً");
}

TEST(DisplaySettings, CopiesChangeOnlyWhatTheyNameAndReadingClamps) {
  DisplaySettings light;
  light.theme = QStringLiteral("light");
  Json expected = DisplaySettings{}.toJson();
  expected["theme"] = "light";
  EXPECT_EQ(light.toJson(), expected);

  DisplaySettings long90;
  long90.thanksSeconds = 90;  // a copy keeps what it is given
  EXPECT_EQ(long90.toJson()["thanks_seconds"], 90);
  // The 90 is written unchanged and becomes 60 only when it is read back.
  EXPECT_EQ(DisplaySettings::fromJson(long90.toJson()).thanksSeconds, 60);

  // Settings are equal when their JSON forms are: spaces around a text make no difference.
  DisplaySettings spaced;
  spaced.footer = QStringLiteral("  x ");
  DisplaySettings plain;
  plain.footer = QStringLiteral("x");
  EXPECT_EQ(spaced, plain);
  EXPECT_EQ(DisplaySettings::fromJson(spaced.toJson()).footer, "x");
}
