#include "dm/json.h"
#include "dm/long_json.h"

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

namespace {
// A list long enough to be read in slices on several threads, with `piece` as its first, middle
// or last element.
std::string longList(const std::string& piece, int at) {
  const std::string row = R"({"id":"7a000000-0000-4000-8000-000000000042","price":12.5,"tags":[true,null,"a,b]"]})";
  std::string out = "[";
  for (int i = 0; i < 4000; ++i) {
    if (i == at) out += piece + ',';
    out += row + ',';
  }
  out.back() = ']';
  if (at >= 4000) out.insert(out.size() - 1, ',' + piece);
  return out;
}

// The plain reading the sliced one must agree with: the depth check, then the library's parser
// over the whole text. Same value with the same key order, or refused by both readers.
void expectAsTheLibraryReads(const std::string& text, const std::string& label) {
  const Json expected =
      dm::jsonDepth(text) > dm::kMaxJsonDepth ? Json(Json::value_t::discarded) : Json::parse(text, nullptr, false);
  const Json got = dm::parseLongJsonOrDiscarded(text);
  ASSERT_EQ(got.is_discarded(), expected.is_discarded()) << label;
  if (expected.is_discarded()) {
    EXPECT_THROW(dm::parseLongJson(text), Json::exception) << label;
    return;
  }
  EXPECT_EQ(got.dump(), expected.dump()) << label;
  EXPECT_EQ(dm::parseLongJson(text), expected) << label;
}
}  // namespace

TEST(BoundedJson, LongListsReadInSlicesAgreeWithTheLibrary) {
  const std::vector<std::string> pieces = {
      // accepted
      "1", "-0", "1e400", "18446744073709551616", R"("x,y]\"\\")", R"("\u00e9\ud83d\ude00")",
      R"({"a":1,"b":[2,{"c":null}],"a":3})", "[[],{}]", " \t\r\n{}\n",
      // refused
      "", " ", "1 2", "[1,]", "tru", "'a'", "NaN", "/*c*/1", "\"open", "\"\x01\"", "\"\xff\"",
      "\xEF\xBB\xBF" "1", R"({"a" 1})", "{\"a\":1]", "[1}", nested(128), "\"\\\""};
  for (const auto& piece : pieces)
    for (const int at : {0, 2000, 4000}) expectAsTheLibraryReads(longList(piece, at), piece + " at " + std::to_string(at));
}

TEST(BoundedJson, LongTextsAroundTheListAgreeWithTheLibrary) {
  const std::string list = longList("0", 0);
  const std::vector<std::string> texts = {
      list, "\xEF\xBB\xBF" + list, " \n" + list + " \n", list + "x", list + " \"s\"", list + "]", list + ",1",
      "1," + list, "{\"a\":" + list + "}", "[" + list + "," + list + "]", list.substr(0, list.size() - 1) + "}",
      list.substr(0, list.size() - 1) + ",]", "[" + std::string(300000, ' ') + "]",
      "[" + list.substr(1, list.size() - 2) + "," + nested(128) + "]", "[" + std::string(300000, ',') + "]",
      list.substr(0, list.size() - 1) + ", ,1]", "[ ," + list.substr(1)};
  for (const auto& text : texts) expectAsTheLibraryReads(text, text.substr(0, 20) + "..." + text.substr(text.size() - 20));
}

// Rows of a list are alike and read with room for their members made in advance; one wide
// object must not make every small one after it take that room (a short text would take
// gigabytes).
TEST(BoundedJson, OneWideObjectDoesNotWidenTheOnesAfterIt) {
  std::string text = "[{";
  for (int k = 0; k < 5000; ++k) text += (k ? ",\"k" : "\"k") + std::to_string(k) + "\":0";
  text += "}";
  for (int i = 0; i < 50; ++i) text += ",{\"a\":1}";
  text += "]";
  for (const Json& read : {dm::parseJson(text), dm::parseLongJson(text)}) {
    ASSERT_EQ(read.size(), 51u);
    EXPECT_EQ(read[0].size(), 5000u);
    for (size_t i = 1; i < read.size(); ++i) ASSERT_LE(read[i].get_ptr<const Json::object_t*>()->capacity(), 32u);
  }
}
