#pragma once

// Every control the keyboard reaches on a screen has a name a screen reader can say: checked on
// every page and dialog the galleries walk through.

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAbstractItemView>
#include <QStringList>
#include <QWidget>

#include "ui/widgets/accessible_names.h"

namespace dm::test {

// The focusable controls under `root` without a name, as "class objectName" lines.
inline QStringList unnamedControls(QWidget* root) {
  QStringList out;
  if (!root) return out;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (w->focusPolicy() == Qt::NoFocus || !w->isVisibleTo(root) || !w->isEnabled()) continue;
    // A scrolling page is a frame around controls, not one of them; a list is.
    if (qobject_cast<QAbstractScrollArea*>(w) && !qobject_cast<QAbstractItemView*>(w)) continue;
    // A box's own line and a scroll area's port are read with their box.
    if (w->parentWidget() && w->parentWidget()->focusProxy() == w) continue;
    if (accessibleNameOf(w).isEmpty())
    {
      QString where;
      for (QWidget* up = w->parentWidget(); up && up != root; up = up->parentWidget())
        if (!up->objectName().isEmpty()) where += u'<' + up->objectName();
      out << QString::fromLatin1(w->metaObject()->className()) + u' ' + w->objectName() + u' ' + where;
    }
  }
  return out;
}

// Adds a failure naming each control of `root` that a screen reader could not name.
inline void expectEveryControlNamed(QWidget* root, const QString& where) {
  const QStringList unnamed = unnamedControls(root);
  EXPECT_TRUE(unnamed.isEmpty()) << where.toStdString() << ": controls without a name:\n"
                                 << unnamed.join(u'\n').toStdString();
}

}  // namespace dm::test
