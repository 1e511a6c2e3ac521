/*
 * Shows a store's categories in a dialog and lets the user add, rename or delete one. The list
 * widget watches the categories provider and rebuilds its rows from the value it gets. Each change
 * follows the same path: ask the user, run the API call through runAction(), then invalidate the
 * provider if it succeeded. The questions and calls are coroutines that can outlast the widget, so
 * each one checks a QPointer after waiting before it touches the list again.
 */
#include "ui/products/categories_dialog.h"

#include "core/l10n.h"
#include "data/management_api.h"
#include "data/sales_api.h"
#include "dm/reactive/consumer.h"
#include "state/providers.h"
#include "ui/products/catalogue_form.h"
#include "ui/widgets/icons.h"
#include "ui/sales/sales_widgets.h"
#include "ui/staff/ask_text.h"
#include "ui/widgets/async_body.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/snack.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace dm {
namespace r = reactive;
namespace {

class CategoryList : public r::ConsumerWidget {
public:
  CategoryList(r::Container& c, StoreContext store, QWidget* parent)
      : ConsumerWidget(c, parent), store_(std::move(store)) {
    setObjectName(QStringLiteral("categoryList"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    // Only the way to draw a loaded list is given here; build() supplies the value.
    body_ = new AsyncBody<std::vector<Category>>([this](const std::vector<Category>& list) { return rows(list); });
    col->addWidget(body_);
  }

  QCoro::Task<void> add() {
    const QPointer<CategoryList> self(this);
    auto asking = askText(this, t(QStringLiteral("cat_name")), t(QStringLiteral("new_category")));
    const std::optional<QString> name = co_await std::move(asking);
    // No name means the question was cancelled; an empty pointer means the list went away while it
    // was open. Neither may go on to container() or store_.
    if (!name || !self) co_return;
    const ManagementApi m(container().read(apiProvider));
    const QString tenant = store_.tenantId, text = *name;
    // The action captures copies and not the widget, so the save does not need the list to stay
    // alive.
    std::function<QCoro::Task<void>()> action = [m, tenant, text]() -> QCoro::Task<void> {
      auto saving = m.saveCategory(tenant, text);
      co_await std::move(saving);
    };
    auto running = runAction(this, std::move(action));
    // The pointer is tested after the wait, since the list may be destroyed during the save. A
    // failed save leaves the provider as it was.
    if (co_await std::move(running) && self) refresh();
  }

protected:
  // Must watch the same provider key that refresh() invalidates, the one for this tenant;
  // otherwise changes would not show.
  void build(r::WidgetRef& ref) override { body_->setValue(ref.watch(categoriesProvider(store_.tenantId))); }

private:
  void refresh() { container().invalidate(categoriesProvider(store_.tenantId)); }

  QWidget* rows(const std::vector<Category>& list) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the rows follow the width of the view, so a long name is shortened instead of widening
    // the list.
    scroll->setWidgetResizable(true);
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 6, 0);
    col->setSpacing(2);
    for (const Category& cat : list) {
      auto* line = new QWidget;
      // The id makes the row's name unique; the names of the label and buttons inside repeat from
      // row to row.
      line->setObjectName(QStringLiteral("category_") + cat.id);
      auto* row = new QHBoxLayout(line);
      row->setContentsMargins(4, 4, 4, 4);
      row->addWidget(new IconView(categoryIcon(cat.icon), Ink(Shade::Brand), 22));
      auto* name = new ElidedLabel;
      name->setObjectName(QStringLiteral("name"));
      name->setFullText(l10n().pick(cat.name, cat.nameEn.value_or(QString())));
      row->addWidget(name, 1);
      auto* rename = new QToolButton;
      rename->setObjectName(QStringLiteral("rename"));
      rename->setToolTip(t(QStringLiteral("rename")));
      rename->setIcon(makeIcon(Icon::Edit));
      auto* remove = new QToolButton;
      remove->setObjectName(QStringLiteral("delete"));
      remove->setToolTip(t(QStringLiteral("delete")));
      remove->setIcon(makeIcon(Icon::Delete, Ink(ink::error)));
      // The category is copied into the handler, because the reference points into a list that
      // need not live until the click.
      connect(rename, &QToolButton::clicked, this, [this, cat] {
        // A QCoro task starts at once and runs on after its Task object is gone, so the handler
        // returns without waiting.
        auto renaming = renameCategory(cat);
        Q_UNUSED(renaming);
      });
      connect(remove, &QToolButton::clicked, this, [this, cat] {
        auto deleting = deleteCategory(cat);
        Q_UNUSED(deleting);
      });
      row->addWidget(rename);
      row->addWidget(remove);
      col->addWidget(line);
    }
    // Takes up the spare height, so that a short list stays at the top.
    col->addStretch(1);
    scroll->setWidget(box);
    return scroll;
  }

  // Taken by value: the coroutine keeps its own copy while it waits, even if the row and its click
  // handler are replaced.
  QCoro::Task<void> renameCategory(Category cat) {
    const QPointer<CategoryList> self(this);
    // The Arabic name, also in English: it is the one the rename changes.
    auto asking = askText(this, t(QStringLiteral("cat_name")), t(QStringLiteral("rename")), cat.name);
    const std::optional<QString> name = co_await std::move(asking);
    if (!name || !self) co_return;
    const ManagementApi m(container().read(apiProvider));
    const QString tenant = store_.tenantId, text = *name;
    std::function<QCoro::Task<void>()> action = [m, tenant, text, cat]() -> QCoro::Task<void> {
      // The id names the category to change; the English name and the icon are passed along as
      // they were.
      auto saving = m.saveCategory(tenant, text, cat.id, cat.nameEn, cat.icon);
      co_await std::move(saving);
    };
    auto running = runAction(this, std::move(action));
    if (co_await std::move(running) && self) refresh();
  }

  QCoro::Task<void> deleteCategory(Category cat) {
    const QPointer<CategoryList> self(this);
    auto asking = confirmAction(this, QStringLiteral("deleteCategory"), std::nullopt, t(QStringLiteral("delete_category_q")),
                          t(QStringLiteral("delete")), QStringLiteral("delete"));
    const bool yes = co_await std::move(asking);
    if (!yes || !self) co_return;
    const ManagementApi m(container().read(apiProvider));
    const QString id = cat.id;
    std::function<QCoro::Task<void>()> action = [m, id]() -> QCoro::Task<void> {
      auto deleting = m.deleteCategory(id);
      co_await std::move(deleting);
    };
    auto running = runAction(this, std::move(action));
    if (co_await std::move(running) && self) refresh();
  }

  StoreContext store_;
  AsyncBody<std::vector<Category>>* body_;
};

}  // namespace

// Finishes when the dialog closes and reports no result. The container must outlive the dialog, as
// the list goes on reading from it.
QCoro::Task<void> openCategoriesDialog(QWidget* context, r::Container& container, StoreContext store) {
  auto* dialog = new CatalogueDialog(context, QStringLiteral("categoriesDialog"), 468);
  dialog->setTitle(t(QStringLiteral("categories")));
  auto* list = new CategoryList(container, std::move(store), nullptr);
  list->setFixedSize(420, 400);
  dialog->body()->addWidget(list);
  QPushButton* add = dialog->addAction(QStringLiteral("newCategory"), t(QStringLiteral("new_category")), "text", Icon::Add);
  QPushButton* close = dialog->addAction(QStringLiteral("close"), t(QStringLiteral("close")), "filled");
  QObject::connect(add, &QPushButton::clicked, list, [list] {
    auto adding = list->add();
    Q_UNUSED(adding);
  });
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
  // open() returns at once, so the wait below is what holds the caller. The dialog deletes itself
  // on closing and must not be touched after that.
  dialog->open();
  DialogFinished finished(dialog);
  co_await finished;
}

}  // namespace dm
