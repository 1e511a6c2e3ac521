#include "dm/json.h"

#include <gtest/gtest.h>

#include <string>

using dm::Json;

namespace {
std::string nested(int levels, char open = '[', char close = ']') {
  return std::string(size_t(levels), open) + std::string(size_t(levels), close);
}
}  // namespace

TEST(BoundedJson, DepthIsCountedOutsideStrings) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"1", 0},           {"[]", 1},          {R"({"a":[{"b":[]}]})", 4}, {R"(["[[[[", "\"[{"])", 1},
      {R"({"a":"}}}"})", 1}, {nested(300), 300}, {"]]][[", 2},
  };
  for (const auto& [text, depth] : cases) EXPECT_EQ(dm::jsonDepth(text), depth) << text;
}

TEST(BoundedJson, DeepNestingIsRefusedWithoutTouchingTheStack) {
  // 50,000 nested arrays in 100 KB: parsed unbounded, copying or printing it overflows the stack.
  const std::string hostile = nested(50000);
  EXPECT_THROW(dm::parseJson(hostile), Json::parse_error);
  EXPECT_TRUE(dm::parseJsonOrDiscarded(hostile).is_discarded());
  EXPECT_THROW(dm::parseJson(QByteArray::fromStdString(nested(129))), Json::parse_error);
  EXPECT_EQ(dm::parseJson(nested(128)).dump().size(), 256u);
}

TEST(BoundedJson, MalformedTextIsAParseError) {
  for (const char* text : {"", "{", "[1,", "<html>", "nul", "{\"a\":1}x"}) {
    EXPECT_THROW(dm::parseJson(text), Json::parse_error) << text;
    EXPECT_TRUE(dm::parseJsonOrDiscarded(text).is_discarded()) << text;
  }
  EXPECT_EQ(dm::parseJson(R"({"b":1,"a":[true,null]})").dump(), R"({"b":1,"a":[true,null]})");
}
