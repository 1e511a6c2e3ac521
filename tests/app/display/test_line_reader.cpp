// The link's lines: where a stream breaks, what a line may hold, the greeting, and the fuzz
// harness over its seeds and their mutations.

#include "display/line_reader.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <random>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

using namespace dm;

namespace {

struct Read {
  QList<QByteArray> lines;
  LineReader::Status status = LineReader::Status::Ok;
};

// Feeds the chunks one after the other, as a socket hands them over.
Read readAll(const QList<QByteArray>& chunks, qsizetype cap = 64) {
  LineReader reader(cap);
  Read r;
  for (const QByteArray& c : chunks) {
    r.status = reader.feed(c, [&](QByteArrayView line) {
      r.lines << line.toByteArray();
      return true;
    });
    if (r.status != LineReader::Status::Ok) break;
  }
  return r;
}

}  // namespace

TEST(LinkLines, BreaksAtEveryKindOfLineEnd) {
  struct Case {
    QList<QByteArray> chunks;
    QList<QByteArray> lines;
  };
  const Case cases[] = {
      {{"a\nb\n"}, {"a", "b"}},       {{"a\r\nb\rc\n"}, {"a", "b", "c"}},
      {{"a\r", "\nb\n"}, {"a", "b"}},  // "\r" and "\n" in two pieces are one break
      {{"a\r", "b\n"}, {"a", "b"}},   {{"a\n\nb\n"}, {"a", "", "b"}},
      {{"a\r\r\n"}, {"a", ""}},       {{"par", "tial", "\n", "rest"}, {"partial"}},  // the rest waits for its end
      {{"\xd8\xb4\n"}, {"\xd8\xb4"}}, {{"\xd8", "\xb4\n"}, {"\xd8\xb4"}},  // a character cut between two pieces
  };
  for (const Case& c : cases) {
    const Read r = readAll(c.chunks);
    EXPECT_EQ(r.status, LineReader::Status::Ok) << c.chunks.join('|').toStdString();
    EXPECT_EQ(r.lines, c.lines) << c.chunks.join('|').toStdString();
  }
}

TEST(LinkLines, RefusesLongLinesAndBytesThatAreNotText) {
  EXPECT_EQ(readAll({QByteArray(64, 'x') + "\n"}).status, LineReader::Status::Ok);
  EXPECT_EQ(readAll({QByteArray(65, 'x') + "\n"}).status, LineReader::Status::TooLong);
  // Without an end the line is refused as soon as it passes the cap.
  EXPECT_EQ(readAll({QByteArray(40, 'x'), QByteArray(25, 'x')}).status, LineReader::Status::TooLong);
  EXPECT_EQ(readAll({"ok\n\xff\n"}).status, LineReader::Status::NotUtf8);
  EXPECT_EQ(readAll({"ok\n\xff\n"}).lines, QList<QByteArray>{"ok"});

  const std::pair<QByteArray, bool> utf8[] = {
      {"plain", true},
      {"\xd8\xb4\xd8\xa7", true},
      {"\xe2\x82\xac", true},
      {"\xf0\x9f\x98\x80", true},
      {"\xc0\xaf", false},          // overlong "/"
      {"\xe0\x80\xaf", false},      // overlong
      {"\xed\xa0\x80", false},      // a surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xd8", false},              // cut short
      {"\x80", false},
      {QByteArray("a\0b", 3), true},
  };
  for (const auto& [bytes, ok] : utf8) EXPECT_EQ(isUtf8(bytes), ok) << bytes.toHex().toStdString();

  // A spent reader stays spent; a handler that stops ends the reading at once.
  LineReader reader(8);
  EXPECT_EQ(reader.feed("123456789", [](QByteArrayView) { return true; }), LineReader::Status::TooLong);
  EXPECT_EQ(reader.feed("a\n", [](QByteArrayView) { return true; }), LineReader::Status::TooLong);
  LineReader stopping(8);
  int seen = 0;
  EXPECT_EQ(stopping.feed("a\nb\n", [&](QByteArrayView) { return ++seen < 1; }), LineReader::Status::Stopped);
  EXPECT_EQ(seen, 1);
}

TEST(LinkLines, TheGreetingAndTheBytesOfAMessage) {
  const QString token = QStringLiteral("0123456789abcdef0123456789abcdef");
  const std::pair<const char*, bool> hellos[] = {
      {R"({"type": "hello", "token": "0123456789abcdef0123456789abcdef"})", true},
      {R"({"token": "0123456789abcdef0123456789abcdef", "type": "hello", "extra": 1})", true},
      {R"({"type": "hello", "token": "0123456789ABCDEF0123456789ABCDEF"})", false},
      {R"({"type": "hello", "token": "0123456789abcdef0123456789abcde"})", false},
      {R"({"type": "hello"})", false},
      {R"({"type": "hello", "token": 5})", false},
      {R"({"type": "frame", "token": "0123456789abcdef0123456789abcdef"})", false},
      {R"(["hello"])", false},
  };
  for (const auto& [json, ok] : hellos) EXPECT_EQ(helloMatches(Json::parse(json), token), ok) << json;
  EXPECT_EQ(lineOf(Json{{"type", "hello"}, {"token", "t"}}), QByteArray(R"({"type":"hello","token":"t"})"
                                                                        "\n"));
  EXPECT_EQ(lineOf(Json{{"type", "close"}}), QByteArray("{\"type\":\"close\"}\n"));
}

TEST(LinkLines, FuzzHarnessOverSeedsAndMutations) {
  const QList<QByteArray> seeds = {
      QByteArray("\x05{\"type\":\"hello\",\"token\":\"0123456789abcdef0123456789abcdef\"}\n"),
      QByteArray(
          "\x01{\"type\":\"frame\",\"frame\":{\"phase\":\"cart\",\"lines\":[{\"n\":\"x\",\"q\":2.7,\"u\":1,\"t\":2}],"
          "\"total\":1e308,\"paid\":null}}\r\n{\"type\":\"photo\"}\r"),
      QByteArray("\x3f") + QByteArray(70000, 'x') + "\n",
      QByteArray("\x02\xff\xfe\r\n\xc0\xaf\n"),
      QByteArray("\x00{\"phase\":\"done\",\"lines\":[{\"q\":-1e18},{\"q\":1e9},{\"l\":\"x\"}],\"settings\":[]}", 60),
      QByteArray("\x07") + QByteArray(200, '[') + QByteArray(200, ']') + "\n",
  };
  for (const QByteArray& s : seeds)
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.constData()), size_t(s.size())), 0);
  // Mutations of the seeds: flipped, dropped and repeated bytes, on a fixed seed.
  std::mt19937 random(20260101);
  for (int i = 0; i < 3000; ++i) {
    QByteArray m = seeds[int(random() % seeds.size())].left(4096);
    for (int k = 0; k < 1 + int(random() % 8) && !m.isEmpty(); ++k) {
      const int at = int(random() % m.size());
      switch (random() % 3) {
        case 0: m[at] = char(random()); break;
        case 1: m.remove(at, 1 + int(random() % 4)); break;
        default: m.insert(at, m.mid(at, 1 + int(random() % 16))); break;
      }
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(m.constData()), size_t(m.size()));
  }
}
