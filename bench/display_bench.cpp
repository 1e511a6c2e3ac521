// Speed of the customer display's path for a long sale: a 200-line cart turned into its frame,
// written as the link's frame message, read back as the display reads it, and drawn at
// 1920 x 1080. The whole path must fit in one 16 ms frame, so that the display keeps up with
// the till's scanner.

#include "core/theme.h"
#include "display/customer_display.h"
#include "display/customer_display_view.h"
#include "display/cart_display.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <memory>

using namespace dm;

namespace {

std::unique_ptr<Cart> longCart() {
  auto cart = std::make_unique<Cart>();
  for (int i = 0; i < 200; ++i) {
    Product p;
    p.id = QStringLiteral("p-%1").arg(i);
    p.name = QStringLiteral("عباية كريب سوداء مطرزة رقم %1").arg(i);
    p.price = 120 + i % 50;
    p.vatRate = 15;
    p.quantity = 1000;
    cart->add(p, 1 + i % 3);
    if (i % 7 == 0) cart->setPrice(i, p.price - 10);
  }
  return cart;
}

DisplaySettings settings() {
  DisplaySettings s;
  s.showCashier = true;
  s.footer = QStringLiteral("الاستبدال خلال 7 أيام مع الإيصال");
  return s;
}

DisplayFrame build(const Cart& cart) {
  return cartFrame(
      cart, QStringLiteral("سارة"), std::nullopt, false, [](const Product&) { return std::nullopt; }, settings(),
      QStringLiteral("أسواق النخلة"));
}

QByteArray encode(const DisplayFrame& f) { return lineOf(CustomerDisplay::frameMessage(f)); }

DisplayFrame decode(const QByteArray& line) {
  const Json message = parseJson(line.left(line.size() - 1));
  return DisplayFrame::fromJson(message["frame"]);
}

void BM_BuildFrame(benchmark::State& state) {
  const auto cart = longCart();
  for (auto _ : state) benchmark::DoNotOptimize(build(*cart));
}
BENCHMARK(BM_BuildFrame)->Unit(benchmark::kMillisecond);

void BM_EncodeAndDecode(benchmark::State& state) {
  const DisplayFrame f = build(*longCart());
  for (auto _ : state) benchmark::DoNotOptimize(decode(encode(f)));
}
BENCHMARK(BM_EncodeAndDecode)->Unit(benchmark::kMillisecond);

// Built, sent, read and drawn: what one scan costs until the customer sees it.
void BM_FrameToScreen(benchmark::State& state) {
  const auto cart = longCart();
  CustomerDisplayView view;
  view.resize(1920, 1080);
  QImage screen(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  int i = 0;
  for (auto _ : state) {
    DisplayFrame f = build(*cart);
    f.subtotal += ++i % 2;  // every frame differs, as scans do
    view.setFrame(decode(encode(f)));
    QPainter p(&screen);
    view.render(p, QRectF(0, 0, 1920, 1080));
  }
}
BENCHMARK(BM_FrameToScreen)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  loadAppFonts(QStringLiteral(DUNMORA_FONTS_DIR));
  buildTheme();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
