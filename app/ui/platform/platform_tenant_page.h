#pragma once

// One store as the operators see it ("/platform/tenant/:id"): its owner, staff, branches and
// status, and the health of its e-invoicing link. Read-only; the store comes from the same list
// the stores list shows, so an unknown identifier shows NoAccess.

#include "dm/reactive/consumer.h"
#include "ui/platform/platform_providers.h"
#include "ui/platform/tenant_detail_state.h"

class QVBoxLayout;

namespace dm {

class AsyncBodyBase;
class SectionCard;

// The e-invoicing card of one store.
class ZatcaCard : public QWidget {
public:
  ZatcaCard(const AdminTenant& store, const QDateTime& now, QWidget* parent = nullptr);
  const detail::ZatcaCardView& view() const { return view_; }
  SectionCard* card() const { return card_; }

private:
  detail::ZatcaCardView view_;
  SectionCard* card_;
};

class PlatformTenantPage : public reactive::ConsumerWidget {
public:
  PlatformTenantPage(reactive::Container& container, QString id, QWidget* parent = nullptr);
  const QString& id() const { return id_; }
  AsyncBodyBase* body() const { return body_; }

protected:
  void build(reactive::WidgetRef& ref) override;
  void resizeEvent(QResizeEvent* e) override;

private:
  QWidget* viewFor(const std::vector<AdminTenant>& stores);
  void fitCard();

  ConsoleScope scope_;
  QString id_;
  AsyncBodyBase* body_;
  ZatcaCard* zatca_ = nullptr;
};

}  // namespace dm
