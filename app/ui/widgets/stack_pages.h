#pragma once

// Pages that take turns in one place (a spinner, an error, the list itself): Qt sizes a stack by
// its tallest page, so a list of one row stood as tall as the error page it replaced, and a
// list that lost rows kept its old height. Shown through showPage, only the page on show counts.

class QStackedLayout;
class QWidget;

namespace dm {

// Makes `page` the one `stack` shows and the only one its height is taken from.
void showPage(QStackedLayout* stack, QWidget* page);

}  // namespace dm
