#pragma once

// The small slice of ASN.1 DER that our keys, certificate requests, certificates and
// signatures need, written and read by ourselves: one-byte tags, definite lengths, INTEGER,
// OBJECT IDENTIFIER, OCTET STRING, BIT STRING, UTF8String, PrintableString, SEQUENCE, SET and
// context-specific tags. Plus PEM armour and a strict base64 reader.
//
// Errors:
//  - std::invalid_argument ("argument error"): the caller asked for something we do not write
//    (a negative integer, a malformed dotted OID, a value too long for a fixed length ...);
//  - std::out_of_range ("range error"): a DER element runs past the end of its buffer or is
//    truncated; nothing partial is ever returned;
//  - dm::einv::FormatError ("format error"): input that is not what it claims to be (bad base64,
//    indefinite or oversized lengths, nesting too deep, a broken OID ...).
// Every message is plain English and says what was wrong, never a bare "parse error".

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <compare>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>

namespace dm::einv {

// Input that does not have the expected format (base64, DER, PEM, times ...).
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A non-negative integer of any size, held as its big-endian magnitude without leading zeros
// (no bytes at all for zero). Enough for serial numbers and private scalars; the arithmetic
// lives elsewhere.
class BigUInt {
 public:
  BigUInt() = default;  // zero
  explicit BigUInt(std::uint64_t value);
  // Unsigned big-endian bytes; leading zero bytes are dropped.
  static BigUInt fromBytes(QByteArrayView bigEndian);
  // Decimal digits only; anything else throws std::invalid_argument.
  static BigUInt fromDecimal(QStringView digits);

  const QByteArray& magnitude() const { return mag_; }
  bool isZero() const { return mag_.isEmpty(); }
  // Decimal text ("0" for zero).
  QString toDecimal() const;
  // Lower-case hexadecimal text without leading zeros ("0" for zero).
  QString toHex() const;

  friend bool operator==(const BigUInt& a, const BigUInt& b) { return a.mag_ == b.mag_; }
  friend std::strong_ordering operator<=>(const BigUInt& a, const BigUInt& b);

 private:
  QByteArray mag_;
};

// One parsed element. The node shares the parsed buffer (QByteArray's implicit sharing), so a
// node and its children stay valid on their own; bytes() and content() hand out copies.
class DerNode {
 public:
  DerNode() = default;

  // The identifier byte as read: 0x30 SEQUENCE, 0x31 SET, 0x02 INTEGER, 0x03 BIT STRING,
  // 0x04 OCTET STRING, 0x06 OBJECT IDENTIFIER, 0xA0 context tag 0, ...
  quint8 tag() const { return tag_; }
  bool isConstructed() const { return (tag_ & 0x20) != 0; }
  // The whole encoding: identifier, length and content.
  QByteArray bytes() const;
  // The content bytes only.
  QByteArray content() const;
  qsizetype contentLength() const { return contentLen_; }
  // For a constructed element, its elements in order; empty otherwise.
  const QList<DerNode>& children() const { return children_; }
  qsizetype size() const { return children_.size(); }
  // children()[i]; throws std::out_of_range naming the index when there is no such child, so a
  // certificate that lacks a part fails cleanly instead of reading past the list.
  const DerNode& operator[](qsizetype i) const;
  // Same as operator[], and additionally checks the child's tag (FormatError on a mismatch).
  const DerNode& child(qsizetype i, quint8 expectedTag) const;

  // The content as dotted OID text ("1.2.840.10045.2.1"). FormatError on a malformed OID or
  // a tag other than 0x06.
  QString asOid() const;
  // The content as an unsigned big-endian integer.
  BigUInt asBigInt() const;
  // A BIT STRING's content without its leading unused-bits byte. FormatError when the tag is
  // not 0x03, the content is empty or bits are unused.
  QByteArray bitStringBytes() const;

 private:
  friend class DerReader;
  QByteArray buf_;
  qsizetype start_ = 0;
  qsizetype headerLen_ = 0;
  qsizetype contentLen_ = 0;
  quint8 tag_ = 0;
  QList<DerNode> children_;
};

namespace Der {

// Deepest nesting of constructed elements the reader accepts; our structures need at most 8.
inline constexpr int kMaxDepth = 32;

// Encoder: every function returns the complete encoding.
QByteArray tlv(quint8 tag, QByteArrayView content);
QByteArray seq(const QList<QByteArray>& elements);
QByteArray set(const QList<QByteArray>& elements);  // in the given order, no sorting
QByteArray concat(const QList<QByteArray>& elements);
// INTEGER of a non-negative value (0x00 for zero, a 0x00 in front of a high first byte).
QByteArray integer(const BigUInt& value);
// integer() of a small value; a negative value throws std::invalid_argument
// "negative integers are not used here".
QByteArray intValue(std::int64_t value);
// The magnitude without leading zeros; with `length`, left-padded with zero bytes to exactly
// that length, std::invalid_argument "value longer than <length> bytes" when it does not fit.
QByteArray unsignedBytes(const BigUInt& value, std::optional<int> length = std::nullopt);
// OBJECT IDENTIFIER from dotted text; std::invalid_argument for text that is not a valid OID.
QByteArray oid(QStringView dotted);
QByteArray octet(QByteArrayView bytes);
// BIT STRING with no unused bits.
QByteArray bitString(QByteArrayView bytes);
QByteArray utf8String(QStringView text);
// PrintableString; std::invalid_argument for characters outside the PrintableString set.
QByteArray printable(QStringView text);

// Reader: the element that starts at offset 0 of `bytes` (bytes after it are ignored). Throws
// std::out_of_range for truncated input, FormatError for indefinite lengths, multi-byte tags,
// lengths that cannot be real and nesting deeper than kMaxDepth.
DerNode parse(const QByteArray& bytes);
// Unsigned big-endian value of `bytes` (leading zeros harmless, no sign).
BigUInt toBigInt(QByteArrayView bytes);

}  // namespace Der

// Strict base64 (standard alphabet, '=' padding required): white space is skipped, anything
// else outside the alphabet, misplaced padding or a length that is not a multiple of four throws
// FormatError. We read keys, certificates and tokens from outside; a lenient decoder would turn
// garbage into plausible bytes.
QByteArray base64Decode(QStringView text);
QByteArray base64Decode(QByteArrayView text);
// Standard base64 with padding, one line.
QString base64Encode(QByteArrayView bytes);

// RFC 7468 text: "-----BEGIN <label>-----\n", base64 in lines of 64, "-----END <label>-----\n".
QString pemEncode(QStringView label, QByteArrayView der);
// Drops every line that starts with five hyphens (LF or CRLF line ends), joins the rest and
// decodes it with base64Decode. Bare base64 without armour therefore reads as well.
QByteArray pemDecode(QStringView text);

}  // namespace dm::einv
