/*
 * Runs outside programs to their end and moves test files in and out, reporting trouble as gtest
 * failures instead of exceptions. `openssl()` and `python()` both go through `runTool()`, which
 * itself records no failure and leaves the exit code for them to judge. After a failure they
 * return empty bytes and the test carries on, so later checks may fail as a consequence.
 */
#include "crypto_fixture.h"

#include <dm/test/paths.h>

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace dm::einv::test {

ToolResult runTool(const QString& program, const QStringList& args, const QByteArray& input) {
  QProcess p;
  p.start(program, args);
  ToolResult r;
  if (!p.waitForStarted(10000)) {
    r.err = "cannot start " + program.toUtf8();
    return r;
  }
  p.write(input);
  // Ends stdin; a tool that reads to end of file would otherwise keep waiting.
  p.closeWriteChannel();
  p.waitForFinished(60000);
  // A crashed tool has no meaningful exit code, so it is given -1.
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

QByteArray openssl(const QStringList& args, const QByteArray& input) {
  const ToolResult r = runTool(QStringLiteral("openssl"), args, input);
  if (r.exitCode != 0) {
    ADD_FAILURE() << "openssl " << args.join(' ').toStdString() << " failed (" << r.exitCode
                  << "): " << r.err.toStdString();
    return {};
  }
  return r.out;
}

QByteArray python(const QString& script, const QByteArray& input) {
  const ToolResult r = runTool(dm::test::debianPython(), {QStringLiteral("-c"), script}, input);
  if (r.exitCode != 0) {
    ADD_FAILURE() << "python3 failed (" << r.exitCode << "): " << r.err.toStdString();
    return {};
  }
  return r.out;
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << "cannot read " << path.toStdString();
    return {};
  }
  return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  // A short write counts as a failure too.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
    ADD_FAILURE() << "cannot write " << path.toStdString();
}

QString authoritySdk() { return dm::test::authoritySample(); }

// EXPECT rather than ASSERT, since ASSERT's return statement is not allowed in a constructor.
Scratch::Scratch() { EXPECT_TRUE(dir_.isValid()); }

QString Scratch::write(const QString& name, const QByteArray& bytes) const {
  const QString p = path(name);
  writeFile(p, bytes);
  return p;
}

}  // namespace dm::einv::test
