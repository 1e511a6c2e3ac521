#pragma once

// Writing or editing one platform announcement: title, optional text, level and end. Closes with
// Accepted after a successful save; a failed save keeps the dialog open with what was typed.
//
//   auto* dialog = new AnnouncementDialog(api, std::nullopt, parentWindow);
//   dialog->open();  // then co_await DialogFinished(dialog)

#include "data/api.h"
#include "data/models.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDialog>

#include <optional>

class QButtonGroup;
class QCalendarWidget;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace dm {

class AnnouncementDialog : public QDialog {
public:
  AnnouncementDialog(Api api, std::optional<Announcement> announcement, QWidget* parent = nullptr);

  const std::optional<QDateTime>& endsAt() const { return endsAt_; }
  QString level() const { return level_; }
  bool saving() const { return saving_; }
  QLineEdit* titleField() const { return title_; }
  QPlainTextEdit* bodyField() const { return body_; }
  QPushButton* endButton() const { return endButton_; }
  QPushButton* noEndChip() const { return noEnd_; }
  QPushButton* saveButton() const { return save_; }
  QLabel* titleError() const { return titleError_; }

  // What a day picked in the date picker does: the end becomes 23:59 of that day, local time.
  void setPickedDay(const QDate& day);
  // Opens the date picker (today to 365 days ahead) and takes the picked day.
  QCoro::Task<void> pickEnd();
  QCoro::Task<void> save();

private:
  void showEnd();

  Api api_;
  std::optional<Announcement> announcement_;
  std::optional<QDateTime> endsAt_;
  QString level_;
  bool saving_ = false;
  QLineEdit* title_;
  QLabel* counter_;
  QLabel* titleError_;
  QPlainTextEdit* body_;
  QButtonGroup* levels_;
  QPushButton* endButton_;
  QPushButton* noEnd_;
  QPushButton* cancel_;
  QPushButton* save_;
};

// The date picker of the dialog: a month calendar limited to [first, last], starting on
// `initial`. Gives the picked day, or none when it was closed without one.
QCoro::Task<std::optional<QDate>> pickDate(QWidget* parent, QDate initial, QDate first, QDate last);

}  // namespace dm
