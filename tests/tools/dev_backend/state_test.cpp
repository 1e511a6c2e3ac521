// The state's calls, all or none, and the indexes its lookups use: whatever a call changes through
// the rows it is handed, the rows it adds or a table it takes whole, lookups agree with a plain
// scan of the table, and a failed call leaves every row as it was.
#include <gtest/gtest.h>

#include <stdexcept>

#include <dm/devbackend/state.h>

namespace {

using dm::Json;
using dm::devbackend::ReadScope;
using dm::devbackend::Rows;
using dm::devbackend::State;

// A table of 100 rows, "code" c0 … c99 and "group" g0 … g9, large enough to be indexed.
State withItems() {
  State s;
  for (int i = 0; i < 100; ++i)
    s.insert("items", Json{{"id", "i" + std::to_string(i)},
                           {"code", "c" + std::to_string(i)},
                           {"group", "g" + std::to_string(i % 10)}});
  s.settle();
  return s;
}

// What a lookup must answer: the ids of the rows holding the value, in table order.
std::vector<std::string> scan(const State& s, const std::string& column, const Json& value) {
  std::vector<std::string> ids;
  for (const Json& row : s.rows("items"))
    if (row.contains(column) && row[column] == value) ids.push_back(row["id"]);
  return ids;
}

std::vector<std::string> looked(State& s, const std::string& column, const Json& value) {
  std::vector<std::string> ids;
  for (const Json* row : s.all("items", column, value)) ids.push_back((*row)["id"]);
  return ids;
}

void expectLookupsAgree(State& s) {
  for (const char* column : {"code", "group"})
    for (const char* value : {"c5", "c7", "new", "g3", "g5", "g7", "moved"}) {
      SCOPED_TRACE(std::string(column) + "=" + value);
      EXPECT_EQ(looked(s, column, value), scan(s, column, value));
    }
}

TEST(State, LookupsFollowChangesInsideAndAfterACall) {
  State s = withItems();
  expectLookupsAgree(s);  // the indexes are made now

  s.begin();
  s.find("items", "code", "c5")->operator[]("code") = "new";  // a row handed out
  for (Json* row : s.where("items", "group", "g3")) (*row)["group"] = "moved";
  Json& added = s.insert("items", Json{{"id", "i100"}, {"code", "c7"}, {"group", "g7"}});
  added["group"] = "moved";  // an added row changed after it was added
  expectLookupsAgree(s);
  s.commit();
  expectLookupsAgree(s);

  // A table taken whole may change in any way; its lookups still agree, during the call and after.
  s.begin();
  Rows& rows = s.table("items");
  rows.erase(rows.begin());
  rows[10]["code"] = "c7";
  expectLookupsAgree(s);
  s.commit();
  expectLookupsAgree(s);
  EXPECT_EQ(looked(s, "code", "c7").size(), 3u);  // the first, the added one and the one changed whole

  // Rows changed behind the accessors' back (a test's own set-up) are found once it is settled whole.
  s.tables["items"][20]["code"] = "c7";
  s.tables["items"].push_back(Json{{"id", "i101"}, {"code", "c5"}});
  s.settleAll();
  expectLookupsAgree(s);
}

TEST(State, AFailedCallPutsBackEveryRowItReached) {
  State s = withItems();
  expectLookupsAgree(s);
  const Rows before = s.rows("items");

  const auto change = [](State& st, bool whole) {
    st.find("items", "code", "c5")->operator[]("code") = "new";
    for (Json* row : st.where("items", "group", "g3")) (*row)["group"] = "moved";
    st.insert("items", Json{{"id", "i100"}, {"code", "c7"}});
    if (whole) st.table("items").erase(st.table("items").begin());
    st.insert("other", Json{{"id", "o1"}});  // a table the call made
  };
  for (bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "and the table taken whole" : "row by row");
    s.begin();
    change(s, whole);
    s.rollback();
    EXPECT_EQ(s.rows("items"), before);
    EXPECT_FALSE(s.hasTable("other"));
    expectLookupsAgree(s);
  }
}

TEST(State, TheGenerationMovesOnlyWhenRowsChange) {
  State s = withItems();
  const auto g0 = s.generation();

  s.begin();  // rows handed out and read, nothing changed
  (void)s.find("items", "code", "c5");
  (void)s.table("items");
  s.commit();
  EXPECT_EQ(s.generation(), g0);

  s.begin();
  s.find("items", "code", "c5")->operator[]("code") = "new";
  s.commit();
  const auto g1 = s.generation();
  EXPECT_NE(g1, g0);

  s.begin();  // a rollback moves it: rows it put back may stand elsewhere in memory
  s.insert("items", Json{{"id", "i100"}});
  s.rollback();
  EXPECT_NE(s.generation(), g1);

  // Two states never share a generation.
  EXPECT_NE(State().generation(), State().generation());
}

TEST(State, AReaderChangesNothing) {
  State s = withItems();
  const auto g0 = s.generation();
  ReadScope reading;
  EXPECT_TRUE(s.table("nothing").empty());
  EXPECT_FALSE(s.hasTable("nothing"));
  EXPECT_NE(s.find("items", "code", "c5"), nullptr);
  EXPECT_THROW(s.insert("items", Json{{"id", "x"}}), std::logic_error);
  EXPECT_THROW(s.remove("items", [](const Json&) { return true; }), std::logic_error);
  EXPECT_EQ(s.rows("items").size(), 100u);
  EXPECT_EQ(s.generation(), g0);
}

}  // namespace
