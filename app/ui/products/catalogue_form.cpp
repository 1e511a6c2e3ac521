/*
 * Provides the dialog frame and the input widgets from which forms are put together.
 * CatalogueDialog stacks a title row, a scrolling body and a row of actions, and the private
 * scroll area makes it grow with its content up to a share of the window's height. CatalogueField
 * joins a text field with its label, help and error, SegmentChoice is a row of buttons with one
 * value chosen, and SwitchLine a titled switch. The remaining functions ask for a confirmation,
 * move a category in and out of a combo box and draw a divider.
 */
#include "ui/products/catalogue_form.h"

#include "core/l10n.h"
#include "core/theme.h"
#include "data/management_api.h"
#include "data/sales_api.h"
#include "ui/widgets/common.h"
#include "ui/onboarding/create_store_page.h"
#include "ui/widgets/dialogs.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dm {

// ---- CatalogueDialog ----------------------------------------------------------------------

namespace {

// A scroll area as tall as its content wants, up to a share of the window's height; the dialog
// grows with its content (a notice shown, a section opened) and scrolls beyond that.
class FitScrollArea : public QScrollArea {
public:
  // The share is held as a pointer to the dialog's own member and read at each size request, so a
  // value changed after construction still counts.
  FitScrollArea(QDialog* dialog, const double* share) : QScrollArea(dialog), dialog_(dialog), share_(share) {}
  QSize sizeHint() const override {
    const QWidget* content = widget();
    if (!content) return QScrollArea::sizeHint();
    // The window behind the dialog sets the limit; without a parent, 720 stands in for its height.
    const QWidget* host = dialog_->parentWidget() ? dialog_->parentWidget()->window() : nullptr;
    const int available = host ? host->height() : 720;
    // Room for the title and the actions around the content.
    const int cap = std::max(80, int(available * *share_) - 150);
    const QSize want = content->sizeHint();
    return {want.width(), std::min(want.height() + 2, cap)};
  }
  // The same as the wanted size, so the layout does not squeeze the content while there is room
  // under the cap.
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The content gets a LayoutRequest when something in it is shown, hidden or resized. The new
    // hint must be announced first, since adjustSize() works from what the layout then knows. The
    // event is passed on, as the scroll area needs it too.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
      updateGeometry();
      dialog_->adjustSize();
    }
    return QScrollArea::eventFilter(watched, event);
  }

private:
  QDialog* dialog_;
  const double* share_;
};

}  // namespace

CatalogueDialog::CatalogueDialog(QWidget* context, const QString& objectName, int width)
    : QDialog(context ? context->window() : nullptr) {
  setObjectName(objectName);
  // The dialog deletes itself when it is closed, so callers must create it with new and not use
  // the pointer once it has finished.
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedWidth(width);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(22, 20, 22, 16);
  outer->setSpacing(12);

  titleRow_ = new QHBoxLayout;
  titleRow_->setSpacing(10);
  title_ = makeLabel({}, "titleLarge");
  title_->setObjectName(QStringLiteral("title"));
  title_->setWordWrap(true);
  titleRow_->addWidget(title_, 1);
  outer->addLayout(titleRow_);

  // The address of the member is safe to hand over because the scroll area is a child and does not
  // outlive the dialog.
  scroll_ = new FitScrollArea(this, &heightShare_);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  body_ = new QVBoxLayout(content);
  body_->setContentsMargins(0, 0, 4, 0);
  body_->setSpacing(12);
  scroll_->setWidget(content);
  content->installEventFilter(scroll_);
  outer->addWidget(scroll_, 1);

  actions_ = new QHBoxLayout;
  actions_->setSpacing(8);
  // The stretch comes before any button, so the actions gather at the end of the row in the order
  // they are added.
  actions_->addStretch(1);
  outer->addLayout(actions_);
}

void CatalogueDialog::setTitle(const QString& title) {
  title_->setText(title);
  setWindowTitle(title);
}

QPushButton* CatalogueDialog::addAction(const QString& objectName, const QString& text, const char* role,
                                        std::optional<Icon> icon) {
  auto* b = makeButton(text, role, icon, this);
  b->setObjectName(objectName);
  // Without this, Enter in one of the form's text fields would press an action button.
  b->setAutoDefault(false);
  b->setDefault(false);
  actions_->addWidget(b);
  return b;
}

void CatalogueDialog::showEvent(QShowEvent* e) {
  // The body is filled after construction, so the size is worked out again just before the dialog
  // appears.
  scroll_->updateGeometry();
  adjustSize();
  QDialog::showEvent(e);
}

// ---- CatalogueField ----------------------------------------------------------------------------

CatalogueField::CatalogueField(const QString& objectName, const QString& label, QWidget* parent) : QWidget(parent) {
  // The given name goes to the line edit itself; the widget around it and the error label add a
  // suffix. For "price" that makes "priceField", "price" and "priceError".
  setObjectName(objectName + QStringLiteral("Field"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  label_ = makeLabel(label, "fieldLabel", this);
  edit_ = new QLineEdit(this);
  edit_->setObjectName(objectName);
  label_->setBuddy(edit_);
  help_ = makeLabel({}, "caption", this);
  help_->setWordWrap(true);
  errorLabel_ = makeLabel({}, "fieldError", this);
  errorLabel_->setObjectName(objectName + QStringLiteral("Error"));
  errorLabel_->setWordWrap(true);
  col->addWidget(label_);
  col->addWidget(edit_);
  col->addWidget(help_);
  col->addWidget(errorLabel_);
  refreshLines();
}

QString CatalogueField::text() const { return edit_->text(); }
void CatalogueField::setText(const QString& text) { edit_->setText(text); }
void CatalogueField::setLabel(const QString& label) { label_->setText(label); }

void CatalogueField::setHelp(const QString& help) {
  helpText_ = help;
  refreshLines();
}

void CatalogueField::setError(const std::optional<QString>& messageKey) {
  // Forms may set the same state again and again, and restyling is skipped when nothing changed.
  if (error_ == messageKey) return;
  error_ = messageKey;
  // A style sheet does not look at a property again when it changes, so the field has to be
  // repolished before its error look appears or goes.
  edit_->setProperty("error", error_.has_value());
  repolish(edit_);
  refreshLines();
}

// The error takes the place of the help text, so at most one of the two lines is visible. The
// stored error is a message key, translated here; clearing it brings the help back.
void CatalogueField::refreshLines() {
  errorLabel_->setText(error_ ? t(*error_) : QString());
  errorLabel_->setVisible(error_.has_value());
  help_->setText(helpText_);
  help_->setVisible(!error_ && !helpText_.isEmpty());
}

// Call this once per field, because each call makes a new label and a widget holds one layout. The
// margins follow the field's direction at the time of the call, so setLeftToRight() has to come
// before it.
void CatalogueField::setSuffix(const QString& suffix) {
  auto* mark = new QLabel(suffix, edit_);
  mark->setObjectName(QStringLiteral("suffix"));
  mark->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(QColor::fromRgba(ink::muted))));
  auto* layout = new QHBoxLayout(edit_);
  layout->setContentsMargins(14, 0, 14, 0);
  layout->addStretch(1);
  layout->addWidget(mark);
  // The suffix stands at the end of the field; the typed text keeps clear of it.
  const int room = mark->sizeHint().width() + 8;
  edit_->setTextMargins(edit_->layoutDirection() == Qt::RightToLeft ? room : 0, 0,
                        edit_->layoutDirection() == Qt::RightToLeft ? 0 : room, 0);
}

void CatalogueField::setLeftToRight() {
  // Qt mirrors AlignLeft in a right-to-left widget, so the direction is set as well to make left
  // mean left.
  edit_->setLayoutDirection(Qt::LeftToRight);
  edit_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// ---- SegmentChoice ----------------------------------------------------------------------------

SegmentChoice::SegmentChoice(const QString& objectName, std::vector<Choice> choices, QString value, QWidget* parent)
    : QWidget(parent), value_(std::move(value)) {
  setObjectName(objectName);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  for (std::size_t i = 0; i < choices.size(); ++i) {
    const Choice& c = choices[i];
    // Qt reads a single ampersand in a button's text as a shortcut mark, so it has to be escaped
    // to be seen.
    auto* b = new QPushButton(literalAmpersands(c.text), this);
    b->setObjectName(objectName + QLatin1Char('_') + c.value);
    b->setCheckable(true);
    b->setAutoDefault(false);
    if (c.icon) b->setIcon(*c.icon);
    setRole(b, "chip");
    // Only the outer corners are round; the first segment stands at the start of the reading
    // direction, so in Arabic its round corners are on the right.
    const bool first = i == 0, last = i + 1 == choices.size();
    const bool rtl = QGuiApplication::layoutDirection() == Qt::RightToLeft;
    // With three choices in a right-to-left layout, the first rounds its right corners and the
    // third its left ones. A lone choice is both first and last and is rounded on both sides.
    const bool leftEnd = rtl ? last : first, rightEnd = rtl ? first : last;
    const QString l = leftEnd ? QStringLiteral("10px") : QStringLiteral("0px");
    const QString r = rightEnd ? QStringLiteral("10px") : QStringLiteral("0px");
    b->setStyleSheet(QStringLiteral("QPushButton { border-top-left-radius: %1; border-bottom-left-radius: %1; "
                                    "border-top-right-radius: %2; border-bottom-right-radius: %2; min-height: 38px; }")
                         .arg(l, r));
    // A click on a checkable button toggles it, so clicking the chosen segment would uncheck it;
    // setValue() checks it again. onChanged is called for such a click too, with the value
    // unchanged.
    connect(b, &QPushButton::clicked, this, [this, v = c.value] {
      setValue(v);
      if (onChanged) onChanged(v);
    });
    row->addWidget(b);
    buttons_.emplace_back(c.value, b);
  }
  setValue(value_);
}

// Sets the checks without calling onChanged, so code can set a value without setting off its own
// handler. A value that matches no segment leaves them all unchecked.
void SegmentChoice::setValue(const QString& value) {
  value_ = value;
  for (const auto& [v, b] : buttons_) b->setChecked(v == value);
}

// Null when no segment has the value.
QPushButton* SegmentChoice::button(const QString& value) const {
  for (const auto& [v, b] : buttons_)
    if (v == value) return b;
  return nullptr;
}

// ---- helpers ------------------------------------------------------------------------------

QCoro::Task<bool> confirmAction(QWidget* context, QString objectName, std::optional<QString> title, QString text,
                          QString confirmText, QString confirmObjectName) {
  // Closing the dialog in any way other than the confirming button gives false. With no title the
  // label is hidden, so it takes no room above the text.
  auto* dialog = new CatalogueDialog(context, objectName, 420);
  if (title) dialog->setTitle(*title);
  else dialog->titleLabel()->hide();
  QLabel* body = makeLabel(text, nullptr);
  body->setObjectName(QStringLiteral("text"));
  body->setWordWrap(true);
  dialog->body()->addWidget(body);
  QPushButton* cancel = dialog->addAction(QStringLiteral("cancel"), t(QStringLiteral("cancel")));
  QPushButton* yes = dialog->addAction(confirmObjectName, confirmText, "filled");
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(yes, &QPushButton::clicked, dialog, &QDialog::accept);
  dialog->open();
  DialogFinished finished(dialog);
  const int result = co_await finished;
  co_return result == QDialog::Accepted;
}

// The first entry stands for no category and carries an empty id. findData() gives -1 for an id
// that is not in the list, such as that of a deleted category, and the box then falls back to that
// first entry.
void fillCategories(QComboBox* box, const std::vector<Category>& categories, const std::optional<QString>& current) {
  box->clear();
  box->addItem(t(QStringLiteral("no_category")), QString());
  for (const Category& c : categories) box->addItem(l10n().pick(c.name, c.nameEn.value_or(QString())), c.id);
  const int at = current ? box->findData(*current) : 0;
  box->setCurrentIndex(at < 0 ? 0 : at);
}

// The counterpart of fillCategories: its empty id becomes none. A box without entries gives none
// as well.
std::optional<QString> chosenCategory(const QComboBox* box) {
  const QString id = box->currentData().toString();
  if (id.isEmpty()) return std::nullopt;
  return id;
}

SwitchLine::SwitchLine(const QString& objectName, const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(makeLabel(title));
  if (!subtitle.isEmpty()) {
    QLabel* sub = makeLabel(subtitle, "caption");
    sub->setWordWrap(true);
    texts->addWidget(sub);
  }
  row->addLayout(texts, 1);
  toggle_ = new ToggleSwitch(this);
  // The object name belongs to the switch and not to the line around it, so a lookup by name finds
  // the control itself.
  toggle_->setObjectName(objectName);
  row->addWidget(toggle_, 0, Qt::AlignVCenter);
}

bool SwitchLine::isOn() const { return toggle_->isChecked(); }
void SwitchLine::setOn(bool on) { toggle_->setChecked(on); }

QWidget* rowDivider(QWidget* parent) {
  auto* line = new QFrame(parent);
  setRole(line, "divider");
  line->setFixedHeight(1);
  return line;
}

}  // namespace dm
