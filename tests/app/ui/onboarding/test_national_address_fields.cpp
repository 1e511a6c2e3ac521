/*
 * Checks an address form from its rules up to its pixels. The first tests call the plain
 * functions: which text is a problem, how digits are filtered, and how stored JSON becomes texts
 * and then trimmed values to save. The later ones drive the widget built on those parts through
 * typing, validation, a switch of form and a resize. Language and layout direction belong to the
 * whole process, so the widget tests run in a fixture that saves and restores them. Geometry is
 * read only after a relayout, because boxes keep their old places until pending events have run.
 */
#include "core/l10n.h"
#include "ui/onboarding/national_address_fields.h"
#include "ui/widgets/window_rules.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using dm::NationalAddressFields;
using dm::NationalAddressTexts;

namespace {

// Every part empty, then the given ones.
NationalAddressTexts address(std::initializer_list<std::pair<const char*, const char*>> parts) {
  NationalAddressTexts texts;
  for (const QString& key : dm::nationalAddressKeys()) texts.insert(key, QString());
  // Replaces the empty text already under that key, so naming one part still gives a map with all
  // six keys, five of them empty.
  for (const auto& [key, text] : parts) texts.insert(QString::fromUtf8(key), QString::fromUtf8(text));
  return texts;
}

// Screens start in Arabic and right to left; each test puts back what it changed.
class NationalAddressFieldsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Read before the test body runs, since a test may change the language, the direction or both.
    language_ = dm::Language::instance().code();
    direction_ = QApplication::layoutDirection();
  }
  void TearDown() override {
    dm::Language::instance().set(language_);
    // Restored after the language, so the saved direction is what stands whatever the language
    // switch did.
    QApplication::setLayoutDirection(direction_);
  }

  // The block inside a window of the given width, laid out.
  NationalAddressFields* inWindow(QWidget& window, int width, NationalAddressTexts texts, bool foreign = false) {
    auto* layout = new QVBoxLayout(&window);
    // The window is the parent and deletes the block, so the returned pointer is good only while
    // the caller's window lives.
    auto* fields = new NationalAddressFields(std::move(texts), true, foreign, &window);
    layout->addWidget(fields);
    // The width is the window's, not the block's: the layout may take margins from it.
    window.resize(width, 700);
    window.show();
    relayout(window);
    return fields;
  }
  static void relayout(QWidget& window) {
    // Delivers the pending show and resize first; activate() then applies the layout, and the
    // second pass delivers the events that this caused.
    QApplication::processEvents();
    window.layout()->activate();
    QApplication::processEvents();
  }
  static QRect box(NationalAddressFields* f, const QString& key) {
    // The key must name an existing box, as the result is used at once. Mapping to the block puts
    // all boxes in one coordinate system, however deeply they are nested.
    auto* w = f->findChild<QWidget*>("na_box_" + key);
    return QRect(w->mapTo(f, QPoint(0, 0)), w->size());
  }

  QString language_;
  Qt::LayoutDirection direction_{};
};

}  // namespace

TEST(NationalAddressChecks, FollowTheSaudiAndTheAbroadRules) {
  // `problem` is a message key, not the words shown: in English na_building_bad reads "4 digits"
  // and na_postal_bad "5 digits". The secondary number shares the building's message. Outer blanks
  // are trimmed before the check, so " 1234 " passes, while "12 4" has four characters but fails
  // on the inner blank.
  const struct {
    const char* key;
    const char* text;
    bool foreign;
    const char* problem;  // nullptr: passes
  } cases[] = {
      // Saudi form: digit parts are empty or exactly their digits; the rest is free text.
      {"building_no", "", false, nullptr},
      {"building_no", "1234", false, nullptr},
      {"building_no", " 1234 ", false, nullptr},
      {"building_no", "   ", false, nullptr},
      {"building_no", "123", false, "na_building_bad"},
      {"building_no", "12345", false, "na_building_bad"},
      {"building_no", "12a4", false, "na_building_bad"},
      {"building_no", "12 4", false, "na_building_bad"},
      {"building_no", "\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4", false, "na_building_bad"},  // Arabic-Indic digits
      {"additional_no", "5678", false, nullptr},
      {"additional_no", "567", false, "na_building_bad"},
      {"postal_code", "12345", false, nullptr},
      {"postal_code", "1234", false, "na_postal_bad"},
      {"postal_code", "123456", false, "na_postal_bad"},
      {"street", "", false, nullptr},
      {"city", "", false, nullptr},
      {"district", "Al Olaya", false, nullptr},
      // Abroad: street and city are required, every other part takes any text.
      {"street", "", true, "required"},
      {"street", "  ", true, "required"},
      {"city", "", true, "required"},
      {"street", "221B Baker Street", true, nullptr},
      {"building_no", "Apt 7B", true, nullptr},
      {"postal_code", "SW1A 1AA", true, nullptr},
      {"district", "", true, nullptr},
  };
  for (const auto& c : cases) {
    const auto problem = dm::nationalAddressProblem(c.key, QString::fromUtf8(c.text), c.foreign);
    // The passing rows need their own branch: a QString made from nullptr is an empty text, which
    // does not equal an absent problem.
    if (c.problem) {
      EXPECT_EQ(problem, QString(c.problem)) << c.key << " '" << c.text << "' foreign=" << c.foreign;
    } else {
      EXPECT_EQ(problem, std::nullopt) << c.key << " '" << c.text << "' foreign=" << c.foreign;
    }
  }

  EXPECT_TRUE(dm::nationalAddressProblems(address({}), false).isEmpty());
  // Neither "x" nor "?" would pass as digits in the Saudi form; here they raise nothing, and only
  // the two empty required parts are reported.
  const auto abroad = dm::nationalAddressProblems(address({{"building_no", "x"}, {"additional_no", "?"}}), true);
  EXPECT_EQ(abroad, (QMap<QString, QString>{{"street", "required"}, {"city", "required"}}));
}

TEST(NationalAddressChecks, DigitFilterKeepsOnlyDigitsUpToTheLimit) {
  EXPECT_EQ(dm::filterAddressDigits("12a4", 4), "124");
  // Non-digits are dropped before the limit counts: nine characters hold five digits, and the
  // fifth is cut.
  EXPECT_EQ(dm::filterAddressDigits("9x8y7z6w5", 4), "9876");
  EXPECT_EQ(dm::filterAddressDigits("123456", 5), "12345");
  EXPECT_EQ(dm::filterAddressDigits(QString::fromUtf8("\xd9\xa1\xd9\xa2"), 4), "");
  EXPECT_EQ(dm::nationalAddressDigits("postal_code", false), 5);
  EXPECT_EQ(dm::nationalAddressDigits("additional_no", false), 4);
  // Zero means that the part is free text, not that it may hold no characters.
  EXPECT_EQ(dm::nationalAddressDigits("postal_code", true), 0);
  EXPECT_EQ(dm::nationalAddressDigits("street", false), 0);
}

TEST(NationalAddressValues, StartFromStoredTextsAndSaveTrimmed) {
  // Covers each way a part can lack a usable text: a number, a null, blanks only, and
  // additional_no not there at all. The unknown key must not get through.
  const auto stored = dm::Json::parse(R"({"street":" King Fahd Rd ","building_no":1234,"city":null,
      "district":"   ","postal_code":"12345","other":"x"})");
  const NationalAddressTexts texts = dm::nationalAddressControllers(stored);
  EXPECT_EQ(texts.keys().size(), 6);
  // Loading keeps the outer blanks; they go only when the values are made for saving.
  EXPECT_EQ(texts["street"], " King Fahd Rd ");
  EXPECT_EQ(texts["building_no"], "");  // not a text
  EXPECT_EQ(texts["additional_no"], "");
  EXPECT_EQ(texts["city"], "");
  EXPECT_FALSE(texts.contains("other"));

  const auto values = dm::nationalAddressValues(texts);
  ASSERT_EQ(values.size(), 6u);
  // The order is part of the contract, since the checks pick values by position: 0 is street, 3
  // district, 4 city and 5 postal code.
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i].first, dm::nationalAddressKeys()[qsizetype(i)]);
  EXPECT_EQ(values[0].second, QString("King Fahd Rd"));
  EXPECT_EQ(values[3].second, std::nullopt);  // blanks only
  EXPECT_EQ(values[5].second, QString("12345"));
  // Compared as text, so this also fixes the key order and that an empty part is written as null
  // instead of being left out.
  EXPECT_EQ(dm::nationalAddressJson(values).dump(),
            R"({"street":"King Fahd Rd","building_no":null,"additional_no":null,"district":null,"city":null,)"
            R"("postal_code":"12345"})");

  // Nothing stored at all: six empty texts, saved as six keys with nothing.
  for (const auto& none : {dm::Json(), dm::Json::array(), dm::Json("x")}) {
    const auto empty = dm::nationalAddressValues(dm::nationalAddressControllers(none));
    ASSERT_EQ(empty.size(), 6u);
    for (const auto& [key, value] : empty) EXPECT_EQ(value, std::nullopt) << key.toStdString();
  }
}

TEST_F(NationalAddressFieldsTest, TakesAndGivesTheTexts) {
  NationalAddressFields fields(address({{"street", "Olaya St"}, {"postal_code", "12211"}}), true, false);
  EXPECT_EQ(fields.field("street")->text(), "Olaya St");
  EXPECT_EQ(fields.field("postal_code")->text(), "12211");

  fields.field("city")->setText("  Riyadh ");
  fields.field("street")->clear();
  const auto values = fields.values();
  EXPECT_EQ(values[0].second, std::nullopt);
  EXPECT_EQ(values[4].second, QString("Riyadh"));
  EXPECT_EQ(values[5].second, QString("12211"));
  // texts() gives what was typed, blanks included, where values() gives "Riyadh".
  EXPECT_EQ(fields.texts()["city"], "  Riyadh ");

  // Read-only when not enabled.
  NationalAddressFields locked(address({}), false, false);
  for (const QString& key : dm::nationalAddressKeys()) EXPECT_TRUE(locked.field(key)->isReadOnly()) << key.toStdString();
  locked.setEditable(true);
  EXPECT_FALSE(locked.field("street")->isReadOnly());
}

TEST_F(NationalAddressFieldsTest, DigitFieldsDropWhatIsNotADigit) {
  NationalAddressFields fields(address({}), true, false);
  QLineEdit* building = fields.field("building_no");
  QTest::keyClicks(building, "12a4");
  EXPECT_EQ(building->text(), "124");
  building->clear();
  // The whole text arrives in one edit. A plain length limit of 4 would cut it to "9x8y" and leave
  // "98", so the filter has to run before the cut.
  building->insert("9x8y7z6w5");  // a paste
  EXPECT_EQ(building->text(), "9876");
  QTest::keyClicks(fields.field("postal_code"), "1234567");
  EXPECT_EQ(fields.field("postal_code")->text(), "12345");
  // A digit typed into a full field, even before the others, changes nothing.
  fields.field("postal_code")->setCursorPosition(0);
  QTest::keyClicks(fields.field("postal_code"), "9");
  EXPECT_EQ(fields.field("postal_code")->text(), "12345");
  EXPECT_EQ(building->layoutDirection(), Qt::LeftToRight);
  EXPECT_EQ(fields.field("additional_no")->placeholderText(), "5678");

  // Abroad the same parts are free text.
  NationalAddressFields abroad(address({}), true, true);
  QTest::keyClicks(abroad.field("building_no"), "Apt 7B");
  EXPECT_EQ(abroad.field("building_no")->text(), "Apt 7B");
  QTest::keyClicks(abroad.field("postal_code"), "SW1A 1AA");
  EXPECT_EQ(abroad.field("postal_code")->text(), "SW1A 1AA");
}

TEST_F(NationalAddressFieldsTest, ShowsFailuresUnderTheirFieldsUntilPutRight) {
  dm::Language::instance().set("en");
  NationalAddressFields fields(address({{"building_no", "123"}, {"postal_code", "1234"}}), true, false);
  // isVisible() is true only when the parents are shown too, so without this the message checks
  // below would fail.
  fields.show();
  EXPECT_FALSE(fields.validate());
  auto* buildingError = fields.findChild<QLabel*>("na_error_building_no");
  auto* postalError = fields.findChild<QLabel*>("na_error_postal_code");
  EXPECT_TRUE(buildingError->isVisible());
  EXPECT_EQ(buildingError->text(), "4 digits");
  EXPECT_EQ(postalError->text(), "5 digits");
  EXPECT_FALSE(fields.findChild<QLabel*>("na_error_additional_no")->isVisible());

  // Putting a part right clears its message; the other one stays.
  QTest::keyClicks(fields.field("building_no"), "4");
  EXPECT_FALSE(buildingError->isVisible());
  EXPECT_TRUE(postalError->isVisible());

  // The messages follow the language.
  dm::Language::instance().set("ar");
  // The label found earlier is read again, so a language switch must change the text of the
  // existing labels, not build new ones.
  EXPECT_EQ(postalError->text(), dm::arabicMessages().value("na_postal_bad"));
  EXPECT_EQ(fields.findChild<QLabel*>("na_label_city")->text(), dm::arabicMessages().value("na_city"));

  fields.field("postal_code")->setText("11564");
  EXPECT_TRUE(fields.validate());
  EXPECT_TRUE(fields.shownProblems().isEmpty());
}

TEST_F(NationalAddressFieldsTest, TheFormAbroadRequiresStreetAndCityAndHasNoSecondaryNumber) {
  dm::Language::instance().set("en");
  QWidget window;
  // "12" is too short for the Saudi form, but the part is hidden abroad and must not block
  // validation with a message nobody can see.
  auto* fields = inWindow(window, 900, address({{"additional_no", "12"}}), true);
  EXPECT_FALSE(fields->findChild<QWidget*>("na_box_additional_no")->isVisible());
  EXPECT_FALSE(fields->validate());
  EXPECT_EQ(fields->shownProblems(), (QMap<QString, QString>{{"street", "required"}, {"city", "required"}}));
  EXPECT_EQ(fields->findChild<QLabel*>("na_error_city")->text(), "Required");

  // Street; building beside district; city beside postal code.
  relayout(window);
  EXPECT_LT(box(fields, "street").bottom(), box(fields, "building_no").top());
  EXPECT_EQ(box(fields, "building_no").top(), box(fields, "district").top());
  EXPECT_EQ(box(fields, "city").top(), box(fields, "postal_code").top());
  EXPECT_LT(box(fields, "district").bottom(), box(fields, "city").top());

  // Back to the Saudi form: the secondary number returns and the old messages go.
  fields->setForeign(false);
  relayout(window);
  EXPECT_TRUE(fields->findChild<QWidget*>("na_box_additional_no")->isVisible());
  EXPECT_TRUE(fields->shownProblems().isEmpty());
  EXPECT_FALSE(fields->findChild<QLabel*>("na_error_city")->isVisible());
  EXPECT_EQ(box(fields, "building_no").top(), box(fields, "additional_no").top());
  // The pairs change with the form: district stood beside the building number abroad and now
  // stands beside city.
  EXPECT_EQ(box(fields, "district").top(), box(fields, "city").top());
}

TEST_F(NationalAddressFieldsTest, PairsStackBelow640AndStandSideBySideFrom640) {
  QApplication::setLayoutDirection(Qt::LeftToRight);
  QWidget window;
  // 639 and 640 are the two sides of the limit, which itself counts as wide.
  auto* fields = inWindow(window, 639, address({}));
  EXPECT_TRUE(fields->narrow());
  const QRect b = box(fields, "building_no"), a = box(fields, "additional_no");
  EXPECT_EQ(b.left(), a.left());
  // bottom() is the last pixel inside a box, hence the 1: a box at 0 with height 50 ends at 49,
  // and with the next at 60 the gap is 60 - 49 - 1 = 10.
  EXPECT_EQ(a.top() - b.bottom() - 1, NationalAddressFields::kGap);

  window.resize(640, 700);
  relayout(window);
  EXPECT_FALSE(fields->narrow());
  const QRect b2 = box(fields, "building_no"), a2 = box(fields, "additional_no");
  EXPECT_EQ(b2.top(), a2.top());
  EXPECT_LT(b2.right(), a2.left());
  EXPECT_EQ(a2.left() - b2.right() - 1, NationalAddressFields::kGap);
  // An odd remainder cannot be halved: 615 pixels split into 307 and 308.
  EXPECT_LE(std::abs(b2.width() - a2.width()), 1);
  // Rows are 10 apart.
  EXPECT_EQ(b2.top() - box(fields, "street").bottom() - 1, NationalAddressFields::kGap);

  // Narrow again when the window shrinks.
  window.resize(500, 700);
  relayout(window);
  EXPECT_TRUE(fields->narrow());
  EXPECT_GT(box(fields, "city").top(), box(fields, "district").bottom());
}

TEST_F(NationalAddressFieldsTest, ReadsRightToLeftInArabicWithDigitsLeftToRight) {
  dm::installWindowRules();
  QApplication::setLayoutDirection(Qt::RightToLeft);
  dm::Language::instance().set("ar");
  QWidget window;
  auto* fields = inWindow(window, 900, address({}));
  // The first of a pair stands at the reading start: on the right.
  EXPECT_GT(box(fields, "building_no").left(), box(fields, "additional_no").right());
  EXPECT_GT(box(fields, "district").left(), box(fields, "city").right());
  EXPECT_EQ(fields->field("street")->layoutDirection(), Qt::RightToLeft);
  // A number field starts on the right like the others, and its digits read left to right.
  QLineEdit* postal = fields->field("postal_code");
  postal->setFocus();
  // Asked while the field is empty, when the cursor marks where the first digit will appear.
  EXPECT_GT(postal->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x(), postal->width() / 2);
  QTest::keyClicks(postal, "12345");
  // Looks at the characters, not the widget: a right-to-left mark put before the digits would make
  // this true.
  EXPECT_FALSE(postal->text().isRightToLeft());
  EXPECT_EQ(fields->findChild<QLabel*>("na_label_building_no")->text(), dm::arabicMessages().value("na_building"));
}
