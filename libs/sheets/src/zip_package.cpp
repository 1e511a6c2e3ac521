/*
 * Reads ZIP packages into named byte arrays and writes them back, all in memory through libzip.
 * Reading opens the caller's bytes as an archive and inflates entry after entry in small pieces,
 * checking the limits before each piece is kept. Writing collects the entries in an archive over a
 * growing memory source, and only closing that archive compresses them; the finished bytes are
 * then read from the source. Much of the code concerns ownership: a libzip source passes to the
 * archive when a call succeeds and stays with the caller when it fails.
 */
#include "dm/sheets/zip_package.h"

#include <zip.h>

#include <cstdio>
#include <memory>

namespace dm::sheets {
namespace {

// zip_discard drops the archive without writing, which suits both a read-only archive and a
// package abandoned by an exception.
struct ArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
struct SourceFree {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using EntryFile = std::unique_ptr<zip_file_t, FileCloser>;
using Source = std::unique_ptr<zip_source_t, SourceFree>;

// Opens `bytes` as an archive; the source stays owned by the archive once opened.
Archive openArchive(const QByteArray& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer. It is not copied either, so `bytes` must outlive
  // the returned archive.
  zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    throw ZipError("not a zip package");
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive) {
    zip_source_free(source);
    zip_error_fini(&error);
    throw ZipError("not a zip package");
  }
  zip_error_fini(&error);
  return Archive(archive);
}

}  // namespace

// Names are compared exactly, including case, and the first match wins. The pointer lasts only
// while entries is unchanged.
const QByteArray* ZipPackage::find(const QString& name) const {
  for (const ZipEntry& e : entries)
    if (e.name == name) return &e.data;
  return nullptr;
}

ZipPackage ZipPackage::read(const QByteArray& bytes, const ZipLimits& limits) {
  if (bytes.isEmpty()) throw ZipError("not a zip package");
  const Archive archive = openArchive(bytes);
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0 || count > limits.maxEntries) throw ZipError("too many entries");
  ZipPackage out;
  out.entries.reserve(std::size_t(count));
  qsizetype total = 0;
  char buffer[64 * 1024];
  for (zip_int64_t i = 0; i < count; ++i) {
    // With this flag libzip guesses the stored encoding and returns UTF-8, which is what fromUtf8
    // below expects.
    const char* name = zip_get_name(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
    if (!name) throw ZipError("damaged entry");
    EntryFile file(zip_fopen_index(archive.get(), zip_uint64_t(i), 0));
    if (!file) throw ZipError("unreadable entry");
    ZipEntry entry{QString::fromUtf8(name), {}};
    // The sizes written in the package are the sender's word; what counts is what inflates.
    for (;;) {
      // Reading on until 0 also lets libzip compare the checksum at the end of the entry; a
      // mismatch arrives as a negative result.
      const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
      if (n < 0) throw ZipError("damaged entry");
      if (n == 0) break;
      // Checked before the append, so an entry of exactly the cap passes. With 64 MiB, 1024 full
      // buffers fit and one more byte throws.
      if (entry.data.size() + n > limits.maxEntryBytes) throw ZipError("entry too large");
      total += n;
      if (total > limits.maxTotalBytes) throw ZipError("package too large");
      entry.data.append(buffer, qsizetype(n));
    }
    out.entries.push_back(std::move(entry));
  }
  return out;
}

QByteArray ZipPackage::write(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  Source target(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!target) {
    zip_error_fini(&error);
    throw ZipError("cannot make a zip package");
  }
  // The source now has two references: one for the archive, one for target, which still needs the
  // bytes after the close.
  zip_source_keep(target.get());  // the archive releases its reference on close; the bytes stay here
  zip_t* archive = zip_open_from_source(target.get(), ZIP_TRUNCATE, &error);
  zip_error_fini(&error);
  if (!archive) {
    zip_source_free(target.get());  // the reference the archive would have taken
    throw ZipError("cannot make a zip package");
  }
  // From here an exception discards the archive first and then releases target.
  Archive open(archive);
  for (const ZipEntry& e : entries) {
    // The data is not copied and is read only in zip_close, so `entries` must stay unchanged until
    // then.
    zip_source_t* data = zip_source_buffer(archive, e.data.constData(), zip_uint64_t(e.data.size()), 0);
    if (!data) throw ZipError("cannot add an entry");
    const QByteArray name = e.name.toUtf8();
    // On success the archive owns the data source, so it is freed here only on failure. A repeated
    // name replaces the earlier entry's data instead of failing.
    const zip_int64_t index = zip_file_add(archive, name.constData(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(data);
      throw ZipError("cannot add an entry");
    }
    zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 0);
  }
  // A failed close leaves the archive allocated, and the guard then discards it. A successful one
  // frees it, so the guard must let go or it would be freed twice.
  if (zip_close(archive) != 0) throw ZipError("cannot write the zip package");
  (void)open.release();  // closed above

  QByteArray out;
  if (zip_source_open(target.get()) != 0) throw ZipError("cannot read the zip package");
  // The size is found by seeking to the end, then the position returns to the start for the read.
  zip_source_seek(target.get(), 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(target.get());
  zip_source_seek(target.get(), 0, SEEK_SET);
  if (size > 0) {
    out.resize(qsizetype(size));
    if (zip_source_read(target.get(), out.data(), zip_uint64_t(size)) != size) {
      zip_source_close(target.get());
      throw ZipError("cannot read the zip package");
    }
  }
  zip_source_close(target.get());
  return out;
}

}  // namespace dm::sheets
