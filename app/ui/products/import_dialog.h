#pragma once

// Importing products from a spreadsheet: save the template, fill it in, pick the file, review
// what was read (good rows, wrong rows and why, a preview, the branch for quantities), then
// send the good rows in batches of 500 and see what was created, updated and stocked.
//
//   const bool imported = co_await openImportDialog(this, c, store, activeBranches);

#include "data/store_context.h"

#include <QCoro/QCoroTask>

#include <vector>

class QWidget;

namespace dm {

namespace reactive {
class Container;
}

// Rows go to the server at most this many per call.
inline constexpr int kImportBatch = 500;

// True when closed from the done step (something was imported), false otherwise.
QCoro::Task<bool> openImportDialog(QWidget* context, reactive::Container& container, StoreContext store,
                                   std::vector<BranchInfo> branches);

}  // namespace dm
