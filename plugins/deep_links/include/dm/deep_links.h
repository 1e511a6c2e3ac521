#pragma once

// Links that open the application ("dunmora://...") and the rule of one store application per
// user. The link the process was started with is kept. A later start of the program hands its
// arguments to the instance already running and exits: the running one is told by activated,
// and a link among the arguments also comes by linkReceived. Only the link text is handed on:
// what a link may do is decided by whoever listens.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

// Exported by the library's DLL and imported by everyone else. On Windows a signal's address
// taken outside the DLL is otherwise a stub of the caller's own, which the class does not know
// as its signal: connect() fails, and a link handed over by a later start never reaches the
// application.
#if defined(DM_DEEP_LINKS_LIBRARY)
#  define DM_DEEP_LINKS_API Q_DECL_EXPORT
#else
#  define DM_DEEP_LINKS_API Q_DECL_IMPORT
#endif

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace dm {

class TimerHandle;

// The name under which the deep-links plug-in publishes its service; the application finds it
// with DunmoraServiceLookup(kDeepLinksService) and casts the pointer to DeepLinks*.
inline constexpr char kDeepLinksService[] = "deep_links";
// The application's own URL scheme.
inline constexpr char kAppLinkScheme[] = "dunmora";
// Longer texts are not links of ours; the cap also bounds what a peer can make us buffer.
inline constexpr int kMaxAppLinkLength = 4096;

// Whether `text` is a well-formed link of the application's scheme (no control characters,
// within the length cap).
DM_DEEP_LINKS_API bool isAppLink(const QString& text);
// The first argument that is a link of the application's scheme (the program's own name,
// switches and anything else are skipped).
DM_DEEP_LINKS_API std::optional<QString> appLinkFromArgs(const QStringList& args);

class DM_DEEP_LINKS_API DeepLinks : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  ~DeepLinks() override = default;

  // The link in the arguments the process was started with, if any.
  virtual std::optional<QString> initialLink() const = 0;
  // A later start of the program: hands `args` (those it was started with, links or not) to
  // the instance already running and gives true when that instance took them (the caller then
  // exits). False when no instance answers.
  virtual bool forwardToRunningInstance(const QStringList& args) = 0;

signals:
  // A link that arrived after start-up, already checked with isAppLink. Links that arrive
  // before anything listens are kept and delivered to the first listener.
  void linkReceived(const QString& link);
  // The program was started again and handed over these arguments: the running instance shows
  // itself. Not kept for later listeners: a window that is not up yet needs no raising.
  void activated(const QStringList& args);
};

// The desktop form: a local socket (a named pipe on Windows) named per user. The first instance
// listens on it; a later one connects, writes its arguments as one line (each percent-encoded,
// separated by blanks) and waits for the answer "1" (taken) or "0" (refused).
class DM_DEEP_LINKS_API LocalDeepLinks : public DeepLinks {
  Q_OBJECT
public:
  // `serverName` empty: the per-user name of the installed program (defaultServerName()).
  explicit LocalDeepLinks(QStringList startArgs, QString serverName = {}, QObject* parent = nullptr);
  ~LocalDeepLinks() override;

  std::optional<QString> initialLink() const override { return initialLink_; }
  bool forwardToRunningInstance(const QStringList& args) override;

  // Starts receiving links from later starts. A name left behind by an instance that died is
  // taken over; a name that a live instance holds is not (false).
  bool listen();
  bool listening() const;
  const QString& serverName() const { return serverName_; }

  // How long a connected peer may take to send its line before it is dropped (on the default
  // clock), and how long forwarding waits to connect and for the answer (real time: it runs
  // before the program has an event loop).
  static constexpr std::chrono::milliseconds kPeerTimeout{2000};
  static constexpr std::chrono::milliseconds kForwardTimeout{2000};

  static QString defaultServerName();
  // At most this many links wait for a listener; older ones give way to newer ones.
  static constexpr int kMaxPendingLinks = 8;
  // A start hands over at most this many arguments in a line of at most this many bytes.
  static constexpr int kMaxHandedArgs = 64;
  static constexpr qint64 kMaxLineBytes = 64 * 1024;

protected:
  void connectNotify(const QMetaMethod& signal) override;

private:
  void deliver(const QString& link);

  void onNewConnection();
  void readFrom(QLocalSocket* socket);

  struct Peer {
    QPointer<QLocalSocket> socket;
    std::unique_ptr<TimerHandle> deadline;
  };

  std::optional<QString> initialLink_;
  QString serverName_;
  QLocalServer* server_ = nullptr;
  std::vector<std::unique_ptr<Peer>> peers_;
  QStringList pending_;
};

// One store application per user: two of them would write over each other's preferences.
// The first start holds a lock file beside the link socket for the life of the process; a later
// start hands its arguments to that instance and ends.
//
// How long a later start keeps trying while the holder of the lock may still be starting: kept
// outside the class, since a constant of an exported class that only its callers use would be
// imported from a DLL that never made it.
inline constexpr std::chrono::milliseconds kInstanceStartPatience{15000};

class DM_DEEP_LINKS_API SingleInstance {
public:
  enum class Role {
    First,       // this start runs the program (the lock is held until this object goes)
    HandedOver,  // the running instance took the arguments: exit
    NoAnswer,    // an instance holds the lock but took nothing within the patience: exit
  };

  // `serverName` empty: LocalDeepLinks::defaultServerName().
  explicit SingleInstance(QString serverName = {});
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock, or hands `args` to its holder, trying again while the holder may still be
  // starting (it listens only once its window is being made). Blocking: it runs before the
  // program has an event loop.
  Role claim(const QStringList& args, std::chrono::milliseconds patience = kInstanceStartPatience);

  const QString& lockPath() const { return lockPath_; }

private:
  QString serverName_;
  QString lockPath_;
  std::unique_ptr<QLockFile> lock_;
};

}  // namespace dm
