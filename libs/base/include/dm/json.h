#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

namespace dm {

// Ordered everywhere: several formats fix their key order (authority bodies, sale files,
// display frames), and keeping insertion order costs nothing elsewhere.
using Json = nlohmann::ordered_json;

inline QString qstr(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
inline std::string str(const QString& s) { return s.toStdString(); }
inline QByteArray bytes(const Json& j) { return QByteArray::fromStdString(j.dump()); }
inline Json parseJson(const QByteArray& b) { return Json::parse(b.begin(), b.end()); }

}  // namespace dm
