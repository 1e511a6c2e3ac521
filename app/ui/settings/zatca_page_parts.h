#pragma once

// The cards of the e-invoicing console: a branch with its cloud unit and this store's tills,
// the document counters, the documents with problems, and the environment with its turn-off.
// Each card is built from the console's reply and asks the page to refresh (`onChanged`) after
// anything it changed at the server.

#include "dm/json.h"
#include "dm/reactive/reactive.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace dm {

class BranchCard : public QWidget {
public:
  BranchCard(reactive::Container& container, QString tenantId, Json branch, std::optional<QString> environment,
             bool platformAdmin, bool workerAlive, std::function<void()> onChanged, QWidget* parent = nullptr);

private:
  void addCloudUnit(QVBoxLayout* body, const Json& unit);
  void addTills(QVBoxLayout* body);
  void whenChanged(QCoro::Task<bool> dialog);

  reactive::Container& container_;
  QString tenantId_;
  Json branch_;
  std::optional<QString> environment_;
  bool platformAdmin_, workerAlive_;
  std::function<void()> onChanged_;
};

class DocsCard : public QWidget {
public:
  explicit DocsCard(const Json& documents, QWidget* parent = nullptr);

protected:
  void resizeEvent(QResizeEvent* e) override;

private:
  void layoutTiles();
  std::vector<QWidget*> tiles_;
};

class ProblemsCard : public QWidget {
public:
  explicit ProblemsCard(const std::vector<Json>& problems, QWidget* parent = nullptr);
};

class EnvCard : public QWidget {
public:
  EnvCard(reactive::Container& container, QString tenantId, std::optional<QString> environment,
          std::function<void()> onChanged, QWidget* parent = nullptr);

private:
  QCoro::Task<void> turnOff();

  reactive::Container& container_;
  QString tenantId_;
  std::function<void()> onChanged_;
};

}  // namespace dm
