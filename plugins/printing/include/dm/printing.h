#pragma once

// The print service: the printers of this computer, printing a PDF straight to one of them or
// through the system print dialog, handing a PDF to the user (on desktops, a save dialog), and a
// PDF page as a picture. The application builds every document itself with the layout kernel
// (dm::docs::PdfDocument) and hands the bytes over through a layout callback; the service prints
// them page for page at 100 %, never fitted into the margins of the format it proposes (labels
// would miss the die-cut). Where pages are drawn (on a printer, into a picture) the kernel draws
// them again from the document's own nodes (dm::docs::pagesOf): no PDF is ever read back.
//
//   PrintingService& s = ...;  // DunmoraServiceLookup(kPrintingService), or a FakePrintingService
//   if ((co_await s.capabilities()).directPrint &&
//       co_await s.directPrint(printer, "INV-B1-000123", PrintFormat::roll(226.77, 11.34), bytesOf))
//     co_return;                                             // printed without asking
//   co_await s.layoutPdf("INV-B1-000123", format, bytesOf);  // else the system dialog

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QMarginsF>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

class QPrintDialog;
class QWidget;

namespace dm {

// The name under which the print plug-in publishes its service; the application finds it with
// DunmoraServiceLookup(kPrintingService) and casts the pointer to PrintingService*.
inline constexpr char kPrintingService[] = "printing";

// A page format in points. A height of 0 is a roll: the page is as long as the document's.
struct PrintFormat {
  double width = 595.28;
  double height = 841.89;
  QMarginsF margins;
  bool operator==(const PrintFormat&) const = default;
};

struct PrintingCapabilities {
  bool canPrint = false;      // the system print dialog
  bool directPrint = false;   // a named printer without a dialog
  bool listPrinters = false;
  bool canShare = false;
  bool canRaster = false;
};

// A printer as the system lists it: `url` addresses it (a CUPS queue name, a Windows printer
// name), `name` is shown to people.
struct PrinterInfo {
  QString url;
  QString name;
  bool available = true;  // takes jobs now: not paused, stopped or refusing
  bool isDefault = false;
  bool operator==(const PrinterInfo&) const = default;
};

// Gives the document for a job printed on `format`; the application hands back bytes it built
// before asking, whatever the format.
using LayoutCallback = std::function<QCoro::Task<QByteArray>(PrintFormat format)>;

// A job the print system refused (not "the printer cannot take it now", which is `false`).
struct PrintError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class PrintingService {
public:
  virtual ~PrintingService() = default;
  virtual QCoro::Task<PrintingCapabilities> capabilities() = 0;
  // Every printer the system lists, in its order, with whether it takes jobs now.
  virtual QCoro::Task<std::vector<PrinterInfo>> printers() = 0;
  // Prints straight to `printer`. False when it cannot take a job now (unknown, paused, not
  // accepting); a job the system refuses throws PrintError.
  virtual QCoro::Task<bool> directPrint(PrinterInfo printer, QString jobName, PrintFormat format,
                                        LayoutCallback layout) = 0;
  // Opens the system print dialog with `format` proposed. False when the user cancelled.
  virtual QCoro::Task<bool> layoutPdf(QString jobName, PrintFormat format, LayoutCallback layout) = 0;
  // Hands the file to the user under `fileName` made safe (safeFileName). False when cancelled.
  virtual QCoro::Task<bool> sharePdf(QByteArray bytes, QString fileName, QString subject) = 0;
  // Page `page` (from 0) at `dpi`; a null image when the bytes are no document the layout kernel
  // made lately or have no such page.
  virtual QCoro::Task<QImage> raster(QByteArray pdf, int page, double dpi) = 0;
};

// The operating system's printing: Qt's printer list and print dialog; on Linux the PDF goes to
// CUPS as it is, on Windows the kernel draws its pages on the printer (the Windows spooler, at
// the printer's resolution). Text stays vector either way.
class SystemPrintingService : public PrintingService {
public:
  // Shows the dialog (already set up with the printer and format) and gives whether the user
  // chose to print. Tests put a stand-in here that answers without showing it.
  using DialogRunner = std::function<QCoro::Task<bool>(QPrintDialog& dialog)>;
  // Where to save a shared file; nothing when the user cancelled.
  using SaveRunner = std::function<QCoro::Task<std::optional<QString>>(QString suggestedName)>;

  struct Options {
    DialogRunner dialog;
    SaveRunner save;
    // Draw the pages on the printer instead of handing the PDF over (the only way on Windows;
    // elsewhere for printers that take no PDF).
    bool rasterise = false;
  };
  static Options defaults();

  explicit SystemPrintingService(Options options = defaults());

  QCoro::Task<PrintingCapabilities> capabilities() override;
  QCoro::Task<std::vector<PrinterInfo>> printers() override;
  QCoro::Task<bool> directPrint(PrinterInfo printer, QString jobName, PrintFormat format, LayoutCallback layout) override;
  QCoro::Task<bool> layoutPdf(QString jobName, PrintFormat format, LayoutCallback layout) override;
  QCoro::Task<bool> sharePdf(QByteArray bytes, QString fileName, QString subject) override;
  QCoro::Task<QImage> raster(QByteArray pdf, int page, double dpi) override;

  // The window the dialogs belong to; when unset, the application's active window.
  void setParent(QWidget* parent);

private:
  Options options_;
  QWidget* parent_ = nullptr;
};

// A file name that every system accepts: path separators and the characters Windows refuses
// become "-", trailing dots and blanks go, an empty name becomes "document".
QString safeFileName(const QString& name);

// Scripted answers and a record of every call, for tests of the printing path.
class FakePrintingService : public PrintingService {
public:
  struct Job {
    enum class Kind { Direct, Dialog, Share } kind;
    QString name;  // the job name, or the shared file's name
    PrintFormat format;
    QByteArray bytes;
    std::optional<PrinterInfo> printer;
    QString subject;
  };

  PrintingCapabilities caps{true, true, true, true, true};
  std::vector<PrinterInfo> printerList;
  bool directPrinted = true;            // what a direct job answers
  std::exception_ptr directFailure;     // thrown by a direct job instead
  std::exception_ptr capabilityFailure;  // thrown by capabilities() and printers()
  bool dialogPrinted = true;
  bool shared = true;
  std::vector<Job> jobs;

  QCoro::Task<PrintingCapabilities> capabilities() override;
  QCoro::Task<std::vector<PrinterInfo>> printers() override;
  QCoro::Task<bool> directPrint(PrinterInfo printer, QString jobName, PrintFormat format, LayoutCallback layout) override;
  QCoro::Task<bool> layoutPdf(QString jobName, PrintFormat format, LayoutCallback layout) override;
  QCoro::Task<bool> sharePdf(QByteArray bytes, QString fileName, QString subject) override;
  QCoro::Task<QImage> raster(QByteArray pdf, int page, double dpi) override;
};

}  // namespace dm
