#pragma once

// Opens web, mail, phone and chat links in the system's default handler. Only those kinds
// are opened: a link to a local file, a script or another program's scheme is refused.

#include <QUrl>

#include <functional>

namespace dm {

// The name under which the URL-opening plug-in publishes its service; the application finds it
// with DunmoraServiceLookup(kUrlLauncherService) and casts the pointer to UrlLauncher*.
inline constexpr char kUrlLauncherService[] = "url_launcher";

// http and https with a host and no user name or password in them (the chat links are https),
// mailto and tel with something after the colon.
bool isOpenableUrl(const QUrl& url);

class UrlLauncher {
public:
  virtual ~UrlLauncher() = default;
  // True when the link was handed to the default handler; false when it was refused or the
  // system could not open it.
  virtual bool openUrl(const QUrl& url) = 0;
};

// Through QDesktopServices; tests put a stand-in opener here so that no browser starts.
class DesktopUrlLauncher : public UrlLauncher {
public:
  using Opener = std::function<bool(const QUrl&)>;
  explicit DesktopUrlLauncher(Opener opener = {});
  bool openUrl(const QUrl& url) override;

private:
  Opener opener_;
};

}  // namespace dm
