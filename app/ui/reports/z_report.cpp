/*
 * Fetches a drawer session's report as JSON and presents it twice: as rows in a dialog and as a
 * one-page PDF for the roll. showZReport loads the report and opens the dialog; the dialog keeps
 * its own copy, and its print action loads the fonts, builds the PDF from that copy and passes the
 * finished bytes to the print service. The page has fixed Arabic wording and two-decimal texts,
 * while the dialog follows the screens' language. Both read the same JSON keys in the same order,
 * so a key added to one usually belongs in the other too.
 */
#include "ui/reports/z_report.h"

#include "core/format.h"
#include "core/l10n.h"
#include "data/report_api.h"
#include "dm/docs/pdf_document.h"
#include "print/pdf_pieces.h"
#include "state/providers.h"
#include "ui/inventory/inventory_shared.h"
#include "ui/widgets/icons.h"
#include "print/printing.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/snack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace dm {
namespace r = reactive;
using detail::n;

namespace {

constexpr QRgb kRed = 0xFFC0392B;
constexpr QRgb kGreen = 0xFF15803D;

// Tells a missing or null figure from a zero one: a difference of 0 still gets its row, while a
// null one gets none.
bool present(const Json& report, const char* key) { return report.contains(key) && !report[key].is_null(); }

// Counts go through the same number reader as the amounts, then lose their fraction towards zero,
// so 12.0 reads "12" and not "12.00".
QString count(const Json& report, const char* key) {
  return QString::number(static_cast<long long>(std::trunc(n(field::at(report, key)))));
}

// ---- The printed page ------------------------------------------------------------------------

// The printed lines: a label taking the width the amount leaves, the amount at the end side
// (left, as the page reads right to left); both bold on a strong line, else the label regular
// and the amount medium.
docs::NodePtr zLine(const PdfFonts& f, const QString& label, double amount, bool bold = false) {
  constexpr double kSize = 8.5;
  return docs::row({docs::flex(docs::text(label, pdfStyle(bold ? f.boldFont : f.regularFont, kSize))),
                    docs::natural(docs::text(n2(amount), pdfNumberStyle(bold ? f.boldFont : f.mediumFont, kSize)))},
                   docs::VAlign::Top, 6);
}

docs::NodePtr zDivider() { return docs::rule({9, 0.6, paper::secondary, 2, 1.5}); }

// Builds the page from top to bottom; the order of the push_back calls is the order on paper.
// Captions are literals rather than translated keys, so the paper reads the same whatever language
// the screens use.
docs::NodePtr zContent(const Json& report, const PdfFonts& f) {
  std::vector<docs::NodePtr> c;
  const auto centred = [&](const QString& text, const QFont& cut, double size) {
    c.push_back(docs::text(text, pdfStyle(cut, size).aligned(Qt::AlignHCenter)));
  };
  centred(QStringLiteral("تقرير إغلاق الوردية · Z Report"), f.boldFont, 11);
  c.push_back(docs::space(3));
  // Both names are isolated, because a Latin name inside right-to-left text could otherwise pull
  // the separating dot or its neighbour out of place.
  centred(docs::isolate(textOf(report, "branch_name")) + QStringLiteral(" · ") + docs::isolate(textOf(report, "opened_by")),
          f.regularFont, 8);
  c.push_back(docs::space(1));
  // Each time is a left-to-right run of its own, so its digits keep their order while the line as
  // a whole still reads from the right.
  centred(docs::ltr(whenLabel(field::at(report, "opened_at"))) + QStringLiteral(" → ") +
              docs::ltr(whenLabel(field::at(report, "closed_at"))),
          f.regularFont, 7.5);
  c.push_back(zDivider());
  c.push_back(zLine(f, QStringLiteral("المبيعات"), n(field::at(report, "sales")), true));
  c.push_back(zLine(f, QStringLiteral("المرتجعات"), n(field::at(report, "refunds"))));
  c.push_back(zLine(f, QStringLiteral("صافي الضريبة"), n(field::at(report, "vat"))));
  c.push_back(zLine(f, QStringLiteral("الخصومات"), n(field::at(report, "discounts"))));
  c.push_back(docs::space(2));
  c.push_back(docs::text(QStringLiteral("فواتير: ") + count(report, "invoices") + QStringLiteral(" · إشعارات دائنة: ") +
                             count(report, "credit_notes") + QStringLiteral(" · إشعارات مدينة: ") +
                             count(report, "debit_notes"),
                         pdfStyle(f.regularFont, 7.5)));
  c.push_back(zDivider());
  // One net figure per method: sales of 500 with refunds of 120 print as 380.00. The dialog shows
  // the two apart, so the figures there differ for a method with refunds.
  for (const Json& m : detail::listOf(field::at(report, "by_method")))
    c.push_back(zLine(f, zMethodLabel(textOf(m, "method")), n(field::at(m, "sales")) - n(field::at(m, "refunds"))));
  c.push_back(zDivider());
  c.push_back(zLine(f, QStringLiteral("رصيد الافتتاح"), n(field::at(report, "opening"))));
  // Cash in is two report fields added: cash sales of 300 and customer payments of 50 print as
  // 350.00. The dialog makes the same sum and has to stay in step.
  c.push_back(zLine(f, QStringLiteral("النقد الداخل"), n(field::at(report, "cash_sales")) + n(field::at(report, "customer_payments"))));
  c.push_back(zLine(f, QStringLiteral("النقد المسترد"), n(field::at(report, "cash_refunds"))));
  // Unlike the other drawer figures, expenses get a line only above zero, so a session without
  // them has a shorter page.
  if (n(field::at(report, "cash_expenses")) > 0)
    c.push_back(zLine(f, QStringLiteral("مصروفات من الدرج"), n(field::at(report, "cash_expenses"))));
  c.push_back(zLine(f, QStringLiteral("المتوقع في الصندوق"), n(field::at(report, "expected")), true));
  // These two depend on the field being there, not on its value: a drawer counted at 0 still
  // prints 0.00.
  if (present(report, "counted")) c.push_back(zLine(f, QStringLiteral("المعدود"), n(report["counted"]), true));
  if (present(report, "difference")) c.push_back(zLine(f, QStringLiteral("الفرق"), n(report["difference"]), true));
  return docs::column(c, 2);
}

}  // namespace

// The roll names methods as every other printed paper does.
QString zMethodLabel(const QString& method) { return printedMethodLabel(method); }

// The sign does not matter, so a surplus is as red as a shortage: -0.01 is red, while 0.004, which
// would show as 0.00, is green.
QRgb zDifferenceColor(double difference) { return std::abs(difference) >= 0.005 ? kRed : kGreen; }

// Needs loaded fonts, and throws when the document comes out empty, so a caller never receives
// empty bytes. ZDialog::print() catches that.
QByteArray buildZPdf(const Json& report, const PdfFonts& fonts) {
  docs::PdfDocument pdf({QStringLiteral("Z"), std::nullopt});
  // One page on the roll, as tall as what it holds.
  pdf.addPage({kZPageWidth, 0, QMarginsF(kZMargin, kZMargin, kZMargin, kZMargin)}, zContent(report, fonts));
  QByteArray bytes = pdf.finish();
  if (bytes.isEmpty()) throw std::runtime_error("pdf_failed");
  return bytes;
}

// ---- The dialog -----------------------------------------------------------------------------

namespace {

// Builds one label and amount line. The row carries the caller's object name and its amount is
// named "amount" in every row, so a figure is found through its row first. Without a colour the
// Money widget keeps its own.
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
  // The stretch gives the label all the free width, which pushes the amounts to the end edge in
  // one column.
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

// Builds the dialog once from the report it takes over: a heading, a scrolling list of rows and
// the two buttons. Needs a complete report, since nothing here is filled in later.
ZDialog::ZDialog(Json report, QWidget* parent) : QDialog(parent), report_(std::move(report)) {
  setObjectName(QStringLiteral("zReport"));
  // The dialog deletes itself when closed, so it must be created with new, and a pointer to it
  // must not be used after that.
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
  // Has no parent yet; the scroll area takes ownership in setWidget() below.
  auto* content = new QWidget;
  content->setFixedWidth(400);
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  // The constructor parameter was moved into report_, so the rows must read the member; the
  // parameter no longer holds the data.
  const Json& z = report_;
  QLabel* head = makeLabel(isolated(textOf(z, "branch_name")) + QStringLiteral(" · ") + isolated(textOf(z, "opened_by")),
                           "secondary", content);
  head->setObjectName(QStringLiteral("zHeading"));
  head->setWordWrap(true);
  col->addWidget(head);
  // The span follows the screens' direction, unlike the PDF, so the earlier time stands first for
  // the reader of either language.
  const Qt::LayoutDirection dir = Language::instance().direction();
  QLabel* when = makeLabel(inDirection(fromTo(whenLabel(field::at(z, "opened_at")), whenLabel(field::at(z, "closed_at")), dir), dir),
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
  // The amount in a method's row is its gross sales; refunds are not subtracted but shown beside
  // it in red.
  for (const Json& m : detail::listOf(field::at(z, "by_method"))) {
    const QString method = textOf(m, "method");
    QWidget* line = row(methodLabel(method), n(field::at(m, "sales")), false, std::nullopt, content,
                        QStringLiteral("zMethod"));
    const double refunds = n(field::at(m, "refunds"));
    if (refunds > 0) {
      auto* back = new Money(refunds, textFont(13, 500), true, line);
      back->setObjectName(QStringLiteral("refund"));
      back->setColor(Ink(kRed));
      // Index 0 is the label and index 1 the amount, so inserting at 1 puts the refund between
      // them and leaves the sales figure in the end column. The cast relies on row() using a
      // QHBoxLayout.
      static_cast<QHBoxLayout*>(line->layout())->insertWidget(1, back, 0, Qt::AlignVCenter);
    }
    col->addWidget(line);
  }
  col->addWidget(divider(content));
  col->addWidget(row(t(QStringLiteral("z_opening")), n(field::at(z, "opening")), false, std::nullopt, content,
                     QStringLiteral("z_opening")));
  // The same two fields as the "cash in" line on paper, so both show the same sum.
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
    // The one figure whose colour depends on its value; refunds are red whatever their size.
    col->addWidget(row(t(QStringLiteral("z_difference")), d, true, zDifferenceColor(d), content, QStringLiteral("z_difference")));
  }
  col->addStretch(1);
  // Set after all rows are in: the size hint read below has to cover the full content.
  scroll->setWidget(content);
  // Slightly wider than the 400 px content, so the rows are not cut at the side while horizontal
  // scrolling is off.
  scroll->setMinimumWidth(404);
  // A short report gets its full height and a long one scrolls: content of 380 px asks for 380,
  // content of 700 px for 520.
  scroll->setMinimumHeight(std::min(content->sizeHint().height(), 520));
  outer->addWidget(scroll, 1);

  auto* actions = new QHBoxLayout;
  QPushButton* print = makeButton(t(QStringLiteral("print")), "text", std::nullopt, this);
  print->setObjectName(QStringLiteral("print"));
  print->setIcon(makeIcon(Icon::Printer, Ink(Shade::AccentDark)));
  // Without this, Enter in the dialog could start a print, since push buttons in a QDialog are
  // auto-default.
  print->setAutoDefault(false);
  // The click handler cannot await. Dropping the task does not cancel it: a QCoro coroutine runs
  // on after its Task object is gone.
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
  // Loading the fonts and building the PDF share one try block, so a font failure and the
  // "pdf_failed" error end in the same quiet return.
  try {
    const PdfFonts fonts = co_await PdfFonts::load();
    bytes = buildZPdf(report_, fonts);
  } catch (...) {
    co_return;
  }
  // The system dialog, always: the device's print settings are not used for the Z report.
  const PrintFormat format{kZPageWidth, 0, QMarginsF(kZMargin, kZMargin, kZMargin, kZMargin)};
  // The service asks for the page through this callback. It ignores the format passed in and
  // returns the finished bytes, so another paper chosen in the system dialog does not lay the
  // report out again.
  LayoutCallback layout = [bytes](PrintFormat) -> QCoro::Task<QByteArray> { co_return bytes; };
  const QString job = QStringLiteral("z-report");
  try {
    co_await printingService().layoutPdf(job, format, std::move(layout));
  } catch (...) {
    // A job the system refused leaves the dialog as it is.
  }
}

// Runs in two waits: first the request, wrapped in runAction, then the dialog until it finishes.
// The session id is taken by value because the coroutine goes on after its caller's expression has
// ended.
QCoro::Task<void> showZReport(QWidget* context, r::Container& container, QString cashSessionId) {
  // The widget may be destroyed during the request; the guard turns null then, and no dialog is
  // opened.
  QPointer<QWidget> owner(context);
  const ReportApi reports(container.read(apiProvider));
  // runAction reports only success or failure, so the loaded report comes back through this shared
  // object, which the closure and this coroutine both own.
  auto report = std::make_shared<Json>();
  std::function<QCoro::Task<void>()> load = [reports, cashSessionId, report]() -> QCoro::Task<void> {
    *report = co_await reports.cashSessionReport(cashSessionId);
  };
  const bool ok = co_await runAction(context, std::move(load));
  // Both conditions matter: a failed load leaves the report empty, and a vanished owner leaves no
  // window to put the dialog on.
  if (!ok || !owner) co_return;
  auto* dialog = new ZDialog(*report, owner->window());
  dialog->open();
  // Waits for the dialog's end. The dialog deletes itself on closing, so nothing after the wait
  // may touch it.
  DialogFinished finished(dialog);
  co_await finished;
}

}  // namespace dm
