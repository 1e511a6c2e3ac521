/*
 * Shows the brand row and lets the user switch language. A click only writes the other code to
 * localeProvider; the row's two texts follow when Language reports a change, through a LiveTexts
 * that the row owns.
 */
#include "ui/auth/auth_header.h"

#include "core/l10n.h"
#include "state/providers.h"
#include "ui/auth/auth_form.h"
#include "ui/widgets/brand_mark.h"
#include "ui/widgets/common.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace dm {

QString otherLanguage(const QString& code) {
  return code == QLatin1String("ar") ? QStringLiteral("en") : QStringLiteral("ar");
}

AuthHeader::AuthHeader(reactive::Container& container, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("AuthHeader"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  row->addWidget(new BrandMark(44, this));
  auto* name = makeLabel(QString(), "titleLarge", this);
  name->setObjectName(QStringLiteral("auth_app_name"));
  row->addWidget(name);
  row->addStretch(1);
  language_ = makeButton(QString(), "text", Icon::Language, this);
  language_->setObjectName(QStringLiteral("auth_language"));
  language_->setCursor(Qt::PointingHandCursor);
  row->addWidget(language_);

  auto* texts = new LiveTexts(this);
  texts->text(name, QStringLiteral("app_name"));
  texts->text(language_, QStringLiteral("language"));

  // The click handler keeps a bare pointer to the container, which therefore has to outlive this
  // widget. The current language is read at each click, so repeated clicks go back and forth.
  reactive::Container* c = &container;
  connect(language_, &QPushButton::clicked, this, [c] {
    auto& locale = c->read(localeProvider.notifier());
    locale.setState(otherLanguage(locale.state()));
  });
}

}  // namespace dm
