#pragma once

#include <QStringList>
#include <QWidget>

namespace dm {

// The application's entry: chooses the root for the arguments (those after the program path)
// and gives the root widget, owned by the caller.
QWidget* appMain(const QStringList& arguments);

}  // namespace dm
