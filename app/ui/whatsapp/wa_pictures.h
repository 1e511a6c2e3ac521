#pragma once

// The pictures of one conversation: fetched on demand from their signed addresses, decoded on a
// worker, kept while the conversation is open. A picture whose address has expired (or any load
// that fails) is tried once more with a freshly signed address before it shows as broken.
//
//   pictures->request(path);                    // from the delegate, while painting
//   if (pictures->state(path) == WaPictures::State::Ready) draw(pictures->image(path));

#include "dm/reactive/reactive.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>

#include <functional>

namespace dm {

class WaPictures : public QObject {
 public:
  enum class State { Unknown, Loading, Ready, Failed };

  WaPictures(reactive::Container& container, QObject* parent = nullptr);
  State state(const QString& path) const { return entries_.value(path).state; }
  QImage image(const QString& path) const { return entries_.value(path).image; }
  // Starts loading a picture not asked for yet; nothing otherwise.
  void request(const QString& path);
  // Told when a picture is ready or has failed.
  void setOnChanged(std::function<void(const QString& path)> onChanged) { onChanged_ = std::move(onChanged); }

 private:
  struct Entry {
    State state = State::Unknown;
    QImage image;
  };
  QCoro::Task<void> load(QString path);
  void settle(const QString& path, Entry entry);
  reactive::Container& container_;
  QHash<QString, Entry> entries_;
  std::function<void(const QString&)> onChanged_;
};

// Opens a stored file of "wa-media" in the system's default handler; nothing is shown when its
// address cannot be had or the handler does not open it.
QCoro::Task<void> openWaFile(reactive::Container& container, QString path);

}  // namespace dm
