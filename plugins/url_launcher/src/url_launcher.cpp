#include "dm/url_launcher.h"

#include <QDesktopServices>

namespace dm {

bool isOpenableUrl(const QUrl& url) {
  if (!url.isValid() || url.isRelative()) return false;
  // QUrl keeps schemes in lower case, so "HTTPS:" compares equal here.
  const QString scheme = url.scheme();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    // "https://bank.example@other.example" shows one site and opens another: refused.
    return !url.host().isEmpty() && url.userInfo().isEmpty();
  }
  if (scheme == QLatin1String("mailto") || scheme == QLatin1String("tel")) {
    return !url.path().trimmed().isEmpty() && url.host().isEmpty();
  }
  return false;
}

DesktopUrlLauncher::DesktopUrlLauncher(Opener opener)
    : opener_(opener ? std::move(opener) : Opener([](const QUrl& url) { return QDesktopServices::openUrl(url); })) {}

bool DesktopUrlLauncher::openUrl(const QUrl& url) {
  if (!isOpenableUrl(url)) return false;
  return opener_(url);
}

}  // namespace dm
