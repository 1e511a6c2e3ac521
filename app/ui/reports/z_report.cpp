#include "ui/reports/z_report.h"

#include "core/format.h"
#include "core/l10n.h"
#include "data/report_api.h"
#include "print/pdf_pieces.h"
#include "state/providers.h"
#include "ui/inventory/inventory_shared.h"
#include "ui/reports/report_glyphs.h"
#include "ui/reports/z_printing.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/snack.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextOption>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace dm {
namespace r = reactive;
using detail::n;

namespace {

constexpr QRgb kRed = 0xFFC0392B;
constexpr QRgb kGreen = 0xFF15803D;

QString textOf(const Json& row, const char* key) {
  const Json& v = field::at(row, key);
  if (v.is_string()) return qstr(v.get<std::string>());
  if (v.is_null()) return {};
  return qstr(v.dump());
}

bool present(const Json& report, const char* key) { return report.contains(key) && !report[key].is_null(); }

QString heading(const Json& report) {
  return textOf(report, "branch_name") + QStringLiteral(" · ") + textOf(report, "opened_by");
}

QString span(const Json& report) {
  return whenLabel(field::at(report, "opened_at")) + QStringLiteral(" → ") + whenLabel(field::at(report, "closed_at"));
}

QString count(const Json& report, const char* key) {
  return QString::number(static_cast<long long>(std::trunc(n(field::at(report, key)))));
}

// ---- The printed page ------------------------------------------------------------------------

// The family the PDF fonts were registered under (once per process).
QString pdfFamily(const PdfFonts& fonts) {
  static QString family;
  if (family.isEmpty())
    for (const QByteArray* bytes : {&fonts.regular, &fonts.medium, &fonts.bold}) {
      const int id = QFontDatabase::addApplicationFontFromData(*bytes);
      if (id >= 0 && family.isEmpty()) family = QFontDatabase::applicationFontFamilies(id).value(0);
    }
  if (family.isEmpty()) throw std::runtime_error("pdf_fonts_unreadable");
  return family;
}

struct ZPiece {
  enum class Kind { Centred, Line, Divider, Note } kind;
  QString text, amount;
  double size = 8.5;
  int weight = QFont::Normal;     // of the label (and centred text)
  int amountWeight = QFont::Medium;
};

std::vector<ZPiece> piecesOf(const Json& report) {
  using K = ZPiece::Kind;
  std::vector<ZPiece> out;
  out.push_back({K::Centred, QStringLiteral("تقرير إغلاق الوردية · Z Report"), {}, 11, QFont::Bold});
  out.push_back({K::Centred, heading(report), {}, 8});
  out.push_back({K::Centred, span(report), {}, 7.5});
  out.push_back({K::Divider, {}, {}});
  const auto line = [&](const QString& label, double amount, bool bold = false) {
    out.push_back({K::Line, label, n2(amount), 8.5, bold ? QFont::Bold : QFont::Normal, bold ? QFont::Bold : QFont::Medium});
  };
  line(QStringLiteral("المبيعات"), n(field::at(report, "sales")), true);
  line(QStringLiteral("المرتجعات"), n(field::at(report, "refunds")));
  line(QStringLiteral("صافي الضريبة"), n(field::at(report, "vat")));
  line(QStringLiteral("الخصومات"), n(field::at(report, "discounts")));
  out.push_back({K::Note,
                 QStringLiteral("فواتير: ") + count(report, "invoices") + QStringLiteral(" · إشعارات دائنة: ") +
                     count(report, "credit_notes") + QStringLiteral(" · إشعارات مدينة: ") + count(report, "debit_notes"),
                 {}, 7.5});
  out.push_back({K::Divider, {}, {}});
  for (const Json& m : detail::listOf(field::at(report, "by_method")))
    line(zMethodLabel(textOf(m, "method")), n(field::at(m, "sales")) - n(field::at(m, "refunds")));
  out.push_back({K::Divider, {}, {}});
  line(QStringLiteral("رصيد الافتتاح"), n(field::at(report, "opening")));
  line(QStringLiteral("النقد الداخل"), n(field::at(report, "cash_sales")) + n(field::at(report, "customer_payments")));
  line(QStringLiteral("النقد المسترد"), n(field::at(report, "cash_refunds")));
  if (n(field::at(report, "cash_expenses")) > 0) line(QStringLiteral("مصروفات من الدرج"), n(field::at(report, "cash_expenses")));
  line(QStringLiteral("المتوقع في الصندوق"), n(field::at(report, "expected")), true);
  if (present(report, "counted")) line(QStringLiteral("المعدود"), n(report["counted"]), true);
  if (present(report, "difference")) line(QStringLiteral("الفرق"), n(report["difference"]), true);
  return out;
}

// Lays the pieces out in a column `width` wide from `top`; paints them when a painter is given.
// Gives the height used.
double layoutPieces(const std::vector<ZPiece>& pieces, const QString& family, QPaintDevice* device, double width,
                    QPainter* painter) {
  constexpr double kGap = 3, kDividerGap = 5;
  double y = 0;
  const auto fontOf = [&](double size, int weight) {
    QFont f(family);
    f.setPointSizeF(size);
    f.setWeight(QFont::Weight(weight));
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
  };
  QTextOption centred(Qt::AlignHCenter);
  centred.setTextDirection(Qt::RightToLeft);
  centred.setWrapMode(QTextOption::WordWrap);
  for (const ZPiece& p : pieces) {
    switch (p.kind) {
      case ZPiece::Kind::Divider: {
        y += kDividerGap;
        if (painter) {
          painter->setPen(QPen(QColor(0x99, 0x99, 0x99), 0.6, Qt::DashLine));
          painter->drawLine(QPointF(0, y), QPointF(width, y));
        }
        y += kDividerGap;
        break;
      }
      case ZPiece::Kind::Centred:
      case ZPiece::Kind::Note: {
        const QFont f = fontOf(p.size, p.weight);
        const QFontMetricsF fm(f, device);
        const QRectF box =
            fm.boundingRect(QRectF(0, 0, width, 1e6), Qt::AlignHCenter | Qt::TextWordWrap, p.text);
        const double h = std::max(box.height(), fm.height());
        if (painter) {
          painter->setFont(f);
          painter->setPen(Qt::black);
          painter->drawText(QRectF(0, y, width, h), p.text, centred);
        }
        y += h + kGap;
        break;
      }
      case ZPiece::Kind::Line: {
        const QFont labelFont = fontOf(p.size, p.weight), amountFont = fontOf(p.size, p.amountWeight);
        const QFontMetricsF lm(labelFont, device), am(amountFont, device);
        const double amountWidth = am.horizontalAdvance(p.amount);
        const double labelWidth = std::max(10.0, width - amountWidth - 8);
        const QRectF labelBox = lm.boundingRect(QRectF(0, 0, labelWidth, 1e6), Qt::AlignRight | Qt::TextWordWrap, p.text);
        const double h = std::max({labelBox.height(), lm.height(), am.height()});
        if (painter) {
          // Right to left: the label on the right, taking what the amount leaves; the amount on the left.
          QTextOption rtl(Qt::AlignRight | Qt::AlignTop);
          rtl.setTextDirection(Qt::RightToLeft);
          rtl.setWrapMode(QTextOption::WordWrap);
          painter->setPen(Qt::black);
          painter->setFont(labelFont);
          painter->drawText(QRectF(width - labelWidth, y, labelWidth, h), p.text, rtl);
          QTextOption ltr(Qt::AlignLeft | Qt::AlignTop);
          ltr.setTextDirection(Qt::LeftToRight);
          painter->setFont(amountFont);
          painter->drawText(QRectF(0, y, amountWidth + 1, h), p.amount, ltr);
        }
        y += h + kGap;
        break;
      }
    }
  }
  return y;
}

}  // namespace

QString zMethodLabel(const QString& method) {
  static const QHash<QString, QString> labels = {
      {QStringLiteral("cash"), QStringLiteral("نقدًا · Cash")},
      {QStringLiteral("mada"), QStringLiteral("شبكة مدى · Mada")},
      {QStringLiteral("credit_card"), QStringLiteral("بطاقة ائتمانية · Credit card")},
      {QStringLiteral("applepay"), QStringLiteral("Apple Pay")},
      {QStringLiteral("stcpay"), QStringLiteral("STC Pay")},
      {QStringLiteral("tabby"), QStringLiteral("تابي · Tabby")},
      {QStringLiteral("tamara"), QStringLiteral("تمارا · Tamara")},
      {QStringLiteral("transfer"), QStringLiteral("تحويل بنكي · Transfer")},
      {QStringLiteral("credit"), QStringLiteral("آجل · On credit")},
      {QStringLiteral("balance"), QStringLiteral("خصم من الرصيد · Balance")},
      {QStringLiteral("exchange"), QStringLiteral("استبدال · Exchange")},
      {QStringLiteral("card"), QStringLiteral("إلى البطاقة · To card")},
  };
  return labels.value(method, method);
}

QRgb zDifferenceColor(double difference) { return std::abs(difference) >= 0.005 ? kRed : kGreen; }

QByteArray buildZPdf(const Json& report, const PdfFonts& fonts) {
  const QString family = pdfFamily(fonts);
  const std::vector<ZPiece> pieces = piecesOf(report);
  const double content = kZPageWidth - 2 * kZMargin;
  // Measured first on a writer of the same resolution, so the one page is exactly as tall as
  // what it holds.
  QBuffer scratch;
  scratch.open(QIODevice::WriteOnly);
  QPdfWriter measure(&scratch);
  measure.setResolution(72);
  const double height = std::ceil(layoutPieces(pieces, family, &measure, content, nullptr)) + 2 * kZMargin;

  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setTitle(QStringLiteral("Z"));
    writer.setCreator(QStringLiteral("Dunmora"));
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(kZPageWidth, height), QPageSize::Point, QString(), QPageSize::ExactMatch));
    writer.setPageMargins(QMarginsF(kZMargin, kZMargin, kZMargin, kZMargin), QPageLayout::Point);
    QPainter painter;
    if (!painter.begin(&writer)) throw std::runtime_error("pdf_failed");
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setLayoutDirection(Qt::RightToLeft);
    layoutPieces(pieces, family, &writer, content, &painter);
    painter.end();
  }
  if (bytes.isEmpty()) throw std::runtime_error("pdf_failed");
  return bytes;
}

// ---- The dialog -----------------------------------------------------------------------------

namespace {

QWidget* row(const QString& label, double amount, bool strong, std::optional<QRgb> color, QWidget* parent,
             const QString& name) {
  auto* w = new QWidget(parent);
  w->setObjectName(name);
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 2, 0, 2);
  h->setSpacing(8);
  QLabel* l = makeLabel(label, strong ? nullptr : "secondary", w);
  if (strong) {
    QFont f = l->font();
    f.setWeight(QFont::Bold);
    l->setFont(f);
  }
  h->addWidget(l, 1);
  auto* money = new Money(amount, textFont(strong ? 15 : 13, strong ? 700 : 500), false, w);
  money->setObjectName(QStringLiteral("amount"));
  if (color) money->setColor(Ink(*color));
  h->addWidget(money, 0, Qt::AlignVCenter);
  return w;
}

QFrame* divider(QWidget* parent) {
  auto* d = new QFrame(parent);
  setRole(d, "divider");
  d->setFixedHeight(1);
  return d;
}

}  // namespace

ZDialog::ZDialog(Json report, QWidget* parent) : QDialog(parent), report_(std::move(report)) {
  setObjectName(QStringLiteral("zReport"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(t(QStringLiteral("z_title")));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(22, 20, 22, 16);
  outer->setSpacing(10);
  QLabel* title = makeLabel(t(QStringLiteral("z_title")), "titleLarge", this);
  title->setObjectName(QStringLiteral("dialogTitle"));
  outer->addWidget(title);

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  content->setFixedWidth(400);
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  const Json& z = report_;
  QLabel* head = makeLabel(isolated(textOf(z, "branch_name")) + QStringLiteral(" · ") + isolated(textOf(z, "opened_by")),
                           "secondary", content);
  head->setObjectName(QStringLiteral("zHeading"));
  head->setWordWrap(true);
  col->addWidget(head);
  QLabel* when = makeLabel(ltrRun(whenLabel(field::at(z, "opened_at"))) + QStringLiteral(" → ") +
                               ltrRun(whenLabel(field::at(z, "closed_at"))),
                           "muted", content);
  when->setObjectName(QStringLiteral("zSpan"));
  col->addWidget(when);
  col->addWidget(divider(content));
  col->addWidget(row(t(QStringLiteral("z_sales")), n(field::at(z, "sales")), true, std::nullopt, content, QStringLiteral("z_sales")));
  col->addWidget(row(t(QStringLiteral("z_refunds")), n(field::at(z, "refunds")), false, kRed, content, QStringLiteral("z_refunds")));
  col->addWidget(row(t(QStringLiteral("z_vat")), n(field::at(z, "vat")), false, std::nullopt, content, QStringLiteral("z_vat")));
  col->addWidget(row(t(QStringLiteral("z_discounts")), n(field::at(z, "discounts")), false, std::nullopt, content,
                     QStringLiteral("z_discounts")));
  QLabel* counts = makeLabel(t(QStringLiteral("z_counts"), {{QStringLiteral("i"), count(z, "invoices")},
                                                            {QStringLiteral("c"), count(z, "credit_notes")},
                                                            {QStringLiteral("d"), count(z, "debit_notes")}}),
                             "muted", content);
  counts->setObjectName(QStringLiteral("zCounts"));
  col->addWidget(counts);
  col->addWidget(divider(content));
  for (const Json& m : detail::listOf(field::at(z, "by_method"))) {
    const QString method = textOf(m, "method");
    QWidget* line = row(t(QStringLiteral("m_") + method), n(field::at(m, "sales")), false, std::nullopt, content,
                        QStringLiteral("zMethod"));
    const double refunds = n(field::at(m, "refunds"));
    if (refunds > 0) {
      auto* back = new Money(refunds, textFont(13, 500), true, line);
      back->setObjectName(QStringLiteral("refund"));
      back->setColor(Ink(kRed));
      static_cast<QHBoxLayout*>(line->layout())->insertWidget(1, back, 0, Qt::AlignVCenter);
    }
    col->addWidget(line);
  }
  col->addWidget(divider(content));
  col->addWidget(row(t(QStringLiteral("z_opening")), n(field::at(z, "opening")), false, std::nullopt, content,
                     QStringLiteral("z_opening")));
  col->addWidget(row(t(QStringLiteral("z_cash_in")), n(field::at(z, "cash_sales")) + n(field::at(z, "customer_payments")),
                     false, std::nullopt, content, QStringLiteral("z_cash_in")));
  col->addWidget(row(t(QStringLiteral("z_cash_out")), n(field::at(z, "cash_refunds")), false, std::nullopt, content,
                     QStringLiteral("z_cash_out")));
  if (n(field::at(z, "cash_expenses")) > 0)
    col->addWidget(row(t(QStringLiteral("z_cash_expenses")), n(field::at(z, "cash_expenses")), false, std::nullopt,
                       content, QStringLiteral("z_cash_expenses")));
  col->addWidget(row(t(QStringLiteral("z_expected")), n(field::at(z, "expected")), true, std::nullopt, content,
                     QStringLiteral("z_expected")));
  if (present(z, "counted"))
    col->addWidget(row(t(QStringLiteral("z_counted")), n(z["counted"]), true, std::nullopt, content, QStringLiteral("z_counted")));
  if (present(z, "difference")) {
    const double d = n(z["difference"]);
    col->addWidget(row(t(QStringLiteral("z_difference")), d, true, zDifferenceColor(d), content, QStringLiteral("z_difference")));
  }
  col->addStretch(1);
  scroll->setWidget(content);
  scroll->setMinimumWidth(404);
  scroll->setMinimumHeight(std::min(content->sizeHint().height(), 520));
  outer->addWidget(scroll, 1);

  auto* actions = new QHBoxLayout;
  QPushButton* print = makeButton(t(QStringLiteral("print")), "text", std::nullopt, this);
  print->setObjectName(QStringLiteral("print"));
  print->setIcon(reportIcon(ReportGlyph::Printer, Ink(Shade::AccentDark)));
  print->setAutoDefault(false);
  connect(print, &QPushButton::clicked, this, [this] { QCoro::Task<void> running = this->print(); });
  actions->addWidget(print);
  actions->addStretch(1);
  QPushButton* close = makeButton(t(QStringLiteral("close")), "filled", std::nullopt, this);
  close->setObjectName(QStringLiteral("close"));
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  actions->addWidget(close);
  outer->addLayout(actions);
}

QCoro::Task<void> ZDialog::print() {
  // Fonts or a PDF that cannot be made end the print without a message; the dialog stays.
  QByteArray bytes;
  try {
    const PdfFonts fonts = co_await PdfFonts::load();
    bytes = buildZPdf(report_, fonts);
  } catch (...) {
    co_return;
  }
  co_await printZPdf(bytes);
}

QCoro::Task<void> showZReport(QWidget* context, r::Container& container, QString cashSessionId) {
  QPointer<QWidget> owner(context);
  const ReportApi reports(container.read(apiProvider));
  auto report = std::make_shared<Json>();
  std::function<QCoro::Task<void>()> load = [reports, cashSessionId, report]() -> QCoro::Task<void> {
    *report = co_await reports.cashSessionReport(cashSessionId);
  };
  const bool ok = co_await runAction(context, std::move(load));
  if (!ok || !owner) co_return;
  auto* dialog = new ZDialog(*report, owner->window());
  dialog->open();
  DialogFinished finished(dialog);
  co_await finished;
}

}  // namespace dm
