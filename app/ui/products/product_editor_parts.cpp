/*
 * Builds three pieces of a product form: a row of round colour buttons, a section that folds under
 * a clickable header, and a block where the VAT category decides which exemption reasons are on
 * offer. Each constructor makes its widgets, connects them and ends by calling the same setter or
 * refresh that later changes go through, so first display and updates share one path. The chosen
 * tone, category and reason code live in members from which the widgets are set again, while the
 * note is read back from its field.
 */
#include "ui/products/product_editor_parts.h"

#include "core/l10n.h"
#include "exemptions.h"
#include "products/product_form.h"
#include "ui/widgets/icons.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/common.h"
#include "ui/widgets/combo_box.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace dm {
namespace {

// Painted whole, so no style sheet of the buttons reaches it.
class Swatch : public QAbstractButton {
public:
  Swatch(const QString& tone, QWidget* parent) : QAbstractButton(parent), tone_(tone) {
    // ToneSwatches::setTone finds the button to check by this name, so the prefix must stay the
    // same in both places.
    setObjectName(QStringLiteral("tone_") + tone);
    setCheckable(true);
    setFixedSize(36, 36);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
  }
  QSize sizeHint() const override { return {36, 36}; }

protected:
  void paintEvent(QPaintEvent*) override {
    const auto [fg, bg] = toneColors(tone_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Taken in floating point: the centre of a 36-pixel QRect rounds to 17, while QRectF gives 18,
    // the true middle the circles need.
    const QPointF c = QRectF(rect()).center();
    // The ring's 2.5-pixel pen on radius 16 covers 14.75 to 17.25, so it stays inside the half
    // width of 18 and leaves a thin gap around the disc of radius 14.
    if (isChecked()) {
      p.setPen(QPen(fg.color(), 2.5));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(c, 16, 16);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(bg.color());
    p.drawEllipse(c, 14, 14);
    p.setBrush(fg.color());
    p.drawEllipse(c, 4.5, 4.5);
  }

private:
  QString tone_;
};

}  // namespace

ToneSwatches::ToneSwatches(QString tone, bool editable, QWidget* parent) : QWidget(parent), tone_(std::move(tone)) {
  setObjectName(QStringLiteral("tones"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  QLabel* label = makeLabel(t(QStringLiteral("color")), "fieldLabel");
  row->addWidget(label);
  row->addSpacing(6);
  for (const QString& name : productTones()) {
    auto* s = new Swatch(name, this);
    s->setEnabled(editable);
    // A click has already toggled the button, so clicking the chosen tone unchecks it; setTone
    // checks it again, which keeps one tone chosen. onChanged is called from here alone, so a tone
    // set by code does not report back.
    connect(s, &QAbstractButton::clicked, this, [this, name] {
      setTone(name);
      if (onChanged) onChanged(name);
    });
    row->addWidget(s);
    swatches_.push_back(s);
  }
  row->addStretch(1);
  setTone(tone_);
}

void ToneSwatches::setTone(const QString& tone) {
  tone_ = tone;
  // Visits each button to clear the old choice as well as set the new one. A tone that matches no
  // button leaves them all unchecked, yet tone() still returns it.
  for (QAbstractButton* s : swatches_) s->setChecked(s->objectName() == QStringLiteral("tone_") + tone);
}

FoldSection::FoldSection(const QString& objectName, const QString& title, const QString& subtitle, bool open,
                         QWidget* parent)
    : QWidget(parent) {
  setObjectName(objectName);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  header_ = new QPushButton(this);
  header_->setObjectName(objectName + QStringLiteral("Header"));
  header_->setCursor(Qt::PointingHandCursor);
  header_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 4px 0px; "
                                        "min-height: 0px; text-align: start; }"));
  auto* headRow = new QHBoxLayout(header_);
  headRow->setContentsMargins(0, 0, 0, 0);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  QLabel* t1 = makeLabel(title);
  t1->setFont(textFont(14, 600));
  QLabel* t2 = makeLabel(subtitle, "caption");
  t2->setWordWrap(true);
  texts->addWidget(t1);
  texts->addWidget(t2);
  headRow->addLayout(texts, 1);
  chevron_ = makeLabel({});
  headRow->addWidget(chevron_);
  // A button takes its size from its own text and icon, and this one has neither, so the height
  // for the two lines of text is set by hand.
  header_->setMinimumHeight(46);
  col->addWidget(header_);
  bodyBox_ = new QWidget(this);
  body_ = new QVBoxLayout(bodyBox_);
  body_->setContentsMargins(0, 0, 0, 0);
  body_->setSpacing(12);
  col->addWidget(bodyBox_);
  connect(header_, &QPushButton::clicked, this, [this] { setOpen(!isOpen()); });
  setOpen(open);
}

// Asks for the explicit hidden flag and not isVisible(), which is false for an open body as long
// as the window around it is not shown.
bool FoldSection::isOpen() const { return !bodyBox_->isHidden(); }

void FoldSection::setOpen(bool open) {
  bodyBox_->setVisible(open);
  chevron_->setText(open ? QStringLiteral("▴") : QStringLiteral("▾"));
}

VatSection::VatSection(QString category, std::optional<QString> code, QString note, bool needsReview,
                       QStringList suggested, bool editable, QWidget* parent)
    : QWidget(parent), category_(std::move(category)), code_(std::move(code)), suggested_(std::move(suggested)) {
  setObjectName(QStringLiteral("vatSection"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  if (needsReview) {
    auto* review = new Notice(t(QStringLiteral("tax_review_notice")), Icon::Warning, Ink(0xFFB45309), Ink(0xFFFEF3C7));
    review->setObjectName(QStringLiteral("taxReview"));
    col->addWidget(review);
  }
  col->addWidget(makeLabel(t(QStringLiteral("vat_category")), "fieldLabel"));
  categoryBox_ = new ComboBox;
  categoryBox_->setObjectName(QStringLiteral("vatCategory"));
  for (const QString& c : {QStringLiteral("S"), QStringLiteral("Z"), QStringLiteral("E"), QStringLiteral("O")})
    categoryBox_->addItem(t(QStringLiteral("vat_cat_") + c), c);
  // findData gives -1 for a category outside the four, and the box then shows the first entry, S.
  categoryBox_->setCurrentIndex(std::max(0, categoryBox_->findData(category_)));
  categoryBox_->setEnabled(editable);
  col->addWidget(categoryBox_);

  reasonBlock_ = new QWidget;
  auto* reasonCol = new QVBoxLayout(reasonBlock_);
  reasonCol->setContentsMargins(0, 0, 0, 0);
  reasonCol->setSpacing(4);
  reasonCol->addWidget(makeLabel(t(QStringLiteral("vat_reason")), "fieldLabel"));
  reason_ = new ComboBox;
  reason_->setObjectName(QStringLiteral("vatReason"));
  reason_->setEnabled(editable);
  // Keeps the box from growing to its longest reason, which would widen the whole form; its width
  // follows the 20 characters set below.
  reason_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  reason_->setMinimumContentsLength(20);
  reasonCol->addWidget(reason_);
  reasonError_ = makeLabel({}, "fieldError");
  reasonError_->setObjectName(QStringLiteral("vatReasonError"));
  reasonError_->hide();
  reasonCol->addWidget(reasonError_);
  col->addWidget(reasonBlock_);

  note_ = new CatalogueField(QStringLiteral("vatNote"), t(QStringLiteral("vat_oos_note")));
  note_->edit()->setMaxLength(200);
  note_->setText(note);
  note_->edit()->setEnabled(editable);
  col->addWidget(note_);
  export_ = new Notice(t(QStringLiteral("vat_export_hint")), Icon::Info, Ink(ink::secondary), Ink(ink::neutralSoft));
  export_->setObjectName(QStringLiteral("exportHint"));
  national_ = new Notice(t(QStringLiteral("vat_nat_hint")), Icon::Person, Ink(ink::secondary), Ink(ink::neutralSoft));
  national_->setObjectName(QStringLiteral("nationalHint"));
  col->addWidget(export_);
  col->addWidget(national_);

  // activated comes from the user's choice and not from setCurrentIndex or clear, so refresh can
  // refill the reason box without running these handlers again.
  connect(categoryBox_, &QComboBox::activated, this, [this] {
    category_ = categoryBox_->currentData().toString();
    if (category_.isEmpty()) category_ = QStringLiteral("S");
    // The code is reconciled with the new category before refresh, because the list is then filled
    // with that category's reasons and the code is looked up in it.
    code_ = reasonAfterCategory(category_, code_);
    refresh();
  });
  connect(reason_, &QComboBox::activated, this, [this] {
    const QString c = reason_->currentData().toString();
    // The blank first entry carries an empty string, which is stored as no code at all, so the
    // tests of code_ in refresh need not handle an empty one.
    code_ = c.isEmpty() ? std::nullopt : std::optional<QString>(c);
    refresh();
  });
  // Comes last because refresh touches widgets made throughout the constructor, and by now the
  // layouts have given them a parent; one shown without a parent would open as its own window.
  refresh();
}

QString VatSection::note() const { return note_->text(); }

// Takes a translation key, or none to clear the error. A style sheet does not notice a changed
// property by itself, hence the repolish.
void VatSection::setReasonError(const std::optional<QString>& key) {
  reasonError_->setText(key ? t(*key) : QString());
  reasonError_->setVisible(key.has_value());
  reason_->setProperty("error", key.has_value());
  repolish(reason_);
}

void VatSection::refresh() {
  reasonBlock_->setVisible(category_ != QLatin1String("S"));
  reason_->clear();
  reason_->addItem(QString(), QString());
  for (const einv::VatExemption& r : reasonsFor(category_, suggested_))
    reason_->addItem(reasonLabel(r, suggested_.contains(r.code), l10n().ar()), r.code);
  // Without a code this picks entry 0, the blank one; a code that is not listed gives -1 and falls
  // back to the same entry.
  const int at = code_ ? reason_->findData(*code_) : 0;
  reason_->setCurrentIndex(at < 0 ? 0 : at);
  // Choosing a reason answers the error, so it goes at once; while no code is set, an error
  // already shown stays.
  if (code_) setReasonError(std::nullopt);
  note_->setVisible(code_ == QLatin1String("VATEX-SA-OOS"));
  export_->setVisible(code_ && einv::isExportCode(*code_));
  national_->setVisible(code_ && einv::needsNationalId(*code_));
}

}  // namespace dm
