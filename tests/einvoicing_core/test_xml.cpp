#include "xml.h"

#include "einv_fixture.h"

#include <gtest/gtest.h>

using namespace dm::einv;
using dm::einv::testing::runTool;

TEST(CanonicalXml, EscapesTextAndAttributesTheCanonicalWay) {
  struct Case {
    QString in, text, attr;
  };
  const Case cases[] = {
      {"a<b & c>d", "a&lt;b &amp; c&gt;d", "a&lt;b &amp; c>d"},
      {"\"q\" 'a'", "\"q\" 'a'", "&quot;q&quot; 'a'"},
      {"t\tl\nc\r", "t\tl\nc&#xD;", "t&#x9;l&#xA;c&#xD;"},
      {"&amp;", "&amp;amp;", "&amp;amp;"},  // written once, never unescaped or double-counted
      {QString("x") + QChar(0x01) + "y" + QChar(0x0B) + QChar(0x1F) + QChar(0xFFFF) + QChar(0xFFFE) + "z", "xyz", "xyz"},
      {QString("a") + QChar(0xD800) + "b", "ab", "ab"},  // unpaired surrogate has no UTF-8 form
      {QString::fromUtf8("عربي 😀"), QString::fromUtf8("عربي 😀"), QString::fromUtf8("عربي 😀")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CanonicalXml::escapeText(c.in), c.text) << c.in.toStdString();
    EXPECT_EQ(CanonicalXml::escapeAttr(c.in), c.attr) << c.in.toStdString();
  }
  const QString controls = QString("\t\n\r") + QChar(0x00) + QChar(0x08) + QChar(0x0C) + QChar(0x0E);
  EXPECT_EQ(CanonicalXml::clean(controls), "\t\n\r");
}

TEST(CanonicalXml, SortsAttributesNamespacesFirst) {
  const auto names = [](std::vector<XmlAttribute> a) {
    QStringList out;
    for (const auto& [n, v] : CanonicalXml::sortAttributes(std::move(a))) out << QString::fromLatin1(n);
    return out.join(' ');
  };
  EXPECT_EQ(names({{"Algorithm", u""}, {"xmlns:ds", u""}}), "xmlns:ds Algorithm");
  EXPECT_EQ(names({{"URI", u""}, {"Id", u""}}), "Id URI");
  EXPECT_EQ(names({{"xmlns:sig", u""}, {"xmlns:sac", u""}, {"xmlns:sbc", u""}}), "xmlns:sac xmlns:sbc xmlns:sig");
  EXPECT_EQ(names({{"schemeID", u""}, {"schemeAgencyID", u""}}), "schemeAgencyID schemeID");
  EXPECT_EQ(names({{"xmlns:a", u""}, {"b", u""}, {"xmlns", u""}}), "xmlns xmlns:a b");
}

TEST(CanonicalXml, WritesLeavesAndSelfClosingElements) {
  CanonicalXml x;
  x.open("r", {{"xmlns:ds", u"urn:x"}});
  x.leaf("ds:CanonicalizationMethod", "", {{"Algorithm", u"http://www.w3.org/2006/12/xml-c14n11"}});
  x.empty("ds:CanonicalizationMethod", {{"Algorithm", u"a"}});
  x.raw("<raw>&amp;</raw>");
  x.close("r");
  EXPECT_EQ(x.toString(),
            "<r xmlns:ds=\"urn:x\"><ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/2006/12/xml-c14n11\">"
            "</ds:CanonicalizationMethod><ds:CanonicalizationMethod Algorithm=\"a\"/><raw>&amp;</raw></r>");
}

// Texts of our own arrive as UTF-8 and are passed over eight bytes at a time: a character that
// needs care must be caught wherever it falls within a word, and come out as the same text
// given as UTF-16 does.
TEST(CanonicalXml, OwnUtf8TextIsEscapedLikeAnyText) {
  for (const char* special : {"&", "<", ">", "\"", "'", "\t", "\n", "\r", "\x01", "\x1f", "\xc3\xa9"}) {
    // Two whole words and a tail of three bytes, the character at each place in turn.
    for (size_t at = 0; at <= 19; ++at) {
      std::string s = "0123456789abcdefghi";
      s.insert(at, special);
      CanonicalXml fromBytes, fromText;
      fromBytes.leaf("t", std::string_view(s));
      fromText.leaf("t", QString::fromStdString(s));
      EXPECT_EQ(fromBytes.utf8(), fromText.utf8()) << "at " << at << ": " << s;
    }
  }
}

// The writer's promise, checked by libxml2's canonicaliser: what we write is already C14N 1.1,
// also for hostile text and attribute values.
TEST(CanonicalXml, OutputIsItsOwnC14n11) {
  const QString nasty = QString::fromUtf8("a<b & \"c\" > d\tTAB\r\nCRLF 'q' عربي ") + QChar(0x01) + "end";
  CanonicalXml x;
  x.open("root", {{"xmlns", u"urn:default"}, {"z", nasty}, {"xmlns:p", u"urn:p"}, {"a", u"1"}});
  x.leaf("p:leaf", nasty, {{"p:attr", nasty}, {"Id", u"x"}});
  x.leaf("empty", u"");
  x.open("inner", {{"xmlns:q", u"urn:q"}});
  x.leaf("q:deep", u"> & <");
  x.leaf("q:ours", "a<b & \r c>d");
  x.close("inner");
  x.close("root");
  const QByteArray written(x.utf8().data(), qsizetype(x.utf8().size()));
  const auto r = runTool("xmllint", {"--c14n11", "-"}, written);
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, written);
}
