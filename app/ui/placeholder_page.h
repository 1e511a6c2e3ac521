#pragma once

#include <QWidget>

namespace dm {

// The page of a destination whose screen is not built yet: its name and the "coming soon" text.
class PlaceholderPage : public QWidget {
  Q_OBJECT
public:
  explicit PlaceholderPage(const QString& route, QWidget* parent = nullptr);
  QString route() const { return route_; }

private:
  QString route_;
};

}  // namespace dm
