#include "ui/shell/splash_page.h"

#include "core/failure.h"
#include "core/l10n.h"
#include "state/providers.h"
#include "ui/widgets/brand_mark.h"
#include "ui/widgets/common.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace dm {
namespace r = reactive;

SplashPage::SplashPage(r::Container& container, QWidget* parent) : ConsumerWidget(container, parent) {
  setObjectName(QStringLiteral("SplashPage"));
  setProperty("role", "page");
  setAttribute(Qt::WA_StyledBackground);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(24, 24, 24, 24);
  col->setSpacing(0);
  col->addStretch(1);
  col->addWidget(new BrandMark(64), 0, Qt::AlignHCenter);
  col->addSpacing(22);
  spinner_ = new Spinner(28);
  spinner_->setObjectName(QStringLiteral("spinner"));
  col->addWidget(spinner_, 0, Qt::AlignHCenter);
  // A wrapped text placed with an alignment gets a one-line height; centred by stretches on
  // both sides instead, it is as tall as its lines, up to 420 pixels wide.
  auto* errorRow = new QHBoxLayout;
  errorRow->setContentsMargins(0, 0, 0, 0);
  error_ = makeLabel(QString(), "secondary");
  error_->setObjectName(QStringLiteral("error"));
  error_->setAlignment(Qt::AlignCenter);
  error_->setWordWrap(true);
  error_->setMaximumWidth(420);
  error_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  errorRow->addStretch(1);
  errorRow->addWidget(error_, 100);
  errorRow->addStretch(1);
  col->addLayout(errorRow);
  col->addSpacing(14);
  retry_ = makeButton(QString(), "outlined", Icon::Refresh);
  retry_->setObjectName(QStringLiteral("retry"));
  col->addWidget(retry_, 0, Qt::AlignHCenter);
  col->addStretch(1);
  connect(retry_, &QPushButton::clicked, this, [this] { ref().invalidate(sessionProvider); });
}

bool SplashPage::failed() const { return !error_->isHidden(); }

void SplashPage::build(r::WidgetRef& ref) {
  const L10n tr = L10n::forLanguage(ref.watch(localeProvider));
  const r::AsyncValue<AppSession> session = ref.watch(sessionProvider);
  // A failed first build has an error and no value; a reload in progress shows the spinner.
  const bool failed = session.hasError() && !session.isLoading();
  spinner_->setVisible(!failed);
  error_->setVisible(failed);
  retry_->setVisible(failed);
  if (failed) {
    error_->setText(friendlyError(tr, session.error()));
    retry_->setText(tr.t(QStringLiteral("retry")));
  }
}

}  // namespace dm
