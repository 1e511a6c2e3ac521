#pragma once

// The operators' home ("/platform"): every store with counter tiles, search, quick filter and
// sort, the server status and platform usage cards, and the ways to the admin log, the
// announcements, each store's detail and, for an operator without a store, store creation.

#include "dm/reactive/consumer.h"
#include "ui/platform/platform_providers.h"

#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace dm {

class AsyncBodyBase;
class PageHeader;
class Pill;
class ServerCard;
class TenantListArea;
class StoreTiles;
class UsageCard;

class PlatformTenantsPage : public reactive::ConsumerWidget {
public:
  explicit PlatformTenantsPage(reactive::Container& container, QWidget* parent = nullptr);

  StoreTiles* summary() const { return summary_; }
  TenantListArea* listArea() const { return list_; }
  ServerCard* serverCard() const { return server_; }
  UsageCard* usageCard() const { return usage_; }
  QLineEdit* searchField() const { return search_; }
  QComboBox* sortBox() const { return sort_; }
  AsyncBodyBase* body() const;

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  void retranslate();
  void go(const QString& location);

  ConsoleScope scope_;
  PageHeader* header_;
  Pill* count_;
  QPushButton* activity_;
  QPushButton* announcements_;
  QPushButton* create_;
  StoreTiles* summary_;
  ServerCard* server_;
  UsageCard* usage_;
  QLineEdit* search_;
  QComboBox* sort_;
  TenantListArea* list_;
  QWidget* bodyHolder_;
  std::shared_ptr<const TenantIndex> index_;
};

}  // namespace dm
