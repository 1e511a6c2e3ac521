#pragma once

// The server status card and the platform usage card of the stores list. Both draw on one
// reading (platformUsageProvider) and show nothing at all while it loads or when it failed;
// every build works the ages and staleness out from the current time.

#include "dm/reactive/consumer.h"
#include "ui/platform/server_status.h"

class QLabel;
class QVBoxLayout;

namespace dm {

class SectionCard;

// A notice of the console: a glyph and a wrapping line, both in `color`, on `background`.
class GlyphNotice : public QFrame {
public:
  GlyphNotice(const QString& text, Icon glyph, const Ink& color, const Ink& background, QWidget* parent = nullptr);
  QString text() const;

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  QLabel* label_;
  Ink background_;
};

class ServerCard : public reactive::ConsumerWidget {
public:
  explicit ServerCard(reactive::Container& container, QWidget* parent = nullptr);
  // What the last build showed (tests read it instead of the painted card).
  const detail::ServerView& view() const { return view_; }
  SectionCard* card() const { return card_; }

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  QVBoxLayout* column_;
  SectionCard* card_ = nullptr;
  detail::ServerView view_;
};

class UsageCard : public reactive::ConsumerWidget {
public:
  explicit UsageCard(reactive::Container& container, QWidget* parent = nullptr);
  const std::vector<detail::UsageBox>& boxes() const { return boxes_; }
  SectionCard* card() const { return card_; }

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  QVBoxLayout* column_;
  SectionCard* card_ = nullptr;
  std::vector<detail::UsageBox> boxes_;
};

}  // namespace dm
