/*
 * Holds the building blocks that the till's dialogs share: the frame, the head with its badge, the
 * close button, and the field and label styles. A dialog starts from tillDialog, which sets its
 * parent, direction and lifetime, and then lays the other parts out inside it. Apart from the
 * dialog itself, the helpers return widgets without a parent, so the caller has to put them into a
 * layout.
 */
#include "ui/pos/pos_dialog.h"

#include "core/l10n.h"
#include "ui/widgets/common.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace dm {

// The size is fixed, so a layout cannot stretch the badge out of its square.
SalesBadge::SalesBadge(Icon glyph, const Ink& color, const Ink& background, int size, QWidget* parent)
    : QWidget(parent), glyph_(glyph), color_(color), background_(background), size_(size) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TranslucentBackground);
}

void SalesBadge::setColors(const Ink& color, const Ink& background) {
  color_ = color;
  background_ = background;
  update();
}

void SalesBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(background_.color());
  p.drawRoundedRect(QRectF(rect()), size_ * 0.32, size_ * 0.32);
  // The icon takes half the side and is centred. For a size of 38 it is 19 wide and starts at 9.5,
  // with corners rounded by 12.16.
  const double s = size_ / 2.0;
  paintIcon(p, QRectF((size_ - s) / 2, (size_ - s) / 2, s, s), glyph_, color_.color());
}

QWidget* dialogHead(Icon glyph, const Ink& color, const Ink& background, const QString& title,
                    const QString& subtitle) {
  auto* head = new QWidget;
  head->setObjectName(QStringLiteral("dialogHead"));
  auto* row = new QHBoxLayout(head);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  row->addWidget(new SalesBadge(glyph, color, background, 38), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  QLabel* titleLabel = strongLabel(title, 17, 800);
  titleLabel->setObjectName(QStringLiteral("title"));
  titleLabel->setWordWrap(true);
  texts->addWidget(titleLabel);
  // Without a subtitle no label is made, so a search for that object name finds nothing.
  if (!subtitle.isEmpty()) {
    QLabel* sub = makeLabel(subtitle, "secondary");
    sub->setObjectName(QStringLiteral("subtitle"));
    sub->setWordWrap(true);
    texts->addWidget(sub);
  }
  row->addLayout(texts, 1);
  return head;
}

QToolButton* dialogCloseButton(QDialog* dialog, const char* objectName) {
  auto* close = new QToolButton;
  close->setObjectName(QString::fromLatin1(objectName));
  close->setIcon(makeIcon(Icon::Close, Ink(ink::secondary)));
  close->setToolTip(t(QStringLiteral("close")));
  close->setAutoRaise(true);
  // Closing this way counts as a rejection, like Escape, so code awaiting the dialog gets no
  // acceptance.
  QObject::connect(close, &QToolButton::clicked, dialog, &QDialog::reject);
  return close;
}

QDialog* tillDialog(QWidget* context, const char* objectName, int width) {
  auto* dialog = new QDialog(context ? context->window() : nullptr);
  dialog->setObjectName(QString::fromLatin1(objectName));
  // The dialog deletes itself when it closes, so a pointer to it or its children must not be used
  // after that.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setLayoutDirection(Language::instance().direction());
  // A width of 0 or less leaves the width to the layout; the height is not fixed in either case.
  if (width > 0) dialog->setFixedWidth(width);
  return dialog;
}

QLineEdit* ltrField(const QString& text, const char* objectName, int pixelSize) {
  auto* field = new QLineEdit(text);
  if (objectName) field->setObjectName(QString::fromLatin1(objectName));
  // Amounts and codes read left to right in Arabic too; only the alignment follows the screen.
  field->setLayoutDirection(Qt::LeftToRight);
  // A positive size makes the large centred style: 20 pixels gives a minimum height of 48. With 0
  // the field keeps its normal look.
  if (pixelSize > 0) {
    field->setFont(textFont(pixelSize, 700));
    field->setAlignment(Qt::AlignCenter);
    field->setMinimumHeight(pixelSize * 2 + 8);
  }
  return field;
}

QLabel* strongLabel(const QString& text, int pixelSize, int weight) {
  auto* label = new QLabel(text);
  // Names can contain characters that look like markup; plain text shows them as they were typed.
  label->setTextFormat(Qt::PlainText);
  label->setFont(textFont(pixelSize, weight));
  return label;
}

}  // namespace dm
