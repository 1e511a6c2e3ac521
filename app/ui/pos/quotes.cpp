/*
 * Reads price quotes from loosely typed JSON, turns them into a chat message and shows them in two
 * dialogs. textOf and quoteNumber absorb missing or oddly typed values, and the message, the ready
 * dialog and the list rows are built on them. The list dialog holds a QuoteList that watches
 * openQuotesProvider: picking a row stores the quote and accepts the dialog, while a successful
 * cancellation invalidates the provider so that the list is fetched again. Both dialogs open
 * without blocking, and their coroutines wait until they finish.
 */
#include "ui/pos/quotes.h"

#include "core/format.h"
#include "core/l10n.h"
#include "data/quote_api.h"
#include "print/quote_pdf.h"
#include "state/providers.h"
#include "ui/pos/pos_dialog.h"
#include "ui/widgets/async_body.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/snack.h"

#include "dm/reactive/consumer.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace dm {

// Results are kept per tenant id, so an invalidation must name the same id that QuoteList watches.
const reactive::FutureProviderFamily<std::vector<Json>, QString> openQuotesProvider(
    [](reactive::Ref& ref, const QString& tenantId) -> QCoro::Task<std::vector<Json>> {
      const QuoteApi quotes(ref.watch(apiProvider));
      co_return co_await quotes.quotes(tenantId);
    },
    reactive::Lifetime::AutoDispose);

namespace {

// A member as text: strings as they are, numbers in their JSON form, so a quote_no of 17 or "17"
// reads the same. Null, booleans, arrays and objects give an empty string, which callers take as
// missing.
QString textOf(const Json& j, const char* key) {
  const Json& v = field::at(j, key);
  if (v.is_string()) return qstr(v.get<std::string>());
  if (v.is_number()) return qstr(v.dump());
  return {};
}

// A quote without a customer, or with one whose name is empty, gets the translated placeholder
// instead of a blank heading.
QString customerName(const Json& quote) {
  const QString name = textOf(field::at(quote, "customer"), "name");
  return name.isEmpty() ? t(QStringLiteral("qt_no_customer")) : name;
}

}  // namespace

// Amounts may arrive as JSON numbers or as text. Text that parseAmount cannot read counts as 0, as
// does any other type, so a damaged amount shows as zero instead of stopping the dialog.
double quoteNumber(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return parseAmount(qstr(value.get<std::string>())).value_or(0);
  return 0;
}

QString quoteQuantity(double quantity) {
  // Infinity equals its own truncation, so without the isfinite test it would reach the integer
  // conversion, which is undefined for it. 2.0 gives "2" and 2.5 gives "2.50".
  if (std::isfinite(quantity) && quantity == std::trunc(quantity)) return QString::number(qint64(quantity));
  return QString::number(quantity, 'f', 2);
}

QString quoteMessage(const Json& quote) {
  QStringList lines;
  lines << t(QStringLiteral("qt_msg_head"), {{QStringLiteral("s"), textOf(field::at(quote, "seller"), "name")},
                                             {QStringLiteral("n"), textOf(quote, "quote_no")}});
  const Json& items = field::at(quote, "lines");
  // Without an array of lines the message still has its heading, total and validity. A line with
  // quantity 3 and line_total "45" ends in "× 3 = 45.00".
  if (items.is_array())
    for (const Json& l : items)
      lines << QStringLiteral("• ") + textOf(l, "name") + QStringLiteral(" × ") +
                   quoteQuantity(quoteNumber(field::at(l, "quantity"))) + QStringLiteral(" = ") +
                   n2(quoteNumber(field::at(l, "line_total")));
  lines << t(QStringLiteral("qt_msg_total"), {{QStringLiteral("a"), n2(quoteNumber(field::at(quote, "total")))}});
  lines << t(QStringLiteral("qt_msg_valid"), {{QStringLiteral("d"), textOf(quote, "valid_until")}});
  return lines.join(u'\n');
}

QUrl quoteChatLink(const Json& quote) {
  return chatLink(waPhone(textOf(field::at(quote, "customer"), "phone")), quoteMessage(quote));
}

bool sendQuoteOnWhatsApp(const Json& quote) { return openExternalLink(quoteChatLink(quote)); }

// The quote is taken by value, so it lives in the coroutine while the dialog is open, and the
// handlers keep copies of their own. Printing and the PDF leave the dialog open; sending closes it
// once the link has opened, and a failure shows a message and leaves it open for another try.
QCoro::Task<void> showQuoteReadyDialog(QWidget* context, reactive::Container& container, Json quote) {
  QDialog* dialog = tillDialog(context, "quoteReady", 440);
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(22, 20, 22, 18);
  col->setSpacing(10);
  auto* head = new QHBoxLayout;
  head->addWidget(dialogHead(Icon::Quote, Ink(0xFF1E6A53), Ink(0xFFDDEDE6),
                             t(QStringLiteral("qt_ready"), {{QStringLiteral("n"), textOf(quote, "quote_no")}})),
                  1);
  head->addWidget(dialogCloseButton(dialog), 0, Qt::AlignTop);
  col->addLayout(head);
  auto* row = new QHBoxLayout;
  QLabel* customer = strongLabel(customerName(quote), 15, 600);
  customer->setObjectName(QStringLiteral("customer"));
  row->addWidget(customer, 1);
  auto* total = new Money(quoteNumber(field::at(quote, "total")), textFont(24, 800));
  total->setObjectName(QStringLiteral("total"));
  row->addWidget(total);
  col->addLayout(row);
  col->addWidget(makeLabel(
      t(QStringLiteral("qt_valid_until"), {{QStringLiteral("d"), ltrRun(textOf(quote, "valid_until"))}}), "secondary"));
  QLabel* note = makeLabel(t(QStringLiteral("qt_not_invoice")), "muted");
  note->setWordWrap(true);
  col->addWidget(note);
  auto* actions = new QHBoxLayout;
  QPushButton* print = makeButton(t(QStringLiteral("print")), "outlined");
  print->setObjectName(QStringLiteral("print"));
  QPushButton* pdf = makeButton(QStringLiteral("PDF"), "outlined");
  pdf->setObjectName(QStringLiteral("pdf"));
  QPushButton* send = makeButton(t(QStringLiteral("qt_send_wa")), "filled");
  send->setObjectName(QStringLiteral("send"));
  // Push buttons in a dialog are auto-default unless told otherwise, and one that has the focus
  // would take over Enter. With that off for these two, Enter stays with sending.
  for (QPushButton* b : {print, pdf}) b->setAutoDefault(false);
  send->setDefault(true);
  actions->addWidget(print);
  actions->addWidget(pdf);
  actions->addStretch(1);
  actions->addWidget(send);
  col->addLayout(actions);
  // Capturing the reference with [=] would copy the container itself, so the handlers hold a
  // pointer. The container must outlive the dialog.
  reactive::Container* c = &container;
  QObject::connect(print, &QPushButton::clicked, dialog,
                   [=] { runAction(dialog, [c, quote]() -> QCoro::Task<void> { co_await printQuote(*c, quote); }); });
  QObject::connect(pdf, &QPushButton::clicked, dialog, [=] {
    runAction(dialog, [c, quote]() -> QCoro::Task<void> { co_await shareQuotePdf(*c, quote); });
  });
  QObject::connect(send, &QPushButton::clicked, dialog, [=] {
    if (sendQuoteOnWhatsApp(quote))
      dialog->accept();
    else
      showSnack(dialog, t(QStringLiteral("wa_failed")), true);
  });
  dialog->open();
  send->setFocus();
  DialogFinished finished(dialog);
  co_await finished;
}

namespace {

// One open quote: customer (and the expired pill), number, day and items, total, send, cancel.
class QuoteRow : public QFrame {
public:
  // The row itself is the button for picking: the labels let mouse events through to it, while the
  // two tool buttons accept their own, so sending or cancelling does not also pick the quote. The
  // object name carries the quote number, such as "quote_17".
  QuoteRow(const Json& quote, std::function<void()> pick, std::function<void()> cancel) : pick_(std::move(pick)) {
    setObjectName(QStringLiteral("quote_") + textOf(quote, "quote_no"));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 10, 4, 10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* top = new QHBoxLayout;
    top->addWidget(strongLabel(customerName(quote), 14, 700));
    // Only a JSON true counts as expired; a missing member, a null or the text "true" shows no
    // pill.
    if (field::at(quote, "expired") == Json(true)) top->addWidget(Pill::warn(t(QStringLiteral("qt_expired"))));
    top->addStretch(1);
    texts->addLayout(top);
    const Json& lines = field::at(quote, "lines");
    texts->addWidget(makeLabel(
        ltrRun(textOf(quote, "quote_no")) + QStringLiteral(" · ") +
            ltrRun(textOf(quote, "created_at").section(u'T', 0, 0)) + QStringLiteral(" · ") +
            t(QStringLiteral("qt_items_n"), {{QStringLiteral("n"), int(lines.is_array() ? lines.size() : 0)}}),
        "secondary"));
    row->addLayout(texts, 1);
    row->addWidget(new Money(quoteNumber(field::at(quote, "total"))));
    auto* send = new QToolButton;
    send->setObjectName(QStringLiteral("send"));
    send->setIcon(makeIcon(Icon::Mobile, Ink(0xFF15803D)));
    send->setToolTip(t(QStringLiteral("qt_send_wa")));
    send->setAutoRaise(true);
    QObject::connect(send, &QToolButton::clicked, this, [quote] { sendQuoteOnWhatsApp(quote); });
    row->addWidget(send);
    auto* del = new QToolButton;
    del->setObjectName(QStringLiteral("cancelQuote"));
    del->setIcon(makeIcon(Icon::Delete, Ink(0xFFC0392B)));
    del->setToolTip(t(QStringLiteral("qt_cancel")));
    del->setAutoRaise(true);
    // The callback is moved into the handler, so the constructor's parameter must not be used
    // after this.
    QObject::connect(del, &QToolButton::clicked, this, [cancel = std::move(cancel)] { cancel(); });
    row->addWidget(del);
  }
  void click() { pick_(); }

protected:
  void mouseReleaseEvent(QMouseEvent*) override { pick_(); }

private:
  std::function<void()> pick_;
};

// Cancels one quote on the server and refreshes the list if that worked. The parameters are values
// because the caller drops the task and the coroutine runs on by itself, perhaps longer than the
// row that started it. The QPointer turns null if the list is destroyed meanwhile.
QCoro::Task<void> cancelQuote(QPointer<QWidget> owner, reactive::Container* c, QString tenantId, Json quote) {
  const QuoteApi api(c->read(apiProvider));
  const QString id = textOf(quote, "id");
  const QString done = t(QStringLiteral("qt_cancelled"), {{QStringLiteral("n"), textOf(quote, "quote_no")}});
  // A coroutine lambda reads its captures from the closure object, not from its own frame. Held in
  // this local, the closure stays alive until the awaited action has ended.
  std::function<QCoro::Task<void>()> action = [api, id]() -> QCoro::Task<void> { co_await api.cancelQuote(id); };
  const bool ok = co_await runAction(owner, action, done);
  // After a failure the list is left as it was, since the quote may still be open.
  if (ok) c->invalidate(openQuotesProvider(tenantId));
}

// The body of the list dialog. build() hands the provider's current state to body_, which turns a
// loaded list into widgets through listOf(). A cancellation needs no direct call back into this
// widget: it invalidates the provider entry watched here, and build() runs again with the new
// state.
class QuoteList : public reactive::ConsumerWidget {
public:
  QuoteList(reactive::Container& c, QString tenantId, std::function<void(const Json&)> pick)
      : ConsumerWidget(c), tenantId_(std::move(tenantId)), pick_(std::move(pick)) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    // The first callback draws the loaded quotes; the second drops the provider's entry, which
    // makes it load again. body_ must exist before build() runs, since build() uses it unchecked.
    body_ = new AsyncBody<std::vector<Json>>([this](const std::vector<Json>& quotes) { return listOf(quotes); },
                                             [this] { ref().invalidate(openQuotesProvider(tenantId_)); });
    col->addWidget(body_);
  }

protected:
  void build(reactive::WidgetRef& ref) override { body_->setValue(ref.watch(openQuotesProvider(tenantId_))); }

private:
  // Builds a new widget for each loaded list: a single centred label when it is empty, else a
  // scroll area with one row per quote.
  QWidget* listOf(const std::vector<Json>& quotes) {
    if (quotes.empty()) {
      QLabel* none = makeLabel(t(QStringLiteral("qt_none")), "secondary");
      none->setObjectName(QStringLiteral("none"));
      none->setAlignment(Qt::AlignCenter);
      return none;
    }
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget;
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    reactive::Container* c = &container();
    for (size_t i = 0; i < quotes.size(); ++i) {
      // The callbacks outlive this call, and the vector is only borrowed, so each row works on its
      // own copy of the quote.
      const Json q = quotes[i];
      // Lines stand between rows and not above the first: three quotes get two dividers.
      if (i > 0) {
        auto* line = new QFrame;
        setRole(line, "divider");
        line->setFixedHeight(1);
        col->addWidget(line);
      }
      col->addWidget(new QuoteRow(
          q, [this, q] { pick_(q); }, [this, c, q] { cancelQuote(QPointer<QWidget>(this), c, tenantId_, q); }));
    }
    // The inner widget is stretched to the viewport, so without this a short list would spread its
    // rows over the whole height.
    col->addStretch(1);
    scroll->setWidget(inner);
    return scroll;
  }
  QString tenantId_;
  std::function<void(const Json&)> pick_;
  AsyncBody<std::vector<Json>>* body_;
};

}  // namespace

// The store's tenant id selects which quotes are listed. Closing the dialog without a pick gives
// none, even though quotes may have been cancelled in it.
QCoro::Task<std::optional<Json>> showQuotesDialog(QWidget* context, reactive::Container& container,
                                                  StoreContext store) {
  QDialog* dialog = tillDialog(context, "quotesDialog");
  QWidget* win = context ? context->window() : nullptr;
  const int winWidth = win ? win->width() : 800;
  // Wide windows keep a margin of 40 on both sides, narrow ones 8. A window 800 wide leaves 720,
  // cut to 560; one 500 wide gives 484; one 250 wide leaves 234, raised to 280.
  const int side = winWidth >= 600 ? 40 : 8;
  dialog->setFixedWidth(std::min(560, std::max(280, winWidth - 2 * side)));
  // 85 % of the window's height but at least 320: a window 300 high gives 255, so 320 is used.
  dialog->resize(dialog->width(), std::max(320, int((win ? win->height() : 700) * 0.85)));
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(20, 18, 20, 16);
  col->setSpacing(8);
  auto* head = new QHBoxLayout;
  auto* texts = new QVBoxLayout;
  texts->addWidget(strongLabel(t(QStringLiteral("qt_list")), 18, 800));
  QLabel* sub = makeLabel(t(QStringLiteral("qt_list_sub")), "secondary");
  sub->setWordWrap(true);
  texts->addWidget(sub);
  head->addLayout(texts, 1);
  head->addWidget(dialogCloseButton(dialog), 0, Qt::AlignTop);
  col->addLayout(head);
  // Shared by the pick callback and this coroutine, so the answer can be read after the dialog has
  // finished, whatever became of its widgets.
  auto chosen = std::make_shared<std::optional<Json>>();
  // The callback stores the quote before it accepts, because accepting ends the wait below, after
  // which the slot is read.
  col->addWidget(new QuoteList(container, store.tenantId,
                               [dialog, chosen](const Json& q) {
                                 *chosen = q;
                                 dialog->accept();
                               }),
                 1);
  dialog->open();
  DialogFinished finished(dialog);
  const int result = co_await finished;
  co_return result == QDialog::Accepted ? *chosen : std::nullopt;
}

}  // namespace dm
