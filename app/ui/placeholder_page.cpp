/*
 * Shows a centred heading and a wrapped line below it, held in the middle by stretches above and
 * below.
 */
#include "ui/placeholder_page.h"

#include "core/l10n.h"

#include <QLabel>
#include <QVBoxLayout>

namespace dm {

PlaceholderPage::PlaceholderPage(const QString& route, QWidget* parent) : QWidget(parent), route_(route) {
  setObjectName(QStringLiteral("PlaceholderPage"));
  setProperty("route", route);
  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  auto* title = new QLabel(this);
  title->setObjectName(QStringLiteral("heading"));
  title->setAlignment(Qt::AlignCenter);
  auto* sub = new QLabel(this);
  sub->setAlignment(Qt::AlignCenter);
  sub->setWordWrap(true);
  layout->addWidget(title);
  layout->addWidget(sub);
  layout->addStretch();
  auto retranslate = [title, sub] {
    title->setText(t(QStringLiteral("coming_soon")));
    sub->setText(t(QStringLiteral("coming_soon_sub")));
  };
  // Called directly for the first texts, then on each language change. With the page as context
  // the connection ends with it, so the captured labels are not used afterwards.
  retranslate();
  connect(&Language::instance(), &Language::changed, this, retranslate);
}

}  // namespace dm
