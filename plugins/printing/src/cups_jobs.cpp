/*
 * Asks CUPS whether a queue takes jobs and streams a finished PDF to it unchanged. Printing
 * creates the job, opens one document in it, writes the bytes and closes it, in that order; a
 * failure after creation cancels the job. Results come back as values, and the calls block on the
 * default CUPS server.
 */
#include "cups_jobs.h"

#include <cups/cups.h>

#include <memory>

namespace dm::cups {

namespace {

struct DestDeleter {
  void operator()(cups_dest_t* d) const { cupsFreeDests(1, d); }
};

class Options {
public:
  ~Options() { cupsFreeOptions(count_, options_); }
  // cupsAddOption may move the array, so it gets the pointer's address; read data() and count()
  // after the last add().
  void add(const char* name, const QByteArray& value) { count_ = cupsAddOption(name, value.constData(), count_, &options_); }
  int count() const { return count_; }
  cups_option_t* data() const { return options_; }

private:
  int count_ = 0;
  cups_option_t* options_ = nullptr;
};

// These statuses concern the queue's present condition and become refusedNow; others, such as a
// rejected option, are reported as errors.
bool refusal(ipp_status_t status) {
  return status == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS || status == IPP_STATUS_ERROR_NOT_FOUND ||
         status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
}

}  // namespace

bool takesJobs(const QString& queue) {
  const QByteArray name = queue.toUtf8();
  std::unique_ptr<cups_dest_t, DestDeleter> dest(cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(), nullptr));
  if (!dest) return false;
  // "printer-state" 5 is stopped (paused by its owner or halted by an error).
  const char* state = cupsGetOption("printer-state", dest->num_options, dest->options);
  // An option the queue doesn't report counts in its favour: only an explicit "5" or "false"
  // refuses.
  const char* accepting = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
  if (state && QByteArray(state) == "5") return false;
  if (accepting && QByteArray(accepting) == "false") return false;
  return true;
}

Outcome printPdf(const QString& queue, const QString& jobName, const QByteArray& bytes, QSizeF paper, int copies) {
  const QByteArray name = queue.toUtf8();
  const QByteArray title = jobName.toUtf8();
  Options options;
  // At 100 %, on paper the size of the page: labels must land on their die-cut.
  options.add("print-scaling", "none");
  options.add("fit-to-page", "false");
  // Whole points: 283.46 x 141.73 becomes "Custom.283x142".
  options.add("media", "Custom." + QByteArray::number(qRound(paper.width())) + 'x' + QByteArray::number(qRound(paper.height())));
  if (copies > 1) options.add("copies", QByteArray::number(copies));

  Outcome out;
  const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, name.constData(), title.constData(), options.count(), options.data());
  if (job == 0) {
    // The error text is set for a refusal too, so callers test refusedNow first.
    out.refusedNow = refusal(cupsLastError());
    out.error = QString::fromUtf8(cupsLastErrorString());
    return out;
  }
  // The error text is read before the cancel, which would replace it with its own result.
  const auto abandon = [&] {
    out.error = QString::fromUtf8(cupsLastErrorString());
    cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), job, 0);
    return out;
  };
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.constData(), job, title.constData(), CUPS_FORMAT_PDF, 1) !=
      HTTP_STATUS_CONTINUE)
    return abandon();
  if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.constData(), size_t(bytes.size())) != HTTP_STATUS_CONTINUE)
    return abandon();
  if (cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData()) != IPP_STATUS_OK) return abandon();
  return out;
}

}  // namespace dm::cups
