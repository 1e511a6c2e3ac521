#pragma once

// The operators' own audit trail ("/platform/activity"): what the platform's operators changed,
// newest first, 100 entries a page, each led by the store it concerned or by "Platform".
// Nothing is kept: leaving the screen forgets the list.

#include "data/api.h"
#include "dm/reactive/consumer.h"
#include "ui/platform/platform_providers.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace dm {

class PageHeader;
class Spinner;

struct ActivityRow {
  AuditEvent event;
  std::optional<QString> tenantName;
  // The entry's "created_at" as the server wrote it: the next page starts strictly before it,
  // at the server's own precision (a date-time here keeps only milliseconds, and a page cut at
  // the millisecond would skip entries written within it).
  QString createdText;
};

inline constexpr int kActivityPage = 100;

namespace detail {
// One page of "admin_activity", older than `before` (the last entry's own text) when given.
QCoro::Task<Json> adminActivityPage(Api api, std::optional<QString> before);
// Appends the rows of an answer in order; the first one the entry reader rejects throws, the
// rows before it staying appended. Gives how many rows the answer held.
int appendActivity(const Json& answer, std::vector<ActivityRow>& rows);
}  // namespace detail

class PlatformActivityPage : public reactive::ConsumerWidget {
public:
  explicit PlatformActivityPage(reactive::Container& container, QWidget* parent = nullptr);

  // Loads the next page, or the first one when `reset`; does nothing while a load runs.
  QCoro::Task<void> load(bool reset = false);

  const std::vector<ActivityRow>& rows() const { return rows_; }
  bool loading() const { return loading_; }
  bool ended() const { return ended_; }
  std::exception_ptr error() const { return error_; }
  QPushButton* moreButton() const { return more_; }
  QToolButton* refreshButton() const { return refresh_; }

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  void render();
  void start(bool reset);
  void retranslate();
  void dropTiles();

  ConsoleScope scope_;
  std::vector<ActivityRow> rows_;
  bool loading_ = false;
  bool ended_ = false;
  std::exception_ptr error_;
  QMap<QString, PermissionInfo> permissions_;

  QWidget* notice_ = nullptr;
  QWidget* card_;
  QVBoxLayout* cardColumn_;
  int tiles_ = 0;
  QWidget* none_;
  Spinner* spinner_;
  QPushButton* more_;
  QToolButton* refresh_;
  QToolButton* back_;
  PageHeader* header_;
  QVBoxLayout* bodyColumn_;
};

}  // namespace dm
