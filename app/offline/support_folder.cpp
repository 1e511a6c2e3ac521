/*
 * Takes the folder from Qt's AppDataLocation, whose path includes the organization and application
 * names when set.
 */
#include "offline/support_folder.h"

#include <QStandardPaths>

namespace dm {

QString defaultSupportFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

const reactive::Provider<QString> supportFolderProvider([](reactive::Ref&) { return defaultSupportFolder(); });

}  // namespace dm
