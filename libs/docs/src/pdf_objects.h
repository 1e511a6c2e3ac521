#pragma once

// The objects of a PDF as our writer lays it out: "N 0 obj ... endobj" one after the other, one
// cross-reference table with one section from object 0, and a trailer. Objects can be read and
// replaced; writing the file again moves every later offset and the table with them.
//
//   auto objects = PdfObjects::read(pdf);          // none for a file laid out another way
//   objects->setBody(7, "<< /Type /Font ... >>\n");
//   QByteArray out = objects->write();

#include <QByteArray>

#include <map>
#include <optional>
#include <vector>

namespace dm::docs {

class PdfObjects {
public:
  // None, with a warning that names the reason, when the file is not laid out as described.
  static std::optional<PdfObjects> read(const QByteArray& pdf);

  // The objects in use, by number.
  std::vector<int> numbers() const;
  bool has(int object) const { return objects_.count(object) > 0; }
  // What stands between "N 0 obj\n" and "endobj" (a dictionary, a value, or a dictionary with its
  // stream); empty for an object not in use.
  QByteArray body(int object) const;
  void setBody(int object, const QByteArray& body);
  // The trailer dictionary's text, from "trailer" to "startxref".
  const QByteArray& trailer() const { return trailer_; }

  // The value of an indirect reference "/Key N 0 R" in a dictionary text, or -1.
  static int reference(const QByteArray& dictionary, const char* key);

  QByteArray write() const;

private:
  QByteArray head_;  // everything before the first object
  std::map<int, QByteArray> objects_;
  std::vector<int> order_;  // file order
  int entries_ = 0;
  QByteArray trailer_;
};

}  // namespace dm::docs
