#pragma once

#include <QLoggingCategory>

namespace dm::backend {
// Request lines only (method and path): never query values, headers, bodies or tokens.
Q_DECLARE_LOGGING_CATEGORY(lcBackend)
}  // namespace dm::backend
