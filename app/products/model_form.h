#pragma once

// The model editor's rules without a window: values typed into an option, the number of
// combinations, the values the model's variants already have, the suggested values and option
// names, and the limits (1 to 3 options, values of at most 30 characters, 400 combinations).
//
//   option.values = addValues(option.values, "52, 54، 56");   // {"52", "54", "56"}

#include "data/management_models.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace dm {

inline constexpr int kMaxModelOptions = 3;
inline constexpr int kMaxValueLength = 30;
inline constexpr long long kMaxCombinations = 400;

// The values after typing `text`: split at ",", "،" and line breaks, trimmed, empty pieces,
// pieces of more than 30 characters and values already there dropped without a word.
QStringList addValues(QStringList values, const QString& text);
// The product of the options' value counts (1 without options).
long long combinations(const std::vector<QStringList>& values);
// The distinct values at `position` of the variants' options, in the order first met.
QStringList existingValues(const std::vector<ProductRecord>& variants, int position);
// The values offered for an option by its trimmed name (an exact match), or none.
QStringList suggestedValues(const QString& optionName);
// The names offered for an added option, in order.
const QStringList& offeredOptionNames();
// The first offered name that no option's trimmed name equals, or an empty name.
QString nextOptionName(const QStringList& names);

}  // namespace dm
