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
  const auto names = [](XmlAttributes a) {
    QStringList out;
    for (const auto& [n, v] : CanonicalXml::sortAttributes(std::move(a))) out << n;
    return out.join(' ');
  };
  EXPECT_EQ(names({{"Algorithm", ""}, {"xmlns:ds", ""}}), "xmlns:ds Algorithm");
  EXPECT_EQ(names({{"URI", ""}, {"Id", ""}}), "Id URI");
  EXPECT_EQ(names({{"xmlns:sig", ""}, {"xmlns:sac", ""}, {"xmlns:sbc", ""}}), "xmlns:sac xmlns:sbc xmlns:sig");
  EXPECT_EQ(names({{"schemeID", ""}, {"schemeAgencyID", ""}}), "schemeAgencyID schemeID");
  EXPECT_EQ(names({{"xmlns:a", ""}, {"b", ""}, {"xmlns", ""}}), "xmlns xmlns:a b");
}

TEST(CanonicalXml, WritesLeavesAndSelfClosingElements) {
  CanonicalXml x;
  x.open(u"r", {{"xmlns:ds", "urn:x"}});
  x.leaf(u"ds:CanonicalizationMethod", u"", {{"Algorithm", "http://www.w3.org/2006/12/xml-c14n11"}});
  x.empty(u"ds:CanonicalizationMethod", {{"Algorithm", "a"}});
  x.raw(u"<raw>&amp;</raw>");
  x.close(u"r");
  EXPECT_EQ(x.toString(),
            "<r xmlns:ds=\"urn:x\"><ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/2006/12/xml-c14n11\">"
            "</ds:CanonicalizationMethod><ds:CanonicalizationMethod Algorithm=\"a\"/><raw>&amp;</raw></r>");
}

// The writer's promise, checked by libxml2's canonicaliser: what we write is already C14N 1.1,
// also for hostile text and attribute values.
TEST(CanonicalXml, OutputIsItsOwnC14n11) {
  const QString nasty = QString::fromUtf8("a<b & \"c\" > d\tTAB\r\nCRLF 'q' عربي ") + QChar(0x01) + "end";
  CanonicalXml x;
  x.open(u"root", {{"xmlns", "urn:default"}, {"z", nasty}, {"xmlns:p", "urn:p"}, {"a", "1"}});
  x.leaf(u"p:leaf", nasty, {{"p:attr", nasty}, {"Id", "x"}});
  x.leaf(u"empty", u"");
  x.open(u"inner", {{"xmlns:q", "urn:q"}});
  x.leaf(u"q:deep", u"> & <");
  x.close(u"inner");
  x.close(u"root");
  const QByteArray written = x.toString().toUtf8();
  const auto r = runTool("xmllint", {"--c14n11", "-"}, written);
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, written);
}
