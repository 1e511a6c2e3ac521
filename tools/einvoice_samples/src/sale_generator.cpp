/*
 * Makes up sales as JSON input for the e-invoice mapping, one for each call of next, with the
 * random choices drawn from a single seeded generator. A call first draws a plan (type, kind,
 * number of lines, tax categories), then the lines, the buyer, the totals and the payments. The
 * lines leave their amounts in lineAmounts_, from which the totals are summed. The position, the
 * clock and the invoice numbers given out so far carry over to the next call, so the order of
 * calls matters. Adding, dropping or reordering a draw changes what a seed gives from there on.
 */
#include "sale_generator.h"

#include "exemptions.h"

#include <algorithm>
#include <array>

namespace dm::samples {
namespace {

struct Names {
  QString ar;
  QString en;
};

// Goods sold at the standard rate.
const std::vector<Names>& goods() {
  // Picks depend on this list, so adding or reordering entries changes the sales a given seed
  // makes. The same holds for the lists below.
  static const std::vector<Names> v = {
      {QStringLiteral("حليب طازج"), QStringLiteral("Fresh milk")},
      {QStringLiteral("خبز أسمر"), QStringLiteral("Brown bread")},
      {QStringLiteral("أرز بسمتي ١٠ كجم"), QStringLiteral("Basmati rice 10 kg")},
      {QStringLiteral("زيت زيتون بكر"), QStringLiteral("Virgin olive oil")},
      {QStringLiteral("تمر سكري"), QStringLiteral("Sukkari dates")},
      {QStringLiteral("قهوة عربية بالهيل"), QStringLiteral("Arabic coffee with cardamom")},
      {QStringLiteral("شاي أخضر"), QStringLiteral("Green tea")},
      {QStringLiteral("عسل سدر"), QStringLiteral("Sidr honey")},
      {QStringLiteral("جبن حلوم"), QStringLiteral("Halloumi cheese")},
      {QStringLiteral("مياه معدنية"), QStringLiteral("Mineral water")},
      {QStringLiteral("دفتر ملاحظات"), QStringLiteral("Notebook")},
      {QStringLiteral("قلم حبر"), QStringLiteral("Ink pen")},
      {QStringLiteral("شاحن هاتف"), QStringLiteral("Phone charger")},
      {QStringLiteral("سماعات رأس"), QStringLiteral("Headphones")},
      {QStringLiteral("مصباح مكتب"), QStringLiteral("Desk lamp")},
      {QStringLiteral("عطر عود"), QStringLiteral("Oud perfume")},
      {QStringLiteral("صابون سائل"), QStringLiteral("Liquid soap")},
      {QStringLiteral("منظف أرضيات"), QStringLiteral("Floor cleaner")},
      {QStringLiteral("بطارية قلوية"), QStringLiteral("Alkaline battery")},
      {QStringLiteral("سجادة صلاة"), QStringLiteral("Prayer rug")},
  };
  return v;
}

// What is typically sold under each exemption code, so that the lines read plausibly.
Names exemptGoods(const QString& code, SeededRandom& rng) {
  static const std::map<QString, std::vector<Names>> byCode = {
      {QStringLiteral("VATEX-SA-29"),
       {{QStringLiteral("رسوم خدمة مالية"), QStringLiteral("Financial service fee")},
        {QStringLiteral("عمولة تحويل"), QStringLiteral("Transfer commission")}}},
      {QStringLiteral("VATEX-SA-29-7"),
       {{QStringLiteral("قسط تأمين على الحياة"), QStringLiteral("Life insurance premium")}}},
      {QStringLiteral("VATEX-SA-30"), {{QStringLiteral("إيجار سكني"), QStringLiteral("Residential rent")}}},
      {QStringLiteral("VATEX-SA-32"),
       {{QStringLiteral("تمور للتصدير"), QStringLiteral("Dates for export")},
        {QStringLiteral("أجهزة للتصدير"), QStringLiteral("Appliances for export")}}},
      {QStringLiteral("VATEX-SA-33"), {{QStringLiteral("خدمات استشارية للخارج"), QStringLiteral("Consulting abroad")}}},
      {QStringLiteral("VATEX-SA-34-1"),
       {{QStringLiteral("شحن دولي للبضائع"), QStringLiteral("International freight")}}},
      {QStringLiteral("VATEX-SA-34-2"), {{QStringLiteral("تذكرة سفر دولية"), QStringLiteral("International ticket")}}},
      {QStringLiteral("VATEX-SA-34-3"), {{QStringLiteral("أمتعة إضافية"), QStringLiteral("Extra baggage")}}},
      {QStringLiteral("VATEX-SA-34-4"), {{QStringLiteral("شاحنة نقل مؤهلة"), QStringLiteral("Qualifying truck")}}},
      {QStringLiteral("VATEX-SA-34-5"), {{QStringLiteral("تخليص شحنة"), QStringLiteral("Shipment handling")}}},
      {QStringLiteral("VATEX-SA-35"),
       {{QStringLiteral("دواء ضغط"), QStringLiteral("Blood pressure medicine")},
        {QStringLiteral("جهاز قياس السكر"), QStringLiteral("Glucose meter")}}},
      {QStringLiteral("VATEX-SA-36"), {{QStringLiteral("سبيكة ذهب ٩٩٫٩"), QStringLiteral("Gold bar 99.9")}}},
      {QStringLiteral("VATEX-SA-EDU"), {{QStringLiteral("رسوم دراسية"), QStringLiteral("Tuition fee")}}},
      {QStringLiteral("VATEX-SA-HEA"), {{QStringLiteral("كشف طبي"), QStringLiteral("Medical consultation")}}},
      {QStringLiteral("VATEX-SA-MLTRY"),
       {{QStringLiteral("معدات عسكرية مؤهلة"), QStringLiteral("Qualified military kit")}}},
      {QStringLiteral("VATEX-SA-OOS"),
       {{QStringLiteral("رسوم حكومية"), QStringLiteral("Government fee")},
        {QStringLiteral("تبرع"), QStringLiteral("Donation")}}},
  };
  const auto it = byCode.find(code);
  // A code without goods of its own falls back to the standard-rate goods, so a code new to the
  // exemption table still gets a name.
  return it == byCode.end() ? rng.pick(goods()) : rng.pick(it->second);
}

// Fragments that XML must escape or that look like markup, in both scripts.
const std::vector<QString>& specials() {
  // The entries that look escaped already test for double handling: "&amp;" in a name must be
  // written as "&amp;amp;" to read back as the same text.
  static const std::vector<QString> v = {
      QStringLiteral(" & Co."),
      QStringLiteral(" <XL>"),
      QStringLiteral(" \"Premium\""),
      QStringLiteral(" 'Special'"),
      QStringLiteral(" > 2 kg"),
      QStringLiteral(" Tom & Jerry's <Best> \"Pick\""),
      QStringLiteral(" «ممتاز» & <جديد>"),
      QStringLiteral(" 'عرض' > \"خاص\""),
      QStringLiteral(" a<b & c>d"),
      QStringLiteral(" &amp; is not an entity"),
      QStringLiteral(" &#x41; is not a reference"),
      QStringLiteral(" <![CDATA[x]]>"),
  };
  return v;
}

// Filler for longText, with markup characters in some phrases so that long texts need escaping
// too.
const std::vector<QString>& phrases() {
  static const std::vector<QString> v = {
      QStringLiteral("منتج عالي الجودة مناسب للاستخدام اليومي"),
      QStringLiteral("Made to last & easy to clean"),
      QStringLiteral("يحفظ في مكان بارد وجاف بعيداً عن أشعة الشمس"),
      QStringLiteral("Size <M> fits \"most\" people"),
      QStringLiteral("الضمان سنتان من تاريخ الشراء"),
      QStringLiteral("Customer's own order, see note > page 2"),
      QStringLiteral("يشمل التوصيل والتركيب داخل المدينة"),
      QStringLiteral("Includes delivery, installation and a 30-day return window"),
  };
  return v;
}

const std::vector<QString>& people() {
  static const std::vector<QString> v = {
      QStringLiteral("محمد العتيبي"),
      QStringLiteral("نورة القحطاني"),
      QStringLiteral("عبدالله بن سعيد"),
      QStringLiteral("Sarah O'Connor"),
      QStringLiteral("Ahmed \"Abu Ali\" Hassan"),
      QStringLiteral("فاطمة الزهراني & أولادها"),
  };
  return v;
}

const std::vector<QString>& companies() {
  static const std::vector<QString> v = {
      QStringLiteral("مؤسسة النور للتجارة"),       QStringLiteral("شركة الأفق & شركاه | Al-Ufuq & Partners"),
      QStringLiteral("Al-Noor Trading Est."),      QStringLiteral("O'Brien & Sons <KSA> \"Ltd\""),
      QStringLiteral("مصنع 'الجودة' > للبلاستيك"), QStringLiteral("شركة اختبار | Test Buyer Co."),
  };
  return v;
}

const std::vector<QString>& foreignCompanies() {
  static const std::vector<QString> v = {
      QStringLiteral("Gulf Trading FZE"),
      QStringLiteral("Nile Export & Import Co."),
      QStringLiteral("Smith & Wesson's \"Global\" <Trading> Ltd"),
      QStringLiteral("شركة الخليج للتجارة - دبي"),
      QStringLiteral("Müller & Söhne GmbH"),
      QStringLiteral("Lahore Textiles (Pvt.) Ltd."),
  };
  return v;
}

// Why a credit or debit note was issued; next uses these for notes, not for invoices.
const std::vector<QString>& reasons() {
  static const std::vector<QString> v = {
      QStringLiteral("إرجاع بضاعة تالفة | Damaged goods returned"),
      QStringLiteral("تعديل السعر | Price adjustment"),
      QStringLiteral("Customer's \"wrong size\" & colour <exchange>"),
      QStringLiteral("خصم لاحق & تسوية > الفاتورة"),
      QStringLiteral("Quantity > invoiced; correction"),
  };
  return v;
}

// Free texts for out-of-scope lines, whose reason lines() draws here and does not take from the
// exemption table.
const std::vector<QString>& outOfScopeReasons() {
  static const std::vector<QString> v = {
      QStringLiteral("رسوم حكومية محصلة نيابة عن الجهة"),
      QStringLiteral("Government fee collected on the authority's behalf"),
      QStringLiteral("Donation <not a supply> & no consideration"),
      QStringLiteral("تعويض عن ضرر \"ليس توريداً\""),
  };
  return v;
}

struct Place {
  QString street;
  QString district;
  QString city;
};

const std::vector<Place>& saudiPlaces() {
  static const std::vector<Place> v = {
      {QStringLiteral("الامير سلطان | Prince Sultan"), QStringLiteral("المربع | Al-Murabba"),
       QStringLiteral("الرياض | Riyadh")},
      {QStringLiteral("طريق الملك فهد"), QStringLiteral("العليا"), QStringLiteral("الرياض")},
      {QStringLiteral("Olaya St. & 10th Cross"), QStringLiteral("Al-Olaya"), QStringLiteral("Riyadh")},
      {QStringLiteral("شارع التحلية"), QStringLiteral("الروضة"), QStringLiteral("جدة | Jeddah")},
      {QStringLiteral("طريق الأمير محمد بن فهد"), QStringLiteral("الشاطئ"), QStringLiteral("الدمام")},
      {QStringLiteral("شارع 'أبو بكر' > الصديق"), QStringLiteral("العزيزية"), QStringLiteral("مكة المكرمة")},
  };
  return v;
}

// Carries a country code, unlike Place, because the buyer's address and the buyer record of an
// export both state it.
struct ForeignPlace {
  QString street;
  QString city;
  QString country;
};

const std::vector<ForeignPlace>& foreignPlaces() {
  static const std::vector<ForeignPlace> v = {
      {QStringLiteral("Sheikh Zayed Rd"), QStringLiteral("Dubai"), QStringLiteral("AE")},
      {QStringLiteral("Corniche El Nil & 26th July St."), QStringLiteral("Cairo"), QStringLiteral("EG")},
      {QStringLiteral("King's Road <Unit 4>"), QStringLiteral("London"), QStringLiteral("GB")},
      {QStringLiteral("5th Avenue \"Tower B\""), QStringLiteral("New York"), QStringLiteral("US")},
      {QStringLiteral("شارع الخليج العربي"), QStringLiteral("الكويت"), QStringLiteral("KW")},
      {QStringLiteral("Mall Road"), QStringLiteral("Lahore"), QStringLiteral("PK")},
      {QStringLiteral("Königsallee 12"), QStringLiteral("Düsseldorf"), QStringLiteral("DE")},
  };
  return v;
}

struct Seller {
  QString name;
  QString nameEn;
};

// Each name carries several of XML's special characters: the QR code repeats the seller's name,
// so a scanner must read back exactly what the XML holds once unescaped.
const std::vector<Seller>& sellers() {
  static const std::vector<Seller> v = {
      {QStringLiteral("شركة توريد التكنولوجيا & شركاه | Maximum Speed Tech Supply \"LTD\" <KSA>"),
       QStringLiteral("Maximum Speed Tech Supply LTD")},
      {QStringLiteral("متجر النخلة <الفرع الرئيسي> | Al-Nakhla Store's \"Main\" Branch & Co."),
       QStringLiteral("Al-Nakhla Store")},
      {QStringLiteral("مؤسسة 'السلام' للتجارة > فرع الرياض | Al-Salam Trading & Co. <Riyadh>"),
       QStringLiteral("Al-Salam Trading")},
  };
  return v;
}

// The tables in plan() hold pointers to these strings, so they have to stay at namespace scope and
// outlive them.
const QString kSimplified = QStringLiteral("simplified");
const QString kStandard = QStringLiteral("standard");
const QString kExport = QStringLiteral("export");
const QString kInvoice = QStringLiteral("invoice");
const QString kCredit = QStringLiteral("credit_note");
const QString kDebit = QStringLiteral("debit_note");
const QString kStandardRate = QStringLiteral("S");
const QString kOutOfScope = QStringLiteral("VATEX-SA-OOS");

// a / b rounded half away from zero, b > 0.
std::int64_t roundDiv(std::int64_t a, std::int64_t b) {
  // A negative value is rounded as its positive twin, because integer division cuts toward zero:
  // -5 / 2 gives -3, as 5 / 2 gives (10 + 2) / 4 = 3.
  if (a < 0) return -roundDiv(-a, b);
  return (2 * a + b) / (2 * b);
}

// The backend's whole-halala net of a line total at a rate in percent (the net rounded half up).
std::int64_t netCents(std::int64_t cents, int rate) {
  // The net is cents * 10000 / d, doubled above and below so that half of d can be added in whole
  // numbers. 1150 at 15 percent gives d = 11500 and (23,000,000 + 11,500) / 23,000 = 1000; at rate
  // 0 the amount comes back unchanged. Expects cents of zero or more.
  const std::int64_t d = 10000 + std::int64_t(rate) * 100;
  return (cents * 20000 + d) / (2 * d);
}

// Pads the halalas to two digits, so 1205 is "12.05" and 5 is "0.05". Expects zero or more, since
// a negative remainder would bring its own sign into the fraction.
QString money(std::int64_t halalas) {
  return QString::number(halalas / 100) + u'.' + QString::number(halalas % 100).rightJustified(2, u'0');
}

QString quantityText(std::int64_t thousandths) {
  QString s = QString::number(thousandths / 1000);
  if (thousandths % 1000 != 0) {
    // The padding keeps the place value: 50 thousandths become "050" and then "05", giving "0.05".
    // The remainder is not zero here, so the loop stops at a digit before the text runs out.
    QString frac = QString::number(thousandths % 1000).rightJustified(3, u'0');
    while (frac.endsWith(u'0')) frac.chop(1);
    s += u'.' + frac;
  }
  return s;
}

Json text(const QString& s) { return Json(dm::str(s)); }

// An identification the authority would not take for a placeholder: no digit six times in a row
// and no six digits counting up or down (it warns about values such as 1111111111 or 0123456789).
bool looksIssued(const QString& s) {
  // Lengths of the runs that end at the current character, which counts itself, hence the start at
  // 1. A character that is not a digit resets all three. "456789" is refused at its sixth digit,
  // while "567890" passes because the step from 9 to 0 breaks the run.
  int same = 1, up = 1, down = 1;
  for (qsizetype i = 1; i < s.size(); ++i) {
    const int step = s[i].unicode() - s[i - 1].unicode();
    const bool digits = s[i].isDigit() && s[i - 1].isDigit();
    same = digits && step == 0 ? same + 1 : 1;
    up = digits && step == 1 ? up + 1 : 1;
    down = digits && step == -1 ? down + 1 : 1;
    if (same >= 6 || up >= 6 || down >= 6) return false;
  }
  return true;
}

// Ten digits starting with 1 (a citizen) whose check digit makes the national identity valid.
QString citizenId(SeededRandom& rng) {
  QString s = QStringLiteral("1");
  for (int i = 1; i < 9; ++i) s += QChar(u'0' + char16_t(rng.below(10)));
  int sum = 0;
  for (int i = 0; i < 9; ++i) {
    const int d = s[i].unicode() - u'0';
    // Every second digit, beginning with the first, is doubled and the digits of the result are
    // added: 7 gives 14 and so 1 + 4 = 5.
    if (i % 2 == 0) sum += (2 * d) / 10 + (2 * d) % 10;
    else sum += d;
  }
  // Brings the sum up to a multiple of ten: a sum of 43 gives 7. The outer remainder turns the 10
  // that a sum of 40 would give into 0.
  s += QChar(u'0' + char16_t((10 - sum % 10) % 10));
  // Draws a whole new number when this one looks like a placeholder, so the count of draws varies,
  // though not for a given seed.
  return looksIssued(s) ? s : citizenId(rng);
}

}  // namespace

// What is decided about a sale before its lines are made. The groups are not empty and not more
// than the lines, so each of them can appear on the document. plan() leaves the id unset; next
// fills it in, and the line ids are built from it.
struct SaleGenerator::Plan {
  QString type;
  QString kind;
  int lineCount = 1;
  std::vector<QString> groups;         // "S" or an exemption code: one entry per tax category in use
  std::int64_t wholeSaleDiscount = 0;  // hundredths of a percent off every list price
  int longLine = -1;                   // the line whose name runs long, or -1
  QString id;
};

// The clock is kept in UTC because next writes a literal "+00" behind it. The seller is the first
// draw and stays the same for all sales of this generator.
SaleGenerator::SaleGenerator(std::uint64_t seed, const QDateTime& start) : rng_(seed), clock_(start.toUTC()) {
  const Seller& s = rng_.pick(sellers());
  seller_ = Json{
      {"name", text(s.name)},
      {"name_en", text(s.nameEn)},
      {"vat_registered", true},
      // The VAT number of the authority's sample certificate, which signs every document.
      {"vat_number", "399999999900003"},
      {"cr_number", "1010010000"},
      {"address", "الامير سلطان، المربع، الرياض 23333"},
      {"phone", "0112345678"},
      {"footer", "شكراً لزيارتكم & Thank you <3"},
      {"terms", Json::array()},
      {"logo_path", nullptr},
      {"national_address",
       {{"street", "الامير سلطان | Prince Sultan"},
        {"building_no", "2322"},
        {"additional_no", "4567"},
        {"district", "المربع | Al-Murabba"},
        {"city", "الرياض | Riyadh"},
        {"postal_code", "23333"},
        {"country", "SA"}}},
  };
}

Json SaleGenerator::amount(std::int64_t halalas) const {
  // Most sales carry numbers, as the backend's JSON does; some carry numeric text, which the
  // mapping reads as well. Dividing by 100 gives the double nearest to the decimal amount,
  // whose shortest form is the amount's own two-decimal text.
  if (amountsAsText_) return text(money(halalas));
  return Json(double(halalas) / 100.0);
}

// Quantities are held in thousandths. 2000 becomes the whole number 2 and 1250 becomes 1.25; in a
// sale with amounts as text they are "2" and "1.25".
Json SaleGenerator::quantityValue(std::int64_t thousandths) const {
  if (amountsAsText_) return text(quantityText(thousandths));
  if (thousandths % 1000 == 0) return Json(thousandths / 1000);
  return Json(double(thousandths) / 1000.0);
}

QString SaleGenerator::uuid() {
  // The masks clear the version and variant bits before setting them, which makes a random UUID of
  // version 4. It is built from the seeded generator and not by a system call, so that a seed
  // repeats its ids.
  const std::uint64_t hi = (rng_.next() & 0xffffffffffff0fffULL) | 0x0000000000004000ULL;
  const std::uint64_t lo = (rng_.next() & 0x3fffffffffffffffULL) | 0x8000000000000000ULL;
  // Padding to 16 digits keeps leading zeros; without it the cuts below would fall in the wrong
  // places.
  const QString h = QString::number(hi, 16).rightJustified(16, u'0') + QString::number(lo, 16).rightJustified(16, u'0');
  return h.mid(0, 8) + u'-' + h.mid(8, 4) + u'-' + h.mid(12, 4) + u'-' + h.mid(16, 4) + u'-' + h.mid(20, 12);
}

// The first digit may be 0, so callers that need a certain beginning put it in front themselves.
QString SaleGenerator::digits(int count) {
  QString s;
  for (int i = 0; i < count; ++i) s += QChar(u'0' + char16_t(rng_.below(10)));
  return s;
}

// An identification of the scheme in the form the authority checks, so that a warning about it
// in a compliance run points at the product, not at the made-up buyer: tax numbers, 700 numbers
// and residence permits are ten digits beginning with 3, 7 and 2, registrations ten digits, and
// the licences (MOM, MLS, SAG) are drawn as ten digits too. Passports, GCC and other IDs are
// letters and digits of any length the authority allows.
QString SaleGenerator::schemeId(const QString& scheme) {
  static const QString alnum = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
  // Draws until the value does not look like a placeholder. Short values pass at once, since a run
  // needs six digits.
  for (;;) {
    QString v;
    if (scheme == u"TIN") v = QStringLiteral("3") + digits(9);
    else if (scheme == u"700") v = QStringLiteral("7") + digits(9);
    else if (scheme == u"IQA") v = QStringLiteral("2") + digits(9);
    else if (scheme == u"CRN") v = QStringLiteral("10") + digits(8);
    else if (scheme == u"MOM" || scheme == u"MLS" || scheme == u"SAG") v = QString::number(rng_.between(1, 9)) + digits(9);
    else {
      // Now and then the value is 50 characters long, to try the mapping with a long
      // identification; otherwise it has 1 to 14.
      const int length = rng_.chance(10) ? 50 : int(rng_.between(1, 14));
      for (int i = 0; i < length; ++i) v += alnum[qsizetype(rng_.below(std::uint64_t(alnum.size())))];
    }
    if (looksIssued(v)) return v;
  }
}

QString SaleGenerator::decorate(const QString& s) {
  if (!rng_.chance(35)) return s;
  if (rng_.chance(80)) return s + rng_.pick(specials());
  // The fragments begin with a space meant for the end of a name. In front it is trimmed and a
  // space is put behind it instead.
  return rng_.pick(specials()).trimmed() + u' ' + s;
}

// The target is a minimum, counted in UTF-16 units: the text grows by whole phrases and may run
// past it by part of the last one. A head that is long enough comes back unchanged.
QString SaleGenerator::longText(const QString& head) {
  const int target = int(rng_.between(300, 900));
  QString s = head;
  while (s.size() < target) s += QStringLiteral(" — ") + rng_.pick(phrases());
  return s;
}

// Draws the goods that suit the tax category, then one of four layouts: both languages in either
// order, or one of them alone.
QString SaleGenerator::productName(const QString& code) {
  const Names n = code == kStandardRate ? rng_.pick(goods()) : exemptGoods(code, rng_);
  switch (rng_.weighted({50, 20, 20, 10})) {
    case 0: return decorate(n.ar + QStringLiteral(" | ") + n.en);
    case 1: return decorate(n.ar);
    case 2: return decorate(n.en);
    default: return decorate(n.en + QStringLiteral(" - ") + n.ar);
  }
}

SaleGenerator::Plan SaleGenerator::plan() {
  Plan p;
  // The first seven follow the set a unit's compliance check asks for (an invoice, a credit note
  // and a debit note of each type it is onboarded for), plus an export invoice.
  static const std::array<std::pair<const QString*, const QString*>, 7> roster = {{
      {&kSimplified, &kInvoice},
      {&kSimplified, &kCredit},
      {&kSimplified, &kDebit},
      {&kStandard, &kInvoice},
      {&kStandard, &kCredit},
      {&kStandard, &kDebit},
      {&kExport, &kInvoice},
  }};
  // The fixed start makes a short run cover the main cases whatever the seed. Within a type the
  // invoice comes before its notes, so that next has an invoice number for them to refer to. A run
  // of fewer than seven gets the beginning of the list.
  if (index_ < int(roster.size())) {
    p.type = *roster[size_t(index_)].first;
    p.kind = *roster[size_t(index_)].second;
  } else {
    static const std::array<const QString*, 3> types = {&kSimplified, &kStandard, &kExport};
    static const std::array<const QString*, 3> kinds = {&kInvoice, &kCredit, &kDebit};
    // From the eighth sale on, type and kind are drawn separately, so export notes occur as well.
    p.type = *types[rng_.weighted({45, 35, 20})];
    p.kind = *kinds[rng_.weighted({60, 20, 20})];
  }

  // Spreads the documents over one line, a few, many and the largest size made here, 60.
  switch (rng_.weighted({15, 45, 25, 10, 5})) {
    case 0: p.lineCount = 1; break;
    case 1: p.lineCount = int(rng_.between(2, 5)); break;
    case 2: p.lineCount = int(rng_.between(6, 20)); break;
    case 3: p.lineCount = int(rng_.between(21, 59)); break;
    default: p.lineCount = 60; break;
  }

  // One exemption code per category and document: the authority refuses a category whose lines
  // give different reasons. Export codes belong to export invoices only, and an export invoice
  // needs one.
  std::vector<QString> zeroRated, exempt;
  // The codes come from the product's own table, so a code added there is used here without a
  // change. Export codes are left out because the branch for local sales draws from this list.
  for (const auto& e : dm::einv::vatExemptionReasons()) {
    if (e.category == u"Z" && !dm::einv::isExportCode(e.code)) zeroRated.push_back(e.code);
    if (e.category == u"E") exempt.push_back(e.code);
  }
  if (p.type == kExport) {
    p.groups.push_back(rng_.chance(70) ? QStringLiteral("VATEX-SA-32") : QStringLiteral("VATEX-SA-33"));
    // These come after the export code, so the cut to the number of lines below can't remove that
    // code.
    if (rng_.chance(25)) p.groups.push_back(rng_.pick(exempt));
    if (rng_.chance(15)) p.groups.push_back(kOutOfScope);
  } else if (rng_.chance(45)) {
    p.groups.push_back(kStandardRate);
  } else {
    if (rng_.chance(70)) p.groups.push_back(kStandardRate);
    if (rng_.chance(60)) p.groups.push_back(rng_.pick(zeroRated));
    if (rng_.chance(40)) p.groups.push_back(rng_.pick(exempt));
    if (rng_.chance(30)) p.groups.push_back(kOutOfScope);
    // This branch is for sales with something other than the standard rate. When the draws gave
    // nothing, or just the standard rate, one code from the joined lists is added.
    if (p.groups.empty() || p.groups == std::vector<QString>{kStandardRate}) {
      std::vector<QString> any = zeroRated;
      any.insert(any.end(), exempt.begin(), exempt.end());
      any.push_back(kOutOfScope);
      p.groups.push_back(rng_.pick(any));
    }
  }
  // lines() gives line j the group j, so there can't be more groups than lines. The cut is made at
  // the end: a one-line sale with the standard rate and two codes keeps the standard rate.
  if (int(p.groups.size()) > p.lineCount) p.groups.resize(size_t(p.lineCount));

  // From 1 to 50 percent, in hundredths of a percent. A sale without the discount keeps the 0 that
  // lines() tests for.
  if (rng_.chance(20)) p.wholeSaleDiscount = rng_.between(100, 5000);
  if (rng_.chance(20)) p.longLine = int(rng_.below(std::uint64_t(p.lineCount)));
  return p;
}

Json SaleGenerator::lines(const Plan& p) {
  Json out = Json::array();
  for (int j = 0; j < p.lineCount; ++j) {
    const QString code = j < int(p.groups.size()) ? p.groups[size_t(j)] : rng_.pick(p.groups);
    const bool standardRate = code == kStandardRate;
    QString name = productName(code);
    if (j == p.longLine) name = longText(name);

    std::int64_t list = 0;
    // Price bands in halalas: 0.25 to 9.99 riyals, 10 to 99.99, 100 to 999.99, and 1,000 to
    // 25,000.
    switch (rng_.weighted({30, 45, 20, 5})) {
      case 0: list = rng_.between(25, 999); break;
      case 1: list = rng_.between(1000, 9999); break;
      case 2: list = rng_.between(10000, 99999); break;
      default: list = rng_.between(100000, 2500000); break;
    }
    // The whole-sale discount reprices every line from its list price, as the till's cart does;
    // a line discount then changes one line's price on top.
    std::int64_t unit = list;
    // A list price of 999 with 15 percent off (1500) is 999 * 8500 / 10000 = 849.15, so 849. The
    // lower bound of 1 keeps a heavy discount on a small price from giving zero.
    if (p.wholeSaleDiscount > 0)
      unit = std::max<std::int64_t>(1, roundDiv(list * (10000 - p.wholeSaleDiscount), 10000));
    if (rng_.chance(20)) {
      // Either a fixed amount of up to half the price or 5 to 30 percent. The inner bound keeps
      // the range valid for a price of 1, where half is 0.
      if (rng_.chance(50)) unit -= rng_.between(1, std::max<std::int64_t>(1, unit / 2));
      else unit = roundDiv(unit * (10000 - rng_.between(500, 3000)), 10000);
      // A price of 1 less the smallest fixed discount would be 0; this brings it back to 1, which
      // the one-piece case below relies on.
      unit = std::max<std::int64_t>(1, unit);
    }

    std::int64_t qty = 0;
    // In thousandths: 1 to 12 pieces, 13 to 250 pieces, tenths up to 9.9, hundredths up to 9.99,
    // and free weights up to 25.
    switch (rng_.weighted({55, 5, 15, 10, 15})) {
      case 0: qty = rng_.between(1, 12) * 1000; break;
      case 1: qty = rng_.between(13, 250) * 1000; break;
      case 2: qty = rng_.between(1, 99) * 100; break;
      case 3: qty = rng_.between(1, 999) * 10; break;
      default: qty = rng_.between(1, 25000); break;
    }
    // A price of 849 for 1250 thousandths is 1061.25, so 1061. The total is rounded once here, and
    // later sums use this whole number.
    std::int64_t cents = roundDiv(unit * qty, 1000);
    // 25 halalas for 5 thousandths round to 0, so the line becomes one piece for 25. No line total
    // is below 1.
    if (cents < 1) {  // a gram of something cheap: sell a whole one instead
      qty = 1000;
      cents = unit;
    }
    const int rate = standardRate ? 15 : 0;
    // Kept as whole numbers for the totals in next, which then don't depend on whether the JSON
    // carries numbers or text.
    lineAmounts_.emplace_back(cents, rate);

    // Null for a standard-rate line. The row below reads ex->category for the others, so a code
    // that plan() puts in a group has to be in the exemption table.
    const dm::einv::VatExemption* ex = standardRate ? nullptr : dm::einv::vatExemption(code);
    Json reason = nullptr;
    // Out of scope has a free text that varies from line to line; the other codes carry the
    // table's own English text.
    if (ex && code == kOutOfScope) {
      QString r = rng_.pick(outOfScopeReasons());
      if (rng_.chance(20)) r = longText(r);
      if (rng_.chance(30)) r = QStringLiteral("  ") + r + QStringLiteral(" ");  // the mapping trims
      reason = text(r);
    } else if (ex) {
      reason = text(ex->textEn);
    }
    // The values in braces are evaluated from left to right, which fixes the order of the draws
    // for product_id and is_service. line_vat is the tax contained in the total: 1150 at 15
    // percent gives 1150 * 15 / 115 = 150, and a rate of 0 gives 0.
    out.push_back(Json{
        {"id", text(p.id + u'-' + QString::number(j))},
        {"line_no", j + 1},
        {"product_id", text(uuid())},
        {"name", text(name)},
        {"name_en", nullptr},
        {"list_price", amount(list)},
        {"unit_price", amount(unit)},
        {"quantity", quantityValue(qty)},
        {"vat_rate", rate},
        {"line_total", amount(cents)},
        {"line_vat", amount(roundDiv(cents * rate, 100 + rate))},
        {"vat_category", text(standardRate ? kStandardRate : ex->category)},
        {"vat_exemption_code", ex ? text(code) : Json(nullptr)},
        {"vat_exemption_reason", reason},
        {"is_service", !standardRate && rng_.chance(50)},
        {"returned_quantity", 0},
    });
  }
  return out;
}

// Splits the total into one or two payments whose amounts add up to it exactly.
Json SaleGenerator::payments(std::int64_t total, bool hasCustomer) {
  static const std::vector<QString> methods = {
      QStringLiteral("cash"),   QStringLiteral("mada"),  QStringLiteral("credit_card"), QStringLiteral("applepay"),
      QStringLiteral("stcpay"), QStringLiteral("tabby"), QStringLiteral("tamara"),      QStringLiteral("transfer"),
  };
  const auto method = [&]() {
    // Credit needs someone who owes the money, so a sale without a customer doesn't get it.
    if (hasCustomer && rng_.chance(10)) return QStringLiteral("credit");
    return rng_.pick(methods);
  };
  Json out = Json::array();
  const auto add = [&](const QString& m, std::int64_t a) {
    Json pay{{"method", text(m)}, {"amount", amount(a)}};
    if (m == u"cash" && rng_.chance(50)) {
      // 12345 becomes (12345 + 4999) / 5000 = 3 notes' worth, 15000, with 2655 in change. An exact
      // 5000 stays 5000 with no change.
      const std::int64_t received = (a + 4999) / 5000 * 5000;  // the next 50 riyals up
      pay["received"] = amount(received);
      pay["change"] = amount(received - a);
    }
    out.push_back(std::move(pay));
  };
  // Two parts of at least 1 need a total of at least 2; below that the range for the first part
  // would be empty.
  if (total >= 2 && rng_.chance(20)) {
    const std::int64_t first = rng_.between(1, total - 1);
    add(method(), first);
    add(method(), total - first);
  } else {
    add(method(), total);
  }
  return out;
}

// Answers the value of "buyer" and also writes the customer's own fields into inv. A simplified
// sale has no buyer, so whatever is known of its customer is in inv alone.
Json SaleGenerator::buyerFields(const Plan& p, Json& inv) {
  // Some exemption codes require the buyer's national identity, so one such group is enough to
  // rule out a walk-in and to add the number.
  const bool needsNational =
      std::any_of(p.groups.begin(), p.groups.end(), [](const QString& c) { return dm::einv::needsNationalId(c); });
  const auto maybeLong = [&](const QString& s) { return rng_.chance(10) ? longText(s) : s; };
  const auto nationalId = [&]() {
    const QString id = citizenId(rng_);
    return rng_.chance(30) ? QString(u' ' + id + u"  ") : id;  // the mapping trims
  };

  if (p.type == kSimplified) {
    // The test for the identity comes first, so no random draw is made when a customer is
    // required.
    if (!needsNational && rng_.chance(45)) return nullptr;  // a walk-in
    inv["customer_id"] = text(uuid());
    inv["customer_name"] = text(maybeLong(decorate(rng_.pick(people()))));
    inv["customer_phone"] = text(QStringLiteral("05") + digits(8));
    if (needsNational) inv["customer_national_id"] = text(nationalId());
    return nullptr;
  }

  inv["customer_id"] = text(uuid());
  // A foreign buyer has no local VAT number or registration here; a scheme and a value of that
  // scheme identify it instead.
  if (p.type == kExport) {
    const ForeignPlace& place = rng_.pick(foreignPlaces());
    static const std::vector<QString> schemes = {"TIN", "CRN", "MOM", "MLS", "700", "SAG", "GCC", "IQA", "PAS", "OTH"};
    const QString scheme = rng_.pick(schemes);
    const QString idValue = schemeId(scheme);
    const QString name = maybeLong(decorate(rng_.pick(foreignCompanies())));
    inv["customer_name"] = text(name);
    Json address{{"street", text(rng_.chance(5) ? longText(place.street) : place.street)},
                 {"city", text(place.city)},
                 {"country", text(place.country)}};
    // Some optional parts of the address are left out at random, so that the mapping meets
    // addresses with and without them.
    if (rng_.chance(50)) address["building_no"] = text(digits(int(rng_.between(1, 5))));
    if (rng_.chance(50)) address["postal_code"] = text(digits(5));
    inv["customer_national_address"] = address;
    return Json{{"name", text(name)},        {"vat_number", nullptr},
                {"cr_number", nullptr},      {"address", text(place.street + QStringLiteral(", ") + place.city)},
                {"phone", nullptr},          {"id_scheme", text(scheme)},
                {"id_value", text(idValue)}, {"country", text(place.country)}};
  }

  // A local business buyer, identified by its VAT number, its registration or both; sometimes
  // only the customer record carries them, which the mapping falls back to.
  const QString vat = QStringLiteral("3") + digits(13) + QStringLiteral("3");
  // Both numbers are drawn before the case is chosen, so the draws up to that choice don't depend
  // on which of them is used.
  const QString cr = schemeId(QStringLiteral("CRN"));
  const QString name = maybeLong(decorate(rng_.pick(companies())));
  Json b{{"name", text(name)},
         {"vat_number", nullptr},
         {"cr_number", nullptr},
         {"address", nullptr},
         {"phone", text(QStringLiteral("011") + digits(7))}};
  // In order: VAT number, both, registration, VAT number in the customer record, registration in
  // the customer record.
  switch (rng_.weighted({40, 20, 25, 10, 5})) {
    case 0: b["vat_number"] = text(vat); break;
    case 1:
      b["vat_number"] = text(vat);
      b["cr_number"] = text(cr);
      break;
    case 2: b["cr_number"] = text(cr); break;
    case 3:
      // The buyer's number is an empty text here and null in the last case, so the fallback is
      // tried with both forms of "missing".
      b["vat_number"] = "";
      inv["customer_vat"] = text(vat);
      break;
    default: inv["customer_cr"] = text(cr); break;
  }
  if (rng_.chance(10)) b["name"] = nullptr;  // the customer's name stands in
  inv["customer_name"] = text(name);
  if (needsNational) inv["customer_national_id"] = text(nationalId());
  const Place& place = rng_.pick(saudiPlaces());
  Json address{{"street", text(rng_.chance(5) ? longText(place.street) : place.street)},
               {"building_no", text(QString::number(rng_.between(1000, 9999)))}};
  if (rng_.chance(50)) address["additional_no"] = text(QString::number(rng_.between(1000, 9999)));
  address["district"] = text(place.district);
  address["city"] = text(place.city);
  address["postal_code"] = text(QString::number(rng_.between(10000, 99999)));
  // Without the key the mapping has to do with an address that names no country.
  if (rng_.chance(70)) address["country"] = "SA";
  inv["customer_national_address"] = address;
  b["address"] = text(place.street + QStringLiteral("، ") + place.city);
  return b;
}

// The order of the steps matters: the form of the amounts is set before the first amount is
// written, the lines come before the totals, and the buyer before the payments. The caller
// supplies the counter and the previous document's hash, which are passed on unchanged.
GeneratedSale SaleGenerator::next(std::int64_t icv, const QString& previousHash) {
  // Decided once for a sale, so its prices, quantities and totals all have the same form.
  amountsAsText_ = rng_.chance(5);
  Plan p = plan();
  p.id = uuid();
  const int number = index_ + 1;
  // The first sale is at the start time itself; later ones follow after 45 seconds to 90 minutes,
  // so the issue times strictly increase.
  if (index_ > 0) clock_ = clock_.addSecs(rng_.between(45, 5400));

  static const QString kBranch = QStringLiteral("RY1");
  const QString numberText = QString::number(number).rightJustified(6, u'0');
  const QString series = p.kind == kInvoice  ? QStringLiteral("INV-")
                         : p.kind == kCredit ? QStringLiteral("CRN-")
                                             : QStringLiteral("DBN-");
  // The kinds share one running number, so a first invoice INV-RY1-T01-000001 is followed by a
  // credit note CRN-RY1-000002. Notes carry no till part.
  const QString invoiceNo =
      series + kBranch + (p.kind == kInvoice ? QStringLiteral("-T01-") : QStringLiteral("-")) + numberText;

  // The instant as the backend writes it, now and then in the database's own forms.
  QString issuedAt;
  // Three spellings of one instant: 2024-05-01T05:00:00.000Z, 2024-05-01 05:00:00+00 and
  // 2024-05-01T08:00:00+03:00. The last adds three hours to the clock to match its offset.
  switch (rng_.weighted({85, 10, 5})) {
    case 0: issuedAt = clock_.toString(Qt::ISODateWithMs); break;
    case 1: issuedAt = clock_.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral("+00"); break;
    default:
      issuedAt = clock_.addSecs(3 * 3600).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + QStringLiteral("+03:00");
      break;
  }

  // The nulls are filled in below where the sale has a value. The rest stay as null, so a reader
  // finds the key either way.
  Json inv{
      {"id", text(p.id)},
      {"kind", text(p.kind)},
      {"invoice_no", text(invoiceNo)},
      {"number", number},
      {"issued_at", text(issuedAt)},
      {"branch_id", "b0000001-0000-4000-8000-000000000001"},
      {"branch_name", "الفرع الرئيسي"},
      {"branch_name_en", "Main branch"},
      {"branch_code", text(kBranch)},
      {"customer_id", nullptr},
      {"customer_name", nullptr},
      {"customer_vat", nullptr},
      {"customer_phone", nullptr},
      {"customer_national_id", nullptr},
      {"invoice_type", text(p.type)},
      {"buyer", nullptr},
      {"cashier_name", "أمين الصندوق | Cashier"},
      {"subtotal", nullptr},
      {"vat_total", nullptr},
      {"total", nullptr},
      {"return_state", "none"},
      {"seller", seller_},
      {"lines", nullptr},
      {"payments", nullptr},
      {"export", p.type == kExport},
  };

  // The amounts of the previous sale have to go first, or they would be added to this one's
  // totals.
  lineAmounts_.clear();
  inv["lines"] = lines(p);
  // Also sets customer_id in inv, which decides below whether a payment may be on credit.
  inv["buyer"] = buyerFields(p, inv);

  // Net and VAT as the backend stores them: line nets rounded half up, VAT per rate on the sum
  // of the nets of that rate.
  std::int64_t total = 0, net = 0;
  // Rounding the nets line by line means that net and VAT need not add up to the total: three
  // lines of 10 at 15 percent have nets of 9, so 27, with VAT 4 and a total of 30.
  std::map<int, std::int64_t> netByRate;
  for (const auto& [cents, rate] : lineAmounts_) {
    total += cents;
    net += netCents(cents, rate);
    netByRate[rate] += netCents(cents, rate);
  }
  std::int64_t vat = 0;
  // This is n * rate / 100 rounded half up: a net of 333 at 15 percent gives (999,000 + 10,000) /
  // 20,000 = 50. Summing line_vat from the lines can give another figure.
  for (const auto& [rate, n] : netByRate) vat += (2 * n * rate * 100 + 10000) / 20000;
  inv["subtotal"] = amount(net);
  inv["vat_total"] = amount(vat);
  inv["total"] = amount(total);
  // The customer pays the gross, so the payments divide the total and not net plus VAT.
  inv["payments"] = payments(total, !inv["customer_id"].is_null());

  if (p.kind == kInvoice) {
    // Remembered by type, so that a later note refers to an invoice of its own type. Notes are not
    // added, since a note corrects an invoice.
    invoicesByType_[p.type].push_back(invoiceNo);
  } else {
    const auto& same = invoicesByType_[p.type];
    if (!same.empty()) inv["original_invoice_no"] = text(rng_.pick(same));
    else inv["original_invoice_no"] = text(u"INV-" + kBranch + u"-T01-" + digits(6));
    // Covers a missing reason, one of spaces, a normal one, a long one and one padded with spaces
    // and a tab, so that the mapping's trimming and its fixed reason are both tried.
    switch (rng_.weighted({25, 10, 40, 15, 10})) {
      case 0: break;  // none given: the mapping's fixed reason
      case 1: inv["reason"] = "   "; break;
      case 2: inv["reason"] = text(decorate(rng_.pick(reasons()))); break;
      case 3: inv["reason"] = text(longText(rng_.pick(reasons()))); break;
      default: inv["reason"] = text(QStringLiteral("  ") + rng_.pick(reasons()) + QStringLiteral("\t")); break;
    }
  }

  GeneratedSale sale;
  sale.type = p.type;
  sale.kind = p.kind;
  // Signed up to 90 seconds after the issue. The clock stays where it is, so this delay doesn't
  // shift the next sale.
  sale.signingTime = clock_.addSecs(rng_.between(0, 90));
  // An export counts as standard here; its own mark is the "export" field inside the invoice.
  sale.input = Json{{"invoice", std::move(inv)},
                    {"standard", p.type != kSimplified},
                    {"icv", icv},
                    {"previous_hash", text(previousHash)}};
  // Moves on last, because the plan, the number and the clock step above use the position of this
  // sale.
  ++index_;
  return sale;
}

}  // namespace dm::samples
