/*
 * Lets the cashier pick one variant of a product model from a sheet at the bottom of the window.
 * groupVariants sorts the variants under their first option value, the label functions decide what
 * each button says, and pickVariant lays the groups out in a scroll area. A click stores the
 * variant in a shared slot and accepts the sheet, and the waiting coroutine then returns it.
 * Variants that are not in stock are shown but cannot be clicked.
 */
#include "ui/pos/variant_picker.h"

#include "core/l10n.h"
#include "ui/pos/pos_dialog.h"
#include "ui/pos/pos_rules.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/flow_layout.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace dm {

// Variants of one group need not be neighbours: S red, M red, S blue gives S with red and blue,
// then M with red. Variants without options share the group with the empty value. The search is
// linear, which suits the few values of an option.
std::vector<VariantGroup> groupVariants(const std::vector<Product>& variants) {
  std::vector<VariantGroup> out;
  for (const Product& v : variants) {
    const QString first = v.options.isEmpty() ? QString() : v.options.first();
    auto it = std::find_if(out.begin(), out.end(), [&](const VariantGroup& g) { return g.value == first; });
    if (it == out.end()) {
      out.push_back({first, {}});
      // push_back may move the vector's storage and invalidate iterators, so the new group is
      // looked up afresh.
      it = out.end() - 1;
    }
    it->variants.push_back(v);
  }
  return out;
}

// With several options the first is left out because the group's heading shows it: S, red, cotton
// gives "red · cotton". A model with no option names also takes this path, so a variant with the
// single value S gets an empty label.
QString variantLabel(const ProductModelInfo& model, const Product& variant) {
  if (model.optionNames.size() == 1) return variant.options.join(QStringLiteral(" · "));
  return variant.options.mid(1).join(QStringLiteral(" · "));
}

// Keeps a button from being blank: where variantLabel leaves nothing, as for the single value S,
// the button says "S".
QString variantButtonText(const ProductModelInfo& model, const Product& variant) {
  const QString label = variantLabel(model, variant);
  return label.isEmpty() ? variant.options.join(QStringLiteral(" · ")) : label;
}

namespace {

// A variant's button: its label on up to two lines and its stock under it.
class VariantButton : public QPushButton {
public:
  // Availability is read once, when the button is built; a later stock change does not reach an
  // open sheet.
  VariantButton(const QString& label, const Product& variant) : available_(inStock(variant)) {
    setFixedSize(108, 64);
    setEnabled(available_);
    setCursor(available_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    label_ = label;
    // The service test comes first, so a service shows its own word and no stock count.
    if (variant.isService)
      state_ = t(QStringLiteral("service"));
    else if (!available_)
      state_ = t(QStringLiteral("out_of_stock"));
    else
      state_ = t(QStringLiteral("left_n"), {{QStringLiteral("n"), fmtQty(variant.quantity)}});
    // The label is painted by hand and the button's own text stays empty, so screen readers need
    // this name.
    setAccessibleName(label_);
  }
  QString label() const { return label_; }
  QString state() const { return state_; }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor border = available_ ? shadeColor(Shade::Brand) : QColor::fromRgba(0xFFE4DCCB);
    if (available_) border.setAlphaF(0.5);
    p.setPen(QPen(border, 1.2));
    p.setBrush(underMouse() && available_ ? QColor::fromRgba(ink::neutralSoft) : Qt::white);
    // Inset by half the pen's width of 1.2, so the outline is not cut off at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6), 12, 12);
    p.setPen(QColor::fromRgba(ink::text));
    p.setFont(textFont(13, 700));
    // The 22 pixels left free at the bottom belong to the stock line.
    const QRect main = rect().adjusted(6, 6, -6, -22);
    // Elided before wrapping, to about two lines: the area is 108 - 12 = 96 wide, so the text may
    // take 2 * 96 - 12 = 180, a little less than two full lines because wrapping at words wastes
    // some width.
    p.drawText(main, Qt::AlignCenter | Qt::TextWordWrap,
               p.fontMetrics().elidedText(label_, Qt::ElideRight, main.width() * 2 - 12));
    p.setFont(textFont(11, available_ ? 400 : 600));
    p.setPen(QColor::fromRgba(available_ ? ink::secondary : 0xFFC0392B));
    p.drawText(rect().adjusted(4, 0, -4, -6), Qt::AlignHCenter | Qt::AlignBottom, state_);
  }

private:
  bool available_;
  QString label_, state_;
};

}  // namespace

QCoro::Task<std::optional<Product>> pickVariant(QWidget* context, ProductModelInfo model,
                                                std::vector<Product> variants) {
  QDialog* sheet = tillDialog(context, "variantPicker");
  QWidget* win = context ? context->window() : nullptr;
  const int width = std::min(win ? win->width() : 600, 640);
  sheet->setFixedWidth(width);
  auto* col = new QVBoxLayout(sheet);
  col->setContentsMargins(20, 16, 20, 16);
  col->setSpacing(8);
  auto* head = new QHBoxLayout;
  QLabel* name = strongLabel(l10n().pick(model.name, model.nameEn.value_or(QString())), 17, 800);
  name->setObjectName(QStringLiteral("title"));
  head->addWidget(name, 1);
  auto* close = makeIconButton(Icon::Close, t(QStringLiteral("close")));
  close->setObjectName(QStringLiteral("close"));
  head->addWidget(close);
  col->addLayout(head);
  QLabel* hint = makeLabel(
      t(QStringLiteral("variant_pick"), {{QStringLiteral("o"), model.optionNames.join(QStringLiteral(" · "))}}),
      "secondary");
  hint->setObjectName(QStringLiteral("hint"));
  col->addWidget(hint);

  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* inner = new QWidget;
  auto* groups = new QVBoxLayout(inner);
  groups->setContentsMargins(0, 4, 0, 4);
  groups->setSpacing(10);
  auto chosen = std::make_shared<std::optional<Product>>();
  // A single option is already the button's label, so a heading above it would say the same twice.
  const bool single = model.optionNames.size() == 1;
  int n = 0;
  for (const VariantGroup& g : groupVariants(variants)) {
    // A model without option names has nothing to head its groups with: its buttons stand alone.
    if (!single && !model.optionNames.isEmpty()) {
      QLabel* heading = strongLabel(model.optionNames.first() + QStringLiteral(": ") + g.value, 13.5, 700);
      heading->setObjectName(QStringLiteral("group%1").arg(++n));
      groups->addWidget(heading);
    }
    auto* box = new QWidget;
    auto* flow = new FlowLayout(box, 8, 8);
    for (const Product& v : g.variants) {
      auto* b = new VariantButton(variantButtonText(model, v), v);
      b->setObjectName(QStringLiteral("variant_") + v.id);
      // Captures a copy of the variant, because the groups are temporary and gone once the loop
      // ends.
      QObject::connect(b, &QPushButton::clicked, sheet, [sheet, chosen, v] {
        *chosen = v;
        sheet->accept();
      });
      flow->addWidget(b);
    }
    groups->addWidget(box);
  }
  groups->addStretch(1);
  scroll->setWidget(inner);
  col->addWidget(scroll, 1);
  QObject::connect(close, &QToolButton::clicked, sheet, &QDialog::reject);

  // A sheet over the bottom of the window, no higher than 80 % of it.
  const int natural = inner->sizeHint().height() + 120;
  const int maxHeight = int((win ? win->height() : 700) * 0.8);
  sheet->resize(width, std::min(natural, maxHeight));
  // A dialog is placed in screen coordinates, hence the mapping. In a window of 1000 by 700, a
  // sheet of 640 by 560 stands at 180, 140 from its corner, touching the bottom edge.
  if (win) sheet->move(win->mapToGlobal(QPoint((win->width() - width) / 2, win->height() - sheet->height())));
  sheet->open();
  DialogFinished finished(sheet);
  const int result = co_await finished;
  co_return result == QDialog::Accepted ? *chosen : std::nullopt;
}

}  // namespace dm
