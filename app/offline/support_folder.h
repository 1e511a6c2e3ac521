#pragma once

// The application-support folder, where the till keeps its pending sales ("outbox") and its
// e-invoice archive ("zatca_archive"). A provider, so that tests give each run its own folder.

#include "dm/reactive/reactive.h"

#include <QString>

namespace dm {

// The platform's application-data folder.
QString defaultSupportFolder();

extern const reactive::Provider<QString> supportFolderProvider;

}  // namespace dm
