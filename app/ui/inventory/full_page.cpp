/*
 * Lays a page over a window and lets a coroutine wait for its end. openFullPage places and shows
 * the page, then awaits FullPageClosed, which resumes on the page's closed signal or on its
 * destruction. The back button and Escape both go through leave(), which asks the guard, if one is
 * set, before finish(false). finished_ makes the first ending the one that counts.
 */
#include "ui/inventory/full_page.h"

#include "core/l10n.h"
#include "core/theme.h"
#include "ui/widgets/common.h"
#include "ui/widgets/icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace dm {

FullPage::FullPage(const QString& title, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("fullPage"));
  // A QWidget subclass paints its style sheet background only with this attribute.
  setAttribute(Qt::WA_StyledBackground);
  setRole(this, "page");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* barBox = new QWidget;
  barBox->setObjectName(QStringLiteral("pageBar"));
  barBox->setAttribute(Qt::WA_StyledBackground);
  barBox->setStyleSheet(QStringLiteral("#pageBar { background: %1; border-bottom: 1px solid %2; }")
                            .arg(cssColor(QColor::fromRgba(ink::surface)), cssColor(QColor::fromRgba(ink::line))));
  bar_ = new QHBoxLayout(barBox);
  bar_->setContentsMargins(10, 8, 14, 8);
  bar_->setSpacing(8);
  back_ = new QToolButton;
  back_->setObjectName(QStringLiteral("back"));
  back_->setIcon(makeIcon(Icon::ArrowBack));
  back_->setIconSize(QSize(22, 22));
  back_->setToolTip(t(QStringLiteral("back")));
  title_ = makeLabel(title, "title");
  title_->setObjectName(QStringLiteral("pageTitle"));
  title_->setFont(headingFont(19, 700));
  bar_->addWidget(back_);
  bar_->addWidget(title_, 1);
  col->addWidget(barBox);
  auto* content = new QWidget;
  body_ = new QVBoxLayout(content);
  body_->setContentsMargins(0, 0, 0, 0);
  body_->setSpacing(0);
  col->addWidget(content, 1);
  connect(back_, &QToolButton::clicked, this, [this] { leave(); });
}

void FullPage::setTitle(const QString& title) { title_->setText(title); }
QString FullPage::title() const { return title_->text(); }
void FullPage::addBarWidget(QWidget* w) { bar_->addWidget(w); }

void FullPage::finish(bool done) {
  if (finished_) return;
  finished_ = true;
  hide();
  // A waiting coroutine may run on inside this emit, so the page must still exist here; deletion
  // is left to the event loop.
  emit closed(done);
  deleteLater();
}

QCoro::Task<void> FullPage::leave() {
  if (finished_ || leaving_) co_return;
  QPointer<FullPage> self(this);
  if (guard_) {
    // Until the guard has answered, further presses of back or Escape end at the check above.
    leaving_ = true;
    // The copy in this frame keeps the guard's captures alive during the wait, even if the page
    // goes away.
    auto guard = guard_;
    auto asked = guard();
    const bool go = co_await std::move(asked);
    if (!self) co_return;
    leaving_ = false;
    if (!go) co_return;
  }
  finish(false);
}

bool FullPage::eventFilter(QObject* watched, QEvent* event) {
  // No layout of the window manages the page, so it follows the size itself. The event still goes
  // on to the window.
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}

void FullPage::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    leave();
    return;
  }
  QWidget::keyPressEvent(e);
}

void FullPageClosed::await_suspend(std::coroutine_handle<> awaiting) {
  auto resume = [this, awaiting](std::optional<bool> result) {
    // Both connections must go before resuming: after finish() the page is also destroyed, and a
    // second signal would resume a coroutine that has already moved on.
    QObject::disconnect(closed_);
    QObject::disconnect(destroyed_);
    result_ = result;
    awaiting.resume();
  };
  closed_ = QObject::connect(page_, &FullPage::closed, [resume](bool done) {
    resume(done ? std::optional<bool>(true) : std::nullopt);
  });
  destroyed_ = QObject::connect(page_, &QObject::destroyed, [resume] { resume(std::nullopt); });
}

QCoro::Task<std::optional<bool>> openFullPage(QWidget* from, FullPage* page) {
  QWidget* window = from ? from->window() : nullptr;
  if (window) {
    // setParent hides a widget, so show() has to come after it. Without a window the page opens as
    // one of its own.
    page->setParent(window);
    page->setLayoutDirection(window->layoutDirection());
    page->setGeometry(window->rect());
    window->installEventFilter(page);
  }
  page->show();
  page->raise();
  // The page takes the keys (Escape leaves it) unless one of its fields took the focus as it
  // showed: a count's scan field must hold it from the first scan on.
  QWidget* focused = page->window()->focusWidget();
  if (!focused || !page->isAncestorOf(focused)) page->setFocus();
  FullPageClosed closed(page);
  const std::optional<bool> result = co_await closed;
  co_return result;
}

}  // namespace dm
