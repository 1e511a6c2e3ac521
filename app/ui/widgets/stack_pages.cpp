/*
 * Switches a stack's current page while giving each other page an Ignored vertical policy, and
 * keeps the policy it replaced in a property on that page, to restore when the page is shown
 * again.
 */
#include "ui/widgets/stack_pages.h"

#include <QStackedLayout>
#include <QWidget>

namespace dm {
namespace {
const char kOwnPolicy[] = "dmOwnVerticalPolicy";
}

void showPage(QStackedLayout* stack, QWidget* page) {
  for (int i = 0; i < stack->count(); ++i) {
    QWidget* w = stack->widget(i);
    QSizePolicy policy = w->sizePolicy();
    if (w == page) {
      // Back to the page's own policy, kept while it was out of sight.
      const QVariant own = w->property(kOwnPolicy);
      if (own.isValid()) policy.setVerticalPolicy(QSizePolicy::Policy(own.toInt()));
    } else if (policy.verticalPolicy() != QSizePolicy::Ignored) {
      // Written only on the way to Ignored, so hiding a page twice cannot overwrite the kept
      // policy with Ignored itself.
      w->setProperty(kOwnPolicy, int(policy.verticalPolicy()));
      policy.setVerticalPolicy(QSizePolicy::Ignored);
    }
    if (policy != w->sizePolicy()) w->setSizePolicy(policy);
  }
  stack->setCurrentWidget(page);
}

}  // namespace dm
