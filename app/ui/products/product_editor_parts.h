#pragma once

// Painted and composite pieces of the product editor: the tone swatches, the section that
// opens and closes, and the VAT section with the authority's exemption reasons.

#include "ui/products/catalogue_form.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace dm {

class Notice;

// One circle per tone; the chosen one has a ring in its own colour.
class ToneSwatches : public QWidget {
public:
  ToneSwatches(QString tone, bool editable, QWidget* parent = nullptr);
  QString tone() const { return tone_; }
  void setTone(const QString& tone);
  std::function<void(const QString&)> onChanged;

private:
  QString tone_;
  std::vector<QAbstractButton*> swatches_;
};

// A titled section whose body opens and closes under its header.
class FoldSection : public QWidget {
public:
  FoldSection(const QString& objectName, const QString& title, const QString& subtitle, bool open,
              QWidget* parent = nullptr);
  QVBoxLayout* body() const { return body_; }
  bool isOpen() const;
  void setOpen(bool open);

private:
  QPushButton* header_;
  QWidget* bodyBox_;
  QVBoxLayout* body_;
  QLabel* chevron_;
};

// The VAT category, the exemption reason of a category other than "S", the out-of-scope note,
// and the hints of export and national-id reasons.
class VatSection : public QWidget {
public:
  VatSection(QString category, std::optional<QString> code, QString note, bool needsReview, QStringList suggested,
             bool editable, QWidget* parent = nullptr);
  QString category() const { return category_; }
  std::optional<QString> code() const { return code_; }
  QString note() const;
  CatalogueField* noteField() const { return note_; }
  void setReasonError(const std::optional<QString>& key);
  QComboBox* reasonBox() const { return reason_; }

private:
  void refresh();
  QString category_;
  std::optional<QString> code_;
  QStringList suggested_;
  QComboBox* categoryBox_;
  QWidget* reasonBlock_;
  QComboBox* reason_;
  QLabel* reasonError_;
  CatalogueField* note_;
  Notice* export_;
  Notice* national_;
};

}  // namespace dm
