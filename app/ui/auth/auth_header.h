#pragma once

// The header row of the signed-out pages: the product mark and name, and at the far end the
// switch to the other language.

#include <QWidget>

class QPushButton;

namespace dm {

namespace reactive {
class Container;
}

class AuthHeader : public QWidget {
public:
  explicit AuthHeader(reactive::Container& container, QWidget* parent = nullptr);
  QPushButton* languageButton() const { return language_; }

private:
  QPushButton* language_;
};

// The language the switch leads to: "en" from Arabic, "ar" from anything else.
QString otherLanguage(const QString& code);

}  // namespace dm
