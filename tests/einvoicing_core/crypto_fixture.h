#pragma once

// Helpers for checking our DER, keys, certificates and requests against independent tools
// (the openssl command line and Debian's python3 with python3-ecdsa).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace dm::einv::test {

struct ToolResult {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

// Runs a program to its end (stdin from `input`); never throws.
ToolResult runTool(const QString& program, const QStringList& args, const QByteArray& input = {});
// openssl with the given arguments; fails the current test (and returns empty) on a non-zero exit.
QByteArray openssl(const QStringList& args, const QByteArray& input = {});
// Debian's python3 (the one with python3-ecdsa) running `script` with `input` on stdin.
QByteArray python(const QString& script, const QByteArray& input = {});

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);

// The authority's reference data folder.
QString authoritySdk();

// A scratch folder for one test.
class Scratch {
 public:
  Scratch();
  QString path(const QString& name) const { return dir_.filePath(name); }
  QString write(const QString& name, const QByteArray& bytes) const;

 private:
  QTemporaryDir dir_;
};

}  // namespace dm::einv::test
