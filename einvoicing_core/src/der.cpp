/*
 * Reads and writes DER, the binary form of certificates and requests, along with the big integers,
 * base64 and PEM text around it. Der::parse copies its input once, and DerReader walks the copy
 * recursively into a tree of DerNode, whose nodes keep offsets into the shared buffer and cut
 * bytes out only when asked. The encoders go the other way, from inner elements to outer, and
 * return finished bytes through tlv. Both directions lean on one BigUInt invariant: big-endian
 * bytes without leading zeros, zero being the empty array.
 */
#include "der.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <memory>
#include <string>

namespace dm::einv {

namespace {

struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;

// Bytes 00 8F become 8F, and input of zeros alone becomes empty. Comparison, hex output and
// INTEGER encoding depend on this form.
QByteArray stripLeadingZeros(QByteArrayView v) {
  qsizetype i = 0;
  while (i < v.size() && v[i] == '\0') ++i;
  return v.sliced(i).toByteArray();
}

BnPtr toBn(const QByteArray& mag) {
  BnPtr bn(BN_bin2bn(reinterpret_cast<const unsigned char*>(mag.constData()), int(mag.size()), nullptr));
  if (!bn) throw std::bad_alloc();
  return bn;
}

// Lengths below 128 take one byte. Longer ones take a count byte with the high bit set, then the
// fewest big-endian bytes: 300 is 82 01 2C.
QByteArray lengthBytes(qsizetype len) {
  QByteArray out;
  if (len < 0x80) {
    out.append(char(len));
    return out;
  }
  QByteArray be;
  for (auto v = std::uint64_t(len); v != 0; v >>= 8) be.prepend(char(v & 0xFF));
  out.append(char(0x80 | be.size()));
  out.append(be);
  return out;
}

// Signs such as "@", "*" and "_" are not in the PrintableString set, so text holding them has to
// be written as a UTF8String.
bool isPrintableChar(QChar c) {
  const char16_t u = c.unicode();
  if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) return true;
  return QStringView(u" '()+,-./:=?").contains(c);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// BigUInt

BigUInt::BigUInt(std::uint64_t value) {
  // Prepending the low byte each round gives big-endian order: 258 adds 02, then 01 in front of
  // it. Zero never enters the loop and stays empty.
  for (; value != 0; value >>= 8) mag_.prepend(char(value & 0xFF));
}

BigUInt BigUInt::fromBytes(QByteArrayView bigEndian) {
  BigUInt b;
  b.mag_ = stripLeadingZeros(bigEndian);
  return b;
}

BigUInt BigUInt::fromDecimal(QStringView digits) {
  if (digits.isEmpty()) throw std::invalid_argument("decimal integer is empty");
  // This check has to come before OpenSSL, since BN_dec2bn accepts a leading minus and stops
  // quietly at the first non-digit, reading "12x" as 12.
  for (QChar c : digits)
    if (c < u'0' || c > u'9') throw std::invalid_argument("decimal integer has a non-digit");
  const QByteArray ascii = digits.toLatin1();
  // A null pointer makes BN_dec2bn allocate the number; BnPtr then takes ownership of it.
  BIGNUM* raw = nullptr;
  if (BN_dec2bn(&raw, ascii.constData()) == 0) throw std::invalid_argument("decimal integer does not convert");
  BnPtr bn(raw);
  QByteArray mag(BN_num_bytes(bn.get()), '\0');
  BN_bn2bin(bn.get(), reinterpret_cast<unsigned char*>(mag.data()));
  return fromBytes(mag);
}

QString BigUInt::toDecimal() const {
  if (isZero()) return QStringLiteral("0");
  BnPtr bn = toBn(mag_);
  char* text = BN_bn2dec(bn.get());
  if (!text) throw std::bad_alloc();
  QString out = QString::fromLatin1(text);
  // BN_bn2dec allocates the text with OpenSSL's allocator, so it must go back through
  // OPENSSL_free, not free or delete.
  OPENSSL_free(text);
  return out;
}

QString BigUInt::toHex() const {
  if (isZero()) return QStringLiteral("0");
  QString h = QString::fromLatin1(mag_.toHex());
  // The top byte is never zero, so there is at most one leading zero digit to drop: bytes 0A 01
  // give "a01".
  if (h.startsWith(u'0')) h.remove(0, 1);
  return h;
}

std::strong_ordering operator<=>(const BigUInt& a, const BigUInt& b) {
  // With no leading zeros, more bytes means a larger number. Equal sizes are decided by the first
  // differing byte, compared unsigned so that 0x80 ranks above 0x7F.
  if (a.mag_.size() != b.mag_.size()) return a.mag_.size() <=> b.mag_.size();
  for (qsizetype i = 0; i < a.mag_.size(); ++i) {
    const auto x = quint8(a.mag_[i]), y = quint8(b.mag_[i]);
    if (x != y) return x <=> y;
  }
  return std::strong_ordering::equal;
}

// ---------------------------------------------------------------------------------------------
// Reader

class DerReader {
 public:
  explicit DerReader(const QByteArray& buf) : buf_(buf) {}

  // Reads the element at `offset`, which must end at or before `limit`.
  DerNode read(qsizetype offset, qsizetype limit, int depth) {
    // The reader recurses once per nesting level, so this limit is what bounds stack use on deeply
    // nested input.
    if (depth > Der::kMaxDepth)
      throw FormatError("DER nesting deeper than " + std::to_string(Der::kMaxDepth) + " levels");
    if (offset >= limit) throw std::out_of_range(at(offset) + "DER element truncated: no tag byte");
    const auto tag = quint8(buf_[offset]);
    // Five set low bits announce that the tag number continues in further bytes; taking the next
    // byte as a length would misread everything after it.
    if ((tag & 0x1F) == 0x1F) throw FormatError(at(offset) + "DER multi-byte tags are not supported");
    qsizetype pos = offset + 1;
    if (pos >= limit) throw std::out_of_range(at(offset) + "DER element truncated: no length byte");
    const auto first = quint8(buf_[pos++]);
    qsizetype len = 0;
    if (first < 0x80) {
      len = first;
    } else if (first == 0x80) {
      // Indefinite lengths are BER, never DER; reading them as zero would silently shift every
      // following element, so we refuse them.
      throw FormatError(at(offset) + "DER indefinite length is not allowed");
    } else {
      const int n = first & 0x7F;
      // Four length bytes already describe 4 GiB, far beyond anything we read; more than that
      // is either an attack or garbage, and refusing it keeps the arithmetic below overflow-free.
      if (n > 4) throw FormatError(at(offset) + "DER length of " + std::to_string(n) + " bytes is too large");
      if (limit - pos < n) throw std::out_of_range(at(offset) + "DER element truncated inside its length");
      std::uint64_t v = 0;
      // The bytes 82 01 2C arrive here with n = 2 and give 1, then 1 * 256 + 44 = 300.
      for (int i = 0; i < n; ++i) v = (v << 8) | quint8(buf_[pos++]);
      len = qsizetype(v);
    }
    // Comparing with the bytes left, rather than adding len to pos, avoids an overflow in the
    // check itself.
    if (len > limit - pos)
      throw std::out_of_range(at(offset) + "DER length " + std::to_string(len) + " runs past the end (" +
                              std::to_string(limit - pos) + " bytes left)");
    DerNode node;
    node.buf_ = buf_;
    node.start_ = offset;
    node.headerLen_ = pos - offset;
    node.contentLen_ = len;
    node.tag_ = tag;
    if (node.isConstructed()) {
      qsizetype p = pos;
      const qsizetype end = pos + len;
      // Children are bounded by the parent's end, not the buffer's, so none can reach into a
      // sibling of the parent. An element takes at least two bytes, so the loop advances each time
      // and stops exactly at end.
      while (p < end) {
        DerNode child = read(p, end, depth + 1);
        p = child.start_ + child.headerLen_ + child.contentLen_;
        node.children_.append(std::move(child));
      }
    }
    return node;
  }

 private:
  static std::string at(qsizetype offset) { return "at offset " + std::to_string(offset) + ": "; }
  const QByteArray& buf_;
};

// Includes the tag and length as they were read, so a caller gets the original encoding rather
// than a re-encoded one; content() leaves the header out.
QByteArray DerNode::bytes() const { return buf_.sliced(start_, headerLen_ + contentLen_); }
QByteArray DerNode::content() const { return buf_.sliced(start_ + headerLen_, contentLen_); }

const DerNode& DerNode::operator[](qsizetype i) const {
  if (i < 0 || i >= children_.size())
    throw std::out_of_range("DER element with tag 0x" + QByteArray::number(tag_, 16).toStdString() +
                            " has no child " + std::to_string(i) + " (it has " +
                            std::to_string(children_.size()) + ")");
  return children_[i];
}

// Separates two failures: a missing child throws std::out_of_range from operator[], a child of
// another type throws FormatError.
const DerNode& DerNode::child(qsizetype i, quint8 expectedTag) const {
  const DerNode& c = (*this)[i];
  if (c.tag_ != expectedTag)
    throw FormatError("DER child " + std::to_string(i) + " has tag 0x" +
                      QByteArray::number(c.tag_, 16).toStdString() + ", expected 0x" +
                      QByteArray::number(expectedTag, 16).toStdString());
  return c;
}

QString DerNode::asOid() const {
  if (tag_ != 0x06) throw FormatError("DER element is not an OBJECT IDENTIFIER");
  const QByteArray c = content();
  if (c.isEmpty()) throw FormatError("empty OBJECT IDENTIFIER");
  QStringList arcs;
  std::uint64_t value = 0;
  bool inArc = false;
  bool firstArc = true;
  for (qsizetype i = 0; i < c.size(); ++i) {
    const auto b = quint8(c[i]);
    // A leading 0x80 adds only zero bits, so allowing it would give one identifier several
    // encodings.
    if (!inArc && b == 0x80) throw FormatError("OBJECT IDENTIFIER arc with a leading 0x80 byte");
    // Checked before the shift: if any of the top seven bits is set, moving left by seven would
    // lose it.
    if (value > (UINT64_MAX >> 7)) throw FormatError("OBJECT IDENTIFIER arc too large");
    value = (value << 7) | (b & 0x7F);
    inArc = (b & 0x80) != 0;
    if (inArc) continue;
    if (firstArc) {
      // The first group packs two arcs; values of 80 and more belong to the joint-iso-itu-t arc 2.
      const std::uint64_t top = value < 80 ? value / 40 : 2;
      // Byte 2A is 42, giving arcs 1 and 2. Bytes 88 37 are 1079, which is at least 80, giving 2
      // and 999.
      arcs << QString::number(top) << QString::number(value - top * 40);
      firstArc = false;
    } else {
      arcs << QString::number(value);
    }
    value = 0;
  }
  if (inArc) throw FormatError("OBJECT IDENTIFIER truncated inside an arc");
  return arcs.join(u'.');
}

// Reads the content as unsigned, dropping the 00 that keeps a positive INTEGER positive. The tag
// is not examined, so callers select the element with child(i, 0x02).
BigUInt DerNode::asBigInt() const { return BigUInt::fromBytes(content()); }

QByteArray DerNode::bitStringBytes() const {
  if (tag_ != 0x03) throw FormatError("DER element is not a BIT STRING");
  if (contentLen_ < 1) throw FormatError("BIT STRING without its unused-bits byte");
  const QByteArray c = content();
  // The first content byte counts unused bits at the end. Only zero is accepted, so the rest can
  // be returned as whole bytes.
  if (c[0] != '\0') throw FormatError("BIT STRING with unused bits");
  return c.sliced(1);
}

// ---------------------------------------------------------------------------------------------
// Encoder

namespace Der {

QByteArray tlv(quint8 tag, QByteArrayView content) {
  QByteArray out;
  out.append(char(tag));
  out.append(lengthBytes(content.size()));
  out.append(content);
  return out;
}

QByteArray concat(const QList<QByteArray>& elements) {
  QByteArray out;
  for (const auto& e : elements) out.append(e);
  return out;
}

QByteArray seq(const QList<QByteArray>& elements) { return tlv(0x30, concat(elements)); }
// Elements are written in the order given, without the sorting DER asks of a SET OF; a caller
// passing more than one must order them first.
QByteArray set(const QList<QByteArray>& elements) { return tlv(0x31, concat(elements)); }

// With a length, pads on the left to a fixed width: 0x1234 in four bytes is 00 00 12 34. A value
// that does not fit throws instead of being cut.
QByteArray unsignedBytes(const BigUInt& value, std::optional<int> length) {
  const QByteArray& mag = value.magnitude();
  if (!length) return mag;
  if (mag.size() > *length)
    throw std::invalid_argument("value longer than " + std::to_string(*length) + " bytes");
  return QByteArray(*length - mag.size(), '\0') + mag;
}

QByteArray integer(const BigUInt& value) {
  QByteArray c = value.magnitude();
  // INTEGER is signed, so a set high bit would read as negative: 128 is written as 02 02 00 80.
  // Zero needs one content byte and becomes 02 01 00.
  if (c.isEmpty() || (quint8(c[0]) & 0x80)) c.prepend('\0');
  return tlv(0x02, c);
}

QByteArray intValue(std::int64_t value) {
  if (value < 0) throw std::invalid_argument("negative integers are not used here");
  return integer(BigUInt(std::uint64_t(value)));
}

QByteArray oid(QStringView dotted) {
  const auto fail = [&] { return std::invalid_argument("not an object identifier: " + dotted.toString().toStdString()); };
  const auto parts = dotted.split(u'.');
  if (parts.size() < 2) throw fail();
  QList<std::uint64_t> arcs;
  for (const auto& p : parts) {
    // Nineteen digits always fit in 64 bits, so toULongLong below cannot overflow.
    if (p.isEmpty() || p.size() > 19) throw fail();
    for (QChar c : p)
      if (c < u'0' || c > u'9') throw fail();
    arcs.append(p.toULongLong());
  }
  // The first two arcs share one number, 40 * first + second. Under roots 0 and 1 the second must
  // stay below 40, or 1.40 would encode the same as 2.0.
  if (arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40) || arcs[1] > UINT64_MAX - 80) throw fail();
  QByteArray content;
  const auto put = [&content](std::uint64_t v) {
    QByteArray groups;
    // The last group has its high bit clear and the groups put before it have it set: 840 is 6 *
    // 128 + 72, written as 86 48.
    groups.prepend(char(v & 0x7F));
    for (v >>= 7; v != 0; v >>= 7) groups.prepend(char(0x80 | (v & 0x7F)));
    content.append(groups);
  };
  put(arcs[0] * 40 + arcs[1]);
  for (qsizetype i = 2; i < arcs.size(); ++i) put(arcs[i]);
  return tlv(0x06, content);
}

QByteArray octet(QByteArrayView bytes) { return tlv(0x04, bytes); }

QByteArray bitString(QByteArrayView bytes) {
  QByteArray c(1, '\0');
  c.append(bytes);
  return tlv(0x03, c);
}

QByteArray utf8String(QStringView text) { return tlv(0x0C, text.toUtf8()); }

QByteArray printable(QStringView text) {
  for (QChar c : text)
    if (!isPrintableChar(c))
      throw std::invalid_argument("not a PrintableString: " + text.toString().toStdString());
  return tlv(0x13, text.toLatin1());
}

// Reads one element from the start and does not object to bytes after it. A caller that needs the
// whole input used compares bytes().size() with the input size, as ZatcaCert::fromDer does.
DerNode parse(const QByteArray& bytes) {
  // Nodes share the buffer they were read from; a deep copy makes sure that buffer is owned
  // (a QByteArray made with fromRawData would otherwise leave the nodes pointing at foreign memory).
  const QByteArray owned(bytes.constData(), bytes.size());
  return DerReader(owned).read(0, owned.size(), 0);
}

BigUInt toBigInt(QByteArrayView bytes) { return BigUInt::fromBytes(bytes); }

}  // namespace Der

// ---------------------------------------------------------------------------------------------
// Base64 and PEM

namespace {

int sextet(char16_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool isSpace(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

char16_t unitOf(QChar c) { return c.unicode(); }
char16_t unitOf(char c) { return char16_t(quint8(c)); }

// Collects four sextets into 24 bits and emits three bytes, skipping white space anywhere. Unlike
// a lenient decoder it throws on foreign characters, misplaced padding and an incomplete last
// group. Empty text gives empty bytes.
template <typename Chars>
QByteArray decodeStrict(const Chars& text) {
  QByteArray out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int have = 0;  // sextets in the current quantum
  int pad = 0;
  qsizetype count = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = unitOf(text[i]);
    if (isSpace(c)) continue;
    ++count;
    if (c == '=') {
      // Padding only completes the last quantum: after two or three data sextets.
      if (have + pad < 2) throw FormatError("base64 padding in the wrong place");
      ++pad;
      if (have + pad > 4) throw FormatError("base64 padding in the wrong place");
      continue;
    }
    if (pad) throw FormatError("base64 data after padding");
    const int v = sextet(c);
    if (v < 0) throw FormatError("character outside the base64 alphabet at position " + std::to_string(i));
    acc = (acc << 6) | std::uint32_t(v);
    if (++have == 4) {
      // "TWFu" is 19, 22, 5, 46 and gives 4D 61 6E. The casts to char keep just the low byte of
      // each shift.
      out.append(char(acc >> 16)).append(char(acc >> 8)).append(char(acc));
      acc = 0;
      have = 0;
    }
  }
  if (pad) {
    // Catches a lone "=" after two data characters, as in "TQ=", which the checks inside the loop
    // let through.
    if (have + pad != 4) throw FormatError("base64 padding in the wrong place");
    // Two sextets hold 12 bits, one byte and four spare: "TQ==" gives 1232 >> 4 = 77. Three hold
    // 18 bits, two bytes and two spare.
    if (have == 2) out.append(char(acc >> 4));
    else out.append(char(acc >> 10)).append(char(acc >> 2));
  } else if (have != 0) {
    throw FormatError("base64 text of " + std::to_string(count) + " characters is not a multiple of four");
  }
  return out;
}

}  // namespace

QByteArray base64Decode(QStringView text) { return decodeStrict(text); }
QByteArray base64Decode(QByteArrayView text) { return decodeStrict(text); }

QString base64Encode(QByteArrayView bytes) { return QString::fromLatin1(bytes.toByteArray().toBase64()); }

QString pemEncode(QStringView label, QByteArrayView der) {
  const QString b64 = base64Encode(der);
  QString out;
  // The two armour lines have 32 fixed characters besides the labels; 40 also leaves room for the
  // newline of a short last line.
  out.reserve(b64.size() + b64.size() / 64 + 2 * label.size() + 40);
  out += QStringLiteral("-----BEGIN ") + label.toString() + QStringLiteral("-----\n");
  for (qsizetype i = 0; i < b64.size(); i += 64) {
    out += QStringView(b64).mid(i, 64);
    out += u'\n';
  }
  out += QStringLiteral("-----END ") + label.toString() + QStringLiteral("-----\n");
  return out;
}

// Drops every line starting with five dashes without reading its label, so the caller must know
// what kind of object it holds. Bare base64 without armour decodes as well.
QByteArray pemDecode(QStringView text) {
  QString body;
  for (QStringView line : text.split(u'\n')) {
    if (line.endsWith(u'\r')) line.chop(1);
    if (line.startsWith(u"-----")) continue;
    body += line;
  }
  return base64Decode(QStringView(body));
}

}  // namespace dm::einv
