#pragma once

// The store colours card: nine ready-made pairs, two hex fields with readability checks, a live
// miniature of the interface, a reset to the built-in pair and a save. The application root,
// the customer display and the A4 invoice take the saved pair from the store context.

#include "core/brand_palette.h"
#include "data/store_context.h"
#include "ui/widgets/common.h"

#include <QCoro/QCoroTask>
#include <QRgb>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace dm {

namespace reactive {
class Container;
}

struct BrandPreset {
  const char* key;  // "emerald" ...; its name is the text of "brand_preset_" + key
  QRgb brand, accent;
};
// The nine pairs, the built-in one first.
const std::vector<BrandPreset>& brandPresets();

// What the card would save for a pair: null for both when it is the built-in pair (the store then
// follows the built-in palette), else "#RRGGBB" of each.
std::pair<std::optional<QString>, std::optional<QString>> brandColorsToSave(QRgb brand, QRgb accent);

// The two readability checks as the card shows them: the brand's problem, and the accent's only
// while the brand has none.
struct BrandCheck {
  std::optional<QString> brandError, accentError;
  bool valid() const { return !brandError && !accentError; }
};
BrandCheck checkBrandColors(QRgb brand, QRgb accent);

namespace detail {

// A miniature of the interface in a palette: a side bar with the store badge and two menu
// entries, and a page with a title, a chip, a button and a link.
class BrandPreview : public QWidget {
 public:
  explicit BrandPreview(QWidget* parent = nullptr);
  void setPalette(const BrandPalette& palette);
  const BrandPalette& shownPalette() const { return palette_; }
  QSize sizeHint() const override { return {420, 170}; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  BrandPalette palette_;
};

}  // namespace detail

class BrandColorsCard : public SectionCard {
 public:
  BrandColorsCard(reactive::Container& container, StoreContext store, QWidget* parent = nullptr);

  // A reloaded store context: the saved pair that "dirty" and the preview fall back to. An edit in
  // progress stays.
  void setStore(const StoreContext& store);
  // Both colours and both fields at once; nothing is saved.
  void pick(QRgb brand, QRgb accent);
  QCoro::Task<void> save();

  QRgb brand() const { return brand_; }
  QRgb accent() const { return accent_; }
  bool dirty() const;
  bool isDefault() const;
  bool busy() const { return busy_; }
  QLineEdit* brandField() const { return brandHex_; }
  QLineEdit* accentField() const { return accentHex_; }
  QString brandError() const;
  QString accentError() const;
  QPushButton* saveButton() const { return save_; }
  QPushButton* resetButton() const { return reset_; }
  QPushButton* presetTile(const QString& key) const;
  detail::BrandPreview* preview() const { return preview_; }

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  QRgb savedBrand() const;
  QRgb savedAccent() const;
  void sync();
  void retranslate();

  reactive::Container& container_;
  StoreContext store_;
  QRgb brand_, accent_;
  bool busy_ = false;
  QLabel* hint_;
  QWidget* tiles_;
  std::vector<QPushButton*> presets_;
  QLabel* custom_;
  QWidget* fieldsRow_;
  QLabel *brandLabel_, *accentLabel_;
  QLineEdit *brandHex_, *accentHex_;
  QWidget *brandSwatch_, *accentSwatch_;
  QLabel *brandErr_, *accentErr_;
  QLabel* previewLabel_;
  detail::BrandPreview* preview_;
  QLabel* note_;
  QPushButton* reset_;
  QPushButton* save_;
};

}  // namespace dm
