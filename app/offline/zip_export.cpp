/*
 * Builds CSV text and ZIP archives wholly in memory. Rows gather in a string that bytes() encodes;
 * archive entries are handed to libzip by add and packed when finish closes the archive. finish
 * succeeds once, and after that both add and finish throw.
 */
#include "offline/zip_export.h"

#include <zip.h>

#include <stdexcept>

namespace dm {

QString csvField(const QString& value) {
  if (!value.contains(u'"') && !value.contains(u',') && !value.contains(u'\r') && !value.contains(u'\n')) return value;
  QString quoted = value;
  quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
  // Inner quotes are doubled before the outer pair goes on, so 5" pipe, red becomes "5"" pipe,
  // red".
  return u'"' + quoted + u'"';
}

CsvText::CsvText(const QStringList& header) { row(header); }

void CsvText::row(const QStringList& values) {
  QStringList fields;
  fields.reserve(values.size());
  for (const QString& v : values) fields << csvField(v);
  text_ += fields.join(u',');
  text_ += QStringLiteral("\r\n");
}

// The UTF-8 byte order mark lets spreadsheet programs recognise the encoding; it is put on here,
// not in text_, so it appears once however many rows there are.
QByteArray CsvText::bytes() const { return QByteArray("\xEF\xBB\xBF") + text_.toUtf8(); }

struct ZipBuilder::Impl {
  zip_source_t* source = nullptr;  // the archive's bytes, kept past zip_close
  zip_t* archive = nullptr;
  ~Impl() {
    if (archive) zip_discard(archive);
    if (source) zip_source_free(source);
  }
};

namespace {

[[noreturn]] void zipFailure(const char* what, zip_error_t* error) {
  // The message is copied first because zip_error_fini may release the text it points to.
  const std::string text = std::string("zip: ") + what + ": " + zip_error_strerror(error);
  zip_error_fini(error);
  throw std::runtime_error(text);
}

}  // namespace

ZipBuilder::ZipBuilder() : impl_(std::make_unique<Impl>()) {
  zip_error_t error;
  zip_error_init(&error);
  impl_->source = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!impl_->source) zipFailure("buffer", &error);
  // The open archive takes over one reference and releases it on close or discard; this second one
  // keeps the buffer alive for finish to read.
  zip_source_keep(impl_->source);
  impl_->archive = zip_open_from_source(impl_->source, ZIP_TRUNCATE, &error);
  if (!impl_->archive) {
    zip_source_free(impl_->source);  // the reference zip_open_from_source did not take
    zipFailure("open", &error);
  }
  zip_error_fini(&error);
}

ZipBuilder::~ZipBuilder() = default;

void ZipBuilder::add(const QString& name, QByteArray bytes) {
  if (!impl_->archive) throw std::logic_error("zip: already finished");
  // libzip gets a pointer, not a copy, and reads it only in zip_close, so the bytes must stay here
  // unchanged until then.
  kept_.push_back(std::move(bytes));
  const QByteArray& data = kept_.back();
  zip_source_t* entry = zip_source_buffer(impl_->archive, data.constData(), zip_uint64_t(data.size()), 0);
  if (!entry) throw std::runtime_error(std::string("zip: entry: ") + zip_strerror(impl_->archive));
  const zip_int64_t index =
      zip_file_add(impl_->archive, name.toUtf8().constData(), entry, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  if (index < 0) {
    // libzip takes over the entry's source only when the add succeeds.
    zip_source_free(entry);
    throw std::runtime_error(std::string("zip: add: ") + zip_strerror(impl_->archive));
  }
  zip_set_file_compression(impl_->archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 6);
}

QByteArray ZipBuilder::finish() {
  if (!impl_->archive) throw std::logic_error("zip: already finished");
  if (zip_close(impl_->archive) != 0) {
    const std::string text = std::string("zip: close: ") + zip_strerror(impl_->archive);
    throw std::runtime_error(text);
  }
  // A successful zip_close has freed the handle, so it is cleared before anything can throw;
  // otherwise the destructor would discard it again. After a failed close the handle is still
  // valid and the destructor discards it.
  impl_->archive = nullptr;
  QByteArray out;
  if (zip_source_open(impl_->source) < 0) throw std::runtime_error("zip: cannot read the archive back");
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(impl_->source, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) out.reserve(qsizetype(st.size));
  char buffer[64 * 1024];
  for (;;) {
    const zip_int64_t n = zip_source_read(impl_->source, buffer, sizeof buffer);
    if (n < 0) {
      zip_source_close(impl_->source);
      throw std::runtime_error("zip: cannot read the archive back");
    }
    if (n == 0) break;
    out.append(buffer, qsizetype(n));
  }
  zip_source_close(impl_->source);
  kept_.clear();
  return out;
}

}  // namespace dm
