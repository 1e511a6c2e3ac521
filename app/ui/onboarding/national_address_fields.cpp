/*
 * Builds and checks a block of six address fields, one per key of nationalAddressKeys(). Free
 * functions turn JSON into texts, texts into trimmed values and values back into JSON, and hold
 * the checks. The widget keeps one Part per key in that order, and problems_ maps a failing key to
 * its message key. validate() fills problems_; after that an edit rechecks its part only if that
 * part still shows a failure. setForeign() clears the failures, sets the fields up again and
 * rebuilds the rows. Whether pairs are stacked follows the width of the enclosing window, which is
 * watched once the block is shown.
 */
#include "ui/onboarding/national_address_fields.h"

#include "core/l10n.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QValidator>

#include <algorithm>

namespace dm {

namespace {

// These must match the entries of nationalAddressKeys(): the rules below compare against them, and
// part() searches with them without a fallback.
const QString kStreet = QStringLiteral("street");
const QString kBuilding = QStringLiteral("building_no");
const QString kAdditional = QStringLiteral("additional_no");
const QString kDistrict = QStringLiteral("district");
const QString kCity = QStringLiteral("city");
const QString kPostal = QStringLiteral("postal_code");

QString labelKey(const QString& key) {
  if (key == kStreet) return QStringLiteral("na_street");
  if (key == kBuilding) return QStringLiteral("na_building");
  if (key == kAdditional) return QStringLiteral("na_additional");
  if (key == kDistrict) return QStringLiteral("na_district");
  if (key == kCity) return QStringLiteral("na_city");
  // Also the answer for a key that is none of the six, so a new part needs its own line above.
  return QStringLiteral("na_postal");
}

QString hint(const QString& key) {
  if (key == kBuilding) return QStringLiteral("1234");
  if (key == kAdditional) return QStringLiteral("5678");
  if (key == kPostal) return QStringLiteral("12345");
  return {};
}

// QChar::isDigit() would accept digits of other scripts too, such as Arabic-Indic ones; the filter
// and the check both take 0 to 9 only.
bool asciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Drops what is not a digit instead of refusing the whole edit, so a pasted "12a4" keeps
// its digits.
class DigitFilter : public QValidator {
public:
  DigitFilter(int maxDigits, QObject* parent) : QValidator(parent), max_(maxDigits) {}
  // Rewrites input and pos in place, which QValidator allows. With max_ 4, "12a4" and the cursor
  // at 4, before is 3, the text becomes "124" and the cursor goes to 3.
  State validate(QString& input, int& pos) const override {
    int before = 0;  // digits before the cursor, which is where it stays
    int digits = 0;
    for (int i = 0; i < input.size(); ++i) {
      if (!asciiDigit(input[i])) continue;
      ++digits;
      if (i < pos) ++before;
    }
    // One more digit typed into a full field is refused, as a length limit would; a longer
    // paste keeps its first digits.
    if (digits > max_ && input.size() == max_ + 1) return Invalid;
    input = filterAddressDigits(input, max_);
    // The cursor may have stood behind digits that were cut: for "123456" with the cursor at the
    // end and max_ 4, before is 6 but the text ends at 4.
    pos = std::min<int>(before, int(input.size()));
    // A number that is still too short is Acceptable as well; nationalAddressProblem() judges the
    // length. Intermediate would make QLineEdit hold back returnPressed and editingFinished.
    return Acceptable;
  }

private:
  int max_;
};

}  // namespace

// Each key gets an entry, so a stored JSON number such as 1234 without quotes gives an empty text,
// as do null and a missing key.
NationalAddressTexts nationalAddressControllers(const Json& values) {
  NationalAddressTexts texts;
  for (const QString& key : nationalAddressKeys()) {
    QString text;
    if (values.is_object()) {
      const auto it = values.find(str(key));
      if (it != values.end() && it->is_string()) text = qstr(it->get<std::string>());
    }
    texts.insert(key, text);
  }
  return texts;
}

// A key missing from texts reads as empty and so becomes nothing, the same as a text of blanks.
NationalAddressValues nationalAddressValues(const NationalAddressTexts& texts) {
  NationalAddressValues values;
  values.reserve(size_t(nationalAddressKeys().size()));
  for (const QString& key : nationalAddressKeys()) {
    const QString text = texts.value(key).trimmed();
    values.emplace_back(key, text.isEmpty() ? std::nullopt : std::optional<QString>(text));
  }
  return values;
}

Json nationalAddressJson(const NationalAddressValues& values) {
  Json out = Json::object();
  for (const auto& [key, value] : values) out[str(key)] = value ? Json(str(*value)) : Json(nullptr);
  return out;
}

// The 0 also tells configureFields() to put no filter on the field and nationalAddressProblem() to
// skip the digit check; abroad that holds for each part.
int nationalAddressDigits(const QString& key, bool foreign) {
  if (foreign) return 0;
  if (key == kBuilding || key == kAdditional) return 4;
  if (key == kPostal) return 5;
  return 0;
}

QString filterAddressDigits(const QString& text, int maxDigits) {
  QString out;
  for (const QChar c : text) {
    if (out.size() >= maxDigits) break;
    if (asciiDigit(c)) out.append(c);
  }
  return out;
}

// In the Saudi form an empty part passes, whatever its key; only a filled digit field can fail.
// "123" as building_no has 3 characters against 4 and gives na_building_bad, while " 1234 " passes
// once trimmed. Abroad the digit rules are off, and a street of blanks gives required.
std::optional<QString> nationalAddressProblem(const QString& key, const QString& text, bool foreign) {
  const QString trimmed = text.trimmed();
  if (foreign) {
    if ((key == kStreet || key == kCity) && trimmed.isEmpty()) return QStringLiteral("required");
    return std::nullopt;
  }
  const int digits = nationalAddressDigits(key, false);
  if (digits == 0 || trimmed.isEmpty()) return std::nullopt;
  const bool ok = trimmed.size() == digits && std::all_of(trimmed.begin(), trimmed.end(), asciiDigit);
  if (ok) return std::nullopt;
  return key == kPostal ? QStringLiteral("na_postal_bad") : QStringLiteral("na_building_bad");
}

QMap<QString, QString> nationalAddressProblems(const NationalAddressTexts& texts, bool foreign) {
  QMap<QString, QString> problems;
  for (const QString& key : nationalAddressKeys()) {
    if (foreign && key == kAdditional) continue;  // not part of the form abroad
    if (auto p = nationalAddressProblem(key, texts.value(key), foreign)) problems.insert(key, *p);
  }
  return problems;
}

NationalAddressFields::NationalAddressFields(NationalAddressTexts texts, bool enabled, bool foreign, QWidget* parent)
    : QWidget(parent), editable_(enabled), foreign_(foreign) {
  setObjectName(QStringLiteral("national_address_fields"));
  rows_ = new QVBoxLayout(this);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(kGap);

  for (const QString& key : nationalAddressKeys()) {
    Part p;
    p.key = key;
    p.box = new QWidget(this);
    p.box->setObjectName(QStringLiteral("na_box_") + key);
    auto* column = new QVBoxLayout(p.box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    p.label = new QLabel(p.box);
    p.label->setObjectName(QStringLiteral("na_label_") + key);
    p.label->setTextFormat(Qt::PlainText);
    p.edit = new QLineEdit(p.box);
    p.edit->setObjectName(QStringLiteral("na_field_") + key);
    // Set before the connection below and before configureFields() adds a filter, so the starting
    // text neither emits edited() nor passes through DigitFilter.
    p.edit->setText(texts.value(key));
    p.label->setBuddy(p.edit);
    p.error = new QLabel(p.box);
    p.error->setObjectName(QStringLiteral("na_error_") + key);
    p.error->setTextFormat(Qt::PlainText);
    p.error->setWordWrap(true);
    p.error->hide();
    column->addWidget(p.label);
    column->addWidget(p.edit);
    column->addWidget(p.error);
    // Captures the key, not a reference to p, which is a local that gets copied into parts_.
    // setTexts() comes through here as well, so it emits edited() for a field whose text it
    // changes.
    connect(p.edit, &QLineEdit::textChanged, this, [this, key] {
      // A failure on show goes away as soon as the part is put right.
      if (problems_.contains(key)) {
        Part& q = part(key);
        if (auto problem = nationalAddressProblem(key, q.edit->text(), foreign_)) {
          problems_[key] = *problem;
        } else {
          problems_.remove(key);
        }
        showProblem(q);
      }
      emit edited();
    });
    parts_.push_back(p);
  }

  connect(&Language::instance(), &Language::changed, this, [this] { retranslate(); });
  configureFields();
  // Goes before layOut(), which reads narrow_ when it builds the pairs.
  updateNarrow();
  layOut();
  retranslate();
}

// The key must be one of the six, because the search result is dereferenced unchecked; field() is
// the lookup that answers null instead. References stay valid since parts_ does not grow after the
// constructor.
NationalAddressFields::Part& NationalAddressFields::part(const QString& key) {
  return *std::find_if(parts_.begin(), parts_.end(), [&](const Part& p) { return p.key == key; });
}

const NationalAddressFields::Part& NationalAddressFields::part(const QString& key) const {
  return *std::find_if(parts_.begin(), parts_.end(), [&](const Part& p) { return p.key == key; });
}

QLineEdit* NationalAddressFields::field(const QString& key) const {
  for (const Part& p : parts_) {
    if (p.key == key) return p.edit;
  }
  return nullptr;
}

NationalAddressTexts NationalAddressFields::texts() const {
  NationalAddressTexts texts;
  for (const Part& p : parts_) texts.insert(p.key, p.edit->text());
  return texts;
}

void NationalAddressFields::setTexts(const NationalAddressTexts& texts) {
  for (Part& p : parts_) p.edit->setText(texts.value(p.key));
}

void NationalAddressFields::setEditable(bool editable) {
  editable_ = editable;
  for (Part& p : parts_) p.edit->setReadOnly(!editable_);
}

// The texts are kept over the switch, including that of the part hidden abroad, which texts()
// still returns.
void NationalAddressFields::setForeign(bool foreign) {
  if (foreign == foreign_) return;
  foreign_ = foreign;
  // The checks differ between the two forms: what was shown under the old one no longer holds.
  problems_.clear();
  for (Part& p : parts_) showProblem(p);
  configureFields();
  layOut();
}

void NationalAddressFields::configureFields() {
  for (Part& p : parts_) {
    p.edit->setReadOnly(!editable_);
    const int digits = nationalAddressDigits(p.key, foreign_);
    // setValidator() does not delete the validator it replaces. As a child of the field the old
    // one would stay until the field goes, one more for each switch of form.
    delete p.edit->validator();
    if (digits > 0) {
      // The filter keeps the length: a length limit on the field would cut a paste before the
      // filter drops what is not a digit.
      p.edit->setValidator(new DigitFilter(digits, p.edit));
      p.edit->setMaxLength(32767);
      p.edit->setInputMethodHints(Qt::ImhDigitsOnly);
      // Numbers read left to right by their own digits; the field follows the screen, so its
      // empty cursor sits where the screen's lines start.
      p.edit->setPlaceholderText(hint(p.key));
    } else {
      p.edit->setValidator(nullptr);
      p.edit->setMaxLength(32767);
      p.edit->setInputMethodHints(Qt::ImhNone);
      p.edit->setPlaceholderText({});
    }
  }
}

void NationalAddressFields::layOut() {
  // Take the rows apart; the part boxes stay, only the layouts holding them go.
  while (QLayoutItem* item = rows_->takeAt(0)) {
    // For a nested row takeAt() returns the layout itself. Deleting a layout frees its items but
    // not the widgets they refer to.
    if (QLayout* row = item->layout()) {
      delete row;
    } else {
      delete item;
    }
  }
  // The pointers refer to the rows just deleted, and updateNarrow() would otherwise still use
  // them.
  pairs_.clear();

  const auto single = [this](const QString& key) { rows_->addWidget(part(key).box); };
  const auto pair = [this](const QString& first, const QString& second) {
    auto* row = new QBoxLayout(narrow_ ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    row->setSpacing(kGap);
    // Side by side the two share the width equally and line up at the top, whichever of them
    // shows a message.
    row->addWidget(part(first).box, 1, narrow_ ? Qt::Alignment() : Qt::AlignTop);
    row->addWidget(part(second).box, 1, narrow_ ? Qt::Alignment() : Qt::AlignTop);
    rows_->addLayout(row);
    pairs_.push_back(row);
  };

  // Abroad this box is in no row, so nothing would place it; left visible it would lie over the
  // others at its old position.
  part(kAdditional).box->setVisible(!foreign_);
  if (!foreign_) {
    single(kStreet);
    pair(kBuilding, kAdditional);
    pair(kDistrict, kCity);
    single(kPostal);
  } else {
    single(kStreet);
    pair(kBuilding, kDistrict);
    pair(kCity, kPostal);
  }
  rows_->addStretch(0);
}

// A window 639 wide stacks the pairs, one 640 wide puts them side by side. In the constructor
// there are no rows yet, so only narrow_ is set; later the existing rows are turned in place.
void NationalAddressFields::updateNarrow() {
  const QWidget* win = window();
  const bool narrow = win && win->width() < kNarrowWidth;
  if (narrow == narrow_ && !pairs_.empty()) return;
  narrow_ = narrow;
  for (QBoxLayout* row : pairs_) {
    row->setDirection(narrow_ ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // Turning a row leaves the alignment of its items as it was, so that is changed too. With no
    // alignment set, a box fills its cell.
    for (int i = 0; i < row->count(); ++i) {
      if (QWidget* w = row->itemAt(i)->widget()) row->setAlignment(w, narrow_ ? Qt::Alignment() : Qt::AlignTop);
    }
  }
}

void NationalAddressFields::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The width that decides the form is the window's: watch whichever window holds us now.
  if (watchedWindow_ != window()) {
    // Null when the earlier window has been destroyed, as watchedWindow_ is a QPointer.
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = window();
    watchedWindow_->installEventFilter(this);
  }
  // The window may have changed size before the filter was on it, so its present width is read
  // here without waiting for a resize event.
  updateNarrow();
}

bool NationalAddressFields::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedWindow_ && event->type() == QEvent::Resize) updateNarrow();
  // The base class result, not true, is returned so that the window still gets its own resize
  // event.
  return QWidget::eventFilter(watched, event);
}

bool NationalAddressFields::validate() {
  // Replaces the old failures as a whole; the loop then also clears the message of a part that
  // passes now.
  problems_ = nationalAddressProblems(texts(), foreign_);
  for (Part& p : parts_) showProblem(p);
  return problems_.isEmpty();
}

// Shows one part according to problems_, which callers update first. Because that holds message
// keys and not finished texts, retranslate() can call this again to get the message in the new
// language.
void NationalAddressFields::showProblem(Part& p) {
  const auto it = problems_.constFind(p.key);
  if (it == problems_.constEnd()) {
    p.error->clear();
    p.error->hide();
    p.edit->setProperty("invalid", false);
  } else {
    p.error->setText(t(*it));
    p.error->show();
    p.edit->setProperty("invalid", true);
  }
}

void NationalAddressFields::retranslate() {
  for (Part& p : parts_) {
    p.label->setText(t(labelKey(p.key)));
    showProblem(p);
  }
}

}  // namespace dm
