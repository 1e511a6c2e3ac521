#pragma once

// The reason of a credit or debit note: one chip per reason code of the note's kind and the
// note field, labelled "reason_other_label" and taking 300 characters while the reason is
// "other", else "reason_note_label" and 150. The calling dialog keeps the reason and the note.

#include <QString>
#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;

namespace dm {

class NoteReasonPicker : public QWidget {
  Q_OBJECT
public:
  NoteReasonPicker(const QString& noteKind, const QString& reason, QWidget* parent = nullptr);

  QString reason() const { return reason_; }
  void setReason(const QString& reason);
  QString note() const;
  QLineEdit* noteField() const { return note_; }
  QPushButton* chip(const QString& code) const;
  void setEnabledWhileIdle(bool enabled);

signals:
  void reasonChosen(const QString& code);
  void noteChanged();

private:
  void applyReason();
  QStringList codes_;
  QString reason_;
  QButtonGroup* group_;
  QLabel* noteLabel_;
  QLineEdit* note_;
};

}  // namespace dm
