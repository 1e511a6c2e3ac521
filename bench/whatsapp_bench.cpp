// Speed of a conversation's refresh: the answer of 200 messages (newest first) turned into the
// model's rows and every bubble measured, as a conversation does when a chat is opened (a new
// set of rows) and on each 3-second refresh (the same rows, states changed in place). The target
// is under 30 ms for a rebuild.

#include "ui/whatsapp/message_model.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>

#include <vector>

using namespace dm;

namespace {

std::vector<WaMessage> messages(long long firstId) {
  static const char* kinds[] = {"text", "text", "text", "image", "document", "audio", "text", "other"};
  std::vector<WaMessage> out;
  const QDateTime now = QDateTime::currentDateTime();
  for (int i = 0; i < 200; ++i) {
    WaMessage m;
    m.id = firstId + 200 - i;  // newest first
    m.incoming = i % 3 == 0;
    m.kind = QString::fromLatin1(kinds[i % 8]);
    m.body = i % 4 == 0 ? QStringLiteral("مرحبًا، هل طلبي جاهز للاستلام اليوم بعد العصر؟ Order #") + QString::number(i)
                        : QStringLiteral("تم، شكرًا لك");
    if (m.kind != u"text") {
      m.mediaName = QStringLiteral("file-%1.pdf").arg(i);
      m.mediaSize = 1024 * i;
    }
    m.status = i % 2 ? QStringLiteral("read") : QStringLiteral("delivered");
    m.createdAt = now.addSecs(-600LL * i);
    m.senderName = QStringLiteral("محمد العتيبي");
    out.push_back(std::move(m));
  }
  return out;
}

void measureAll(QListView& view, MessageModel& model) {
  BubbleDelegate delegate;
  QStyleOptionViewItem option;
  option.initFrom(view.viewport());
  option.rect = QRect(0, 0, view.viewport()->width(), 0);
  for (int r = 0; r < model.rowCount(); ++r)
    benchmark::DoNotOptimize(delegate.sizeHint(option, model.index(r)));
}

// Another chat opened: 200 new rows and every bubble measured.
void BM_ConversationRebuild(benchmark::State& state) {
  QListView view;
  view.resize(640, 600);
  MessageModel model;
  view.setModel(&model);
  const std::vector<WaMessage> a = messages(0), b = messages(1000);
  bool flip = false;
  for (auto _ : state) {
    model.setMessages((flip = !flip) ? a : b);
    measureAll(view, model);
  }
}
BENCHMARK(BM_ConversationRebuild)->Unit(benchmark::kMillisecond);

// A refresh of the same chat: the states of the 200 rows change in place.
void BM_ConversationRefresh(benchmark::State& state) {
  QListView view;
  view.resize(640, 600);
  MessageModel model;
  view.setModel(&model);
  std::vector<WaMessage> a = messages(0), b = a;
  for (WaMessage& m : b) m.status = QStringLiteral("read");
  model.setMessages(a);
  bool flip = false;
  for (auto _ : state) {
    model.setMessages((flip = !flip) ? b : a);
    measureAll(view, model);
  }
}
BENCHMARK(BM_ConversationRefresh)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
