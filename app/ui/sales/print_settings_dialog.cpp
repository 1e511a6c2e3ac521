/*
 * Shows a modal form over the device's print settings and stores them on request. The dialog opens
 * at once with a spinner; load() then awaits the saved settings and the printer list, fills the
 * form and enables "save". The widgets' handlers edit an in-memory copy, settings_, and save()
 * writes that copy through the settings provider's notifier. Since the dialog deletes itself on
 * closing, its coroutines hold a QPointer to it and check it after each wait before touching a
 * member.
 */
#include "ui/sales/print_settings_dialog.h"

#include "core/l10n.h"
#include "core/theme.h"
#include "print/printing.h"
#include "ui/onboarding/create_store_page.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/snack.h"
#include "ui/widgets/combo_box.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <functional>

namespace dm {

// Never throws to the caller: a failure of either request gives the same result as a service
// without direct printing.
QCoro::Task<PrinterChoices> loadPrinterChoices(PrintingService& service) {
  PrinterChoices out;
  try {
    const PrintingCapabilities caps = co_await service.capabilities();
    // Both abilities are needed: a list is of no use without direct printing, and direct printing
    // gives nothing to choose from without a list. The default result keeps the field hidden.
    if (!caps.directPrint || !caps.listPrinters) co_return out;
    const std::vector<PrinterInfo> listed = co_await service.printers();
    for (const PrinterInfo& p : listed)
      if (p.available) out.printers.push_back(p);
    // Set last, once the list is complete. An empty list still shows the field, with "ask" as its
    // one entry.
    out.shown = true;
  } catch (...) {
    out = PrinterChoices{};  // the printer field only hides
  }
  co_return out;
}

// Pure function: returns changed settings and leaves its input alone. With no printer saved,
// choosing one also sets autoPrint; going from one printer to another, or back to "ask", leaves
// autoPrint as it was.
PrintSettings choosePrinter(const PrintSettings& settings, const std::vector<PrinterInfo>& printers,
                            const std::optional<QString>& url) {
  std::optional<QString> name;
  // A URL that is not in the list leaves the name empty, and if two entries share a URL the later
  // one gives the name.
  if (url)
    for (const PrinterInfo& p : printers)
      if (p.url == *url) name = p.name;
  PrintSettings::Changes changes{.printer = url, .printerName = name};
  // Looks at the settings before the change, so a user who has switched automatic printing off
  // keeps that when merely swapping printers.
  if (url && !settings.printerUrl) changes.autoPrint = true;
  return settings.copyWith(changes);
}

namespace {

// The order here is the order of the segments in the dialog.
const PaperSize kPapers[] = {PaperSize::roll80, PaperSize::roll58, PaperSize::a4};
// Also sets the room for printer names, which are cut at kWidth - 110, so 310 px.
constexpr int kWidth = 420;

class PrintSettingsDialog : public QDialog {
public:
  PrintSettingsDialog(reactive::Container& container, QWidget* parent) : QDialog(parent), container_(container) {
    setObjectName(QStringLiteral("printSettingsDialog"));
    setWindowTitle(t(QStringLiteral("print_settings")));
    setFixedWidth(kWidth);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(22, 20, 22, 18);
    col->setSpacing(12);

    auto* title = new QHBoxLayout;
    title->setSpacing(10);
    title->addWidget(new IconView(Icon::Printer, Ink(Shade::Brand), 24));
    QLabel* heading = makeLabel(t(QStringLiteral("print_settings")), "titleLarge");
    heading->setObjectName(QStringLiteral("title"));
    title->addWidget(heading, 1);
    col->addLayout(title);

    // load() switches pages by number: the spinner has to be added first, as page 0, and the form
    // second, as page 1.
    pages_ = new QStackedWidget;
    auto* waiting = new QWidget;
    waiting->setFixedHeight(120);
    auto* waitingRow = new QHBoxLayout(waiting);
    auto* spinner = new Spinner(36);
    spinner->setObjectName(QStringLiteral("loading"));
    waitingRow->addWidget(spinner, 0, Qt::AlignCenter);
    pages_->addWidget(waiting);
    pages_->addWidget(buildForm());
    col->addWidget(pages_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = makeButton(t(QStringLiteral("cancel")), "outlined");
    cancel_->setObjectName(QStringLiteral("cancel"));
    save_ = makeButton(t(QStringLiteral("save")), "filled");
    save_->setObjectName(QStringLiteral("save"));
    // Stays off until load() has filled the form, so settings that were not yet read cannot be
    // written back.
    save_->setEnabled(false);
    for (QPushButton* b : {cancel_, save_}) {
      // Keeps Enter from pressing either button by default.
      b->setAutoDefault(false);
      buttons->addWidget(b);
    }
    col->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, [this] { saving_ = save(); });
  }

  // Meant to run once, after the dialog is open. Both answers are held in locals until the second
  // wait is over, so the form goes from empty to complete in one step.
  QCoro::Task<void> load() {
    QPointer<PrintSettingsDialog> self(this);
    reactive::Container& c = container_;
    const PrintSettings settings = co_await c.future(printSettingsProvider);
    // Cancelling during the wait destroys the dialog; from then on no member may be read.
    if (!self) co_return;
    const PrinterChoices choices = co_await loadPrinterChoices(printingService());
    if (!self) co_return;
    // Both members are set before show(), which reads choices_ to decide on the printer field.
    // show(settings) is this class's own overload, not QWidget::show().
    settings_ = settings;
    choices_ = choices;
    show(settings);
    pages_->setCurrentIndex(1);
    save_->setEnabled(true);
    adjustSize();  // the form is taller than the spinner it replaces
  }

private:
  // Creates the widgets and their handlers without values; show() fills them. The handlers test
  // settings_ because it stays empty until load() is done.
  QWidget* buildForm() {
    auto* form = new QWidget;
    auto* col = new QVBoxLayout(form);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    QLabel* paper = makeLabel(t(QStringLiteral("paper")));
    QFont bold = paper->font();
    bold.setBold(true);
    paper->setFont(bold);
    col->addWidget(paper);

    // One segment per paper, no check marks: the chosen one is filled.
    auto* segments = new QHBoxLayout;
    segments->setSpacing(6);
    papers_ = new QButtonGroup(form);
    papers_->setExclusive(true);
    for (PaperSize p : kPapers) {
      QPushButton* b = makeButton(t(QStringLiteral("paper_") + paperName(p)), "chip");
      b->setObjectName(QStringLiteral("paper_") + paperName(p));
      b->setCheckable(true);
      // The enum value serves as the button's id, so the click handler can turn the id straight
      // back into a PaperSize.
      papers_->addButton(b, int(p));
      segments->addWidget(b, 1);
    }
    col->addLayout(segments);
    connect(papers_, &QButtonGroup::idClicked, this, [this](int id) {
      if (!settings_) return;
      settings_ = settings_->copyWith({.paper = PaperSize(id)});
      paperSub_->setText(t(QStringLiteral("paper_") + paperName(settings_->paper) + QStringLiteral("_sub")));
    });
    // Empty for now: the text depends on the chosen paper and is set by show() and by each click.
    paperSub_ = makeLabel(QString(), "muted");
    paperSub_->setObjectName(QStringLiteral("paperSub"));
    paperSub_->setWordWrap(true);
    col->addWidget(paperSub_);

    auto* autoRow = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(makeLabel(t(QStringLiteral("auto_print")), "title"));
    QLabel* sub = makeLabel(t(QStringLiteral("auto_print_sub")), "muted");
    sub->setWordWrap(true);
    texts->addWidget(sub);
    autoRow->addLayout(texts, 1);
    autoPrint_ = new ToggleSwitch;
    autoPrint_->setObjectName(QStringLiteral("autoPrint"));
    autoRow->addWidget(autoPrint_, 0, Qt::AlignVCenter);
    col->addLayout(autoRow);
    connect(autoPrint_, &QAbstractButton::toggled, this, [this](bool on) {
      // The comparison skips changes that settings_ already holds.
      if (settings_ && settings_->autoPrint != on) settings_ = settings_->copyWith({.autoPrint = on});
    });

    printerBox_ = new QWidget;
    auto* printerCol = new QVBoxLayout(printerBox_);
    printerCol->setContentsMargins(0, 4, 0, 0);
    printerCol->setSpacing(6);
    auto* printerLabel = new QHBoxLayout;
    printerLabel->setSpacing(6);
    printerLabel->addWidget(new IconView(Icon::Printer, Ink(Shade::Brand), 18));
    printerLabel->addWidget(makeLabel(t(QStringLiteral("printer")), "fieldLabel"), 1);
    printerCol->addLayout(printerLabel);
    printer_ = new ComboBox;
    printer_->setObjectName(QStringLiteral("printer"));
    printerCol->addWidget(printer_);
    // Only a choice the user makes changes the settings: a saved printer missing from the list
    // shows "ask" and stays saved.
    connect(printer_, &QComboBox::activated, this, [this](int index) {
      if (!settings_) return;
      // The "ask" entry carries no data, so its QVariant is invalid and becomes "no printer"; the
      // other entries carry their URL.
      const QVariant url = printer_->itemData(index);
      settings_ = choosePrinter(*settings_, choices_.printers, url.isValid() ? std::optional<QString>(url.toString()) : std::nullopt);
      // choosePrinter may have switched automatic printing on, so the toggle is brought in line.
      // settings_ already holds the value, hence the signals are held back.
      const QSignalBlocker quiet(autoPrint_);
      autoPrint_->setChecked(settings_->autoPrint);
    });
    // Hidden until the printers are known, so it does not appear on devices without a list.
    printerBox_->hide();
    col->addWidget(printerBox_);
    return form;
  }

  void show(const PrintSettings& s) {
    // Checking a button in code does not emit idClicked, so the handler does not run and the line
    // under the segments has to be set here as well.
    papers_->button(int(s.paper))->setChecked(true);
    paperSub_->setText(t(QStringLiteral("paper_") + paperName(s.paper) + QStringLiteral("_sub")));
    const QSignalBlocker quiet(autoPrint_);
    autoPrint_->setChecked(s.autoPrint);
    printerBox_->setVisible(choices_.shown);
    if (!choices_.shown) return;
    printer_->clear();
    // Must stay the first entry and without data: the fallback index 0 below and the activated
    // handler both rely on it.
    printer_->addItem(t(QStringLiteral("printer_ask")));
    const QFontMetrics metrics(printer_->font());
    for (const PrinterInfo& p : choices_.printers) {
      // The list shows a shortened name, the item keeps the URL, and the full name goes in the
      // tooltip, so cutting the text loses nothing.
      printer_->addItem(metrics.elidedText(p.name, Qt::ElideRight, kWidth - 110), p.url);
      printer_->setItemData(printer_->count() - 1, p.name, Qt::ToolTipRole);
    }
    // findData gives -1 for a URL that is not listed, which falls back to entry 0. Setting the
    // index in code does not emit activated, so the saved printer stays in settings_.
    const int saved = s.printerUrl ? printer_->findData(*s.printerUrl) : -1;
    printer_->setCurrentIndex(saved > 0 ? saved : 0);
  }

  // Through runAction: a failure is said and the dialog stays open with its entries.
  QCoro::Task<void> save() {
    // Does nothing before the settings are loaded or while an earlier save is still running.
    if (!settings_ || busy_) co_return;
    QPointer<PrintSettingsDialog> self(this);
    busy_ = true;
    // Cancel is switched off too, so the dialog's buttons cannot close it in the middle of a save.
    for (QPushButton* b : {cancel_, save_}) b->setEnabled(false);
    reactive::Container& c = container_;
    // A copy for the action to own: it needs no member of the dialog, which may be gone before the
    // store finishes.
    const PrintSettings chosen = *settings_;
    // Named: GCC 12 destroys a temporary of a co_await expression twice.
    const std::function<QCoro::Task<void>()> action = [&c, chosen]() -> QCoro::Task<void> {
      co_await c.read(printSettingsProvider.notifier()).save(chosen);
    };
    const bool saved = co_await runAction(this, action);
    // The dialog may have been destroyed during the wait, so this check has to come before busy_
    // and the buttons.
    if (!self) co_return;
    busy_ = false;
    for (QPushButton* b : {cancel_, save_}) b->setEnabled(true);
    // On failure the dialog stays open, with its buttons working again for another try.
    if (saved) accept();
  }

  reactive::Container& container_;
  // The edited copy; empty until load() finishes, which is how the handlers and save() know
  // whether there is anything to change.
  std::optional<PrintSettings> settings_;
  // The printers behind the combo box, kept so that choosePrinter can look up a name by its URL.
  PrinterChoices choices_;
  bool busy_ = false;
  // Holds the task of the latest save; the click handler cannot await it.
  QCoro::Task<void> saving_;
  QStackedWidget* pages_ = nullptr;
  QButtonGroup* papers_ = nullptr;
  QLabel* paperSub_ = nullptr;
  ToggleSwitch* autoPrint_ = nullptr;
  QWidget* printerBox_ = nullptr;
  QComboBox* printer_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* save_ = nullptr;
};

}  // namespace

// Opens the dialog, starts the loading and waits for the closing. A context that is already null
// gives a dialog without a parent.
QCoro::Task<void> showPrintSettingsDialog(QWidget* context, reactive::Container& container) {
  QPointer<QWidget> owner(context);
  auto* dialog = new PrintSettingsDialog(container, owner ? owner->window() : nullptr);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // open() returns at once, so the spinner is on screen while load() waits.
  dialog->open();
  // The task starts running on the call and is not awaited: the coroutine waits for the dialog's
  // end instead, so closing during a slow load still completes it.
  QCoro::Task<void> loading = dialog->load();
  DialogFinished finished(dialog);
  co_await finished;
}

}  // namespace dm
