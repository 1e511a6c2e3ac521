#pragma once

// Colours of areas that the shared tones do not have, used by more than one
// area.

#include <QColor>

namespace dm {

// The purple of invoices and recurring invoices.
inline constexpr QRgb kPurple = 0xFF7A4E8C;
inline constexpr QRgb kPurpleSoft = 0xFFF1E8F4;

// The green of the WhatsApp actions and icons (white text reads on it), its
// light bubble and the sand of the message area and of a selected chat.
inline constexpr QRgb kWaGreen = 0xFF1E8E5A;
inline constexpr QRgb kWaBubbleOut = 0xFFDDF4E4;
inline constexpr QRgb kWaSand = 0xFFF3EEE2;
inline constexpr QRgb kWaSelected = 0xFFEDE5D3;
inline constexpr QRgb kWaReadBlue = 0xFF2A7DE1;

} // namespace dm
