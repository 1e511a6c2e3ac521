#pragma once

// A CUPS scheduler of the test's own: its own folder, configuration and socket (CUPS_SERVER
// points the process at it), with a "Generic PDF Printer" queue "pdf" that writes each job to
// out/job.pdf and a stopped queue "paused". File devices are allowed for the scheduler; jobs run
// as "lp" when the tests run as root.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace dm::test {

class CupsServer {
public:
  static constexpr char kPpd[] = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";

  CupsServer() {
    if (!QFileInfo::exists(QStringLiteral("/usr/sbin/cupsd")) || !QFileInfo::exists(QLatin1String(kPpd)))
      throw std::runtime_error("cupsd and cups-filters are needed (scripts/setup installs them)");
    // The scheduler's jobs run as another user: the folders must let them through.
    QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                           QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                           QFileDevice::ExeOther);
    for (const char* d : {"root", "spool", "tmp", "cache", "state", "out", "log"}) QDir(dir_.path()).mkpath(QLatin1String(d));
    for (const char* d : {"out", "tmp"}) QFile::setPermissions(path(QLatin1String(d)), QFileDevice::Permissions(0x7777));
    const bool root = ::geteuid() == 0;
    const QString user = root ? QStringLiteral("lp") : qEnvironmentVariable("USER");
    write(QStringLiteral("cupsd.conf"),
          QStringLiteral("Listen %1\nLogLevel warn\nBrowsing Off\nWebInterface No\nDefaultAuthType None\n"
                         "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                         "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
              .arg(socket()));
    QString files = QStringLiteral("ServerRoot %1\nRequestRoot %2\nTempDir %3\nCacheDir %4\nStateDir %5\n"
                                   "ErrorLog %6\nAccessLog %7\nPageLog %8\nFileDevice Yes\n")
                        .arg(path("root"), path("spool"), path("tmp"), path("cache"), path("state"),
                             path("log/error_log"), path("log/access_log"), path("log/page_log"));
    if (root) files += QStringLiteral("User %1\nGroup lp\n").arg(user);
    write(QStringLiteral("cups-files.conf"), files);
    ::setenv("CUPS_SERVER", socket().toLocal8Bit().constData(), 1);
    // Its output goes to its log; it holds no pipe of ours open and ends with this process even
    // when a test dies.
    daemon_.setStandardOutputFile(QProcess::nullDevice());
    daemon_.setStandardErrorFile(QProcess::nullDevice());
    daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    daemon_.start(QStringLiteral("/usr/sbin/cupsd"),
                  {QStringLiteral("-f"), QStringLiteral("-c"), path("cupsd.conf"), QStringLiteral("-s"), path("cups-files.conf")});
    if (!daemon_.waitForStarted(5000)) throw std::runtime_error("cupsd did not start");
    QElapsedTimer t;
    t.start();
    while (tool(QStringLiteral("lpstat"), {QStringLiteral("-r")}) != 0) {
      if (t.elapsed() > 10000 || daemon_.state() == QProcess::NotRunning)
        throw std::runtime_error("cupsd did not come up: " + log().toStdString());
      QThread::msleep(50);
    }
    addQueue(QStringLiteral("pdf"), QStringLiteral("file://") + path("out/job.pdf"), QStringLiteral("Generic PDF Printer"));
    addQueue(QStringLiteral("paused"), QStringLiteral("file:///dev/null"), QStringLiteral("Paused printer"));
    for (int attempt = 0; attempt < 20 && tool(QStringLiteral("/usr/sbin/cupsdisable"), {QStringLiteral("paused")}) != 0; ++attempt)
      QThread::msleep(100);
  }
  ~CupsServer() {
    daemon_.terminate();
    if (!daemon_.waitForFinished(5000)) daemon_.kill(), daemon_.waitForFinished(2000);
  }

  QString socket() const { return path("cups.sock"); }
  QString path(const QString& rel) const { return dir_.filePath(rel); }
  QString path(const char* rel) const { return dir_.filePath(QLatin1String(rel)); }
  QString jobFile() const { return path("out/job.pdf"); }
  QString log() const {
    QFile f(path("log/error_log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

  // Waits until every job has left the queue; false after `ms`.
  bool idle(int ms = 20000) const {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
      QProcess p;
      p.start(QStringLiteral("lpstat"), {QStringLiteral("-o")});
      p.waitForFinished(5000);
      if (p.readAllStandardOutput().trimmed().isEmpty()) return true;
      QThread::msleep(100);
    }
    return false;
  }
  static int tool(const QString& program, const QStringList& args, QString* output = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(15000)) return -1;
    if (output) *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }

private:
  void write(const QString& name, const QString& text) const {
    QFile f(path(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0) throw std::runtime_error("cannot write " + name.toStdString());
  }
  void addQueue(const QString& name, const QString& uri, const QString& info) {
    QString said;
    // A scheduler just up may still drop the odd connection: a few tries.
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (tool(QStringLiteral("/usr/sbin/lpadmin"), {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"), uri,
                                                     QStringLiteral("-P"), QLatin1String(kPpd), QStringLiteral("-D"), info},
               &said) == 0)
        return;
      QThread::msleep(100);
    }
    throw std::runtime_error("lpadmin could not add " + name.toStdString() + ": " + said.toStdString() + log().toStdString());
  }

  QTemporaryDir dir_;
  QProcess daemon_;
};

}  // namespace dm::test
