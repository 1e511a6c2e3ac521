#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace dm::samples {

struct SampleOptions {
  int count = 0;
  std::uint64_t seed = 0;
  QString outDir;
  QDateTime start;       // issue time of the first document
  QString authorityDir;  // the authority's sample data: Certificates/ and PIH/
};

// Generates `count` sales, maps each with the product's mapping, signs it with the authority's
// sample certificate and key as one unit's chain (counter 1, 2, ... and each document's previous
// hash the one before it, starting from the authority's first hash) and writes, per document,
// NNNN-type-kind.xml (the signed XML), .png (its QR code) and .json (the sale it came from), plus
// manifest.json listing them. Throws std::runtime_error naming the document and the cause.
void writeSamples(const SampleOptions& options);

}  // namespace dm::samples
