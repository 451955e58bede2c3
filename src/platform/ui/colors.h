#pragma once

#include <QColor>
#include <QPalette>

namespace quorva {

// A colour as the suite stores it (settings files, grid columns): 0x00BBGGRR for a fixed colour, or
// 0x800000NN for the system colour NN, which follows the desktop's palette. Keeping the value rather
// than a QColor lets code tell "the scroll-bar colour" from a grey that happens to look the same.
using ColorValue = qint32;

namespace Colors {
constexpr ColorValue rgb(int r, int g, int b)
{
    return static_cast<ColorValue>((r & 0xff) | ((g & 0xff) << 8) | ((b & 0xff) << 16));
}
constexpr ColorValue system(int index)
{
    return static_cast<ColorValue>(0x80000000u | static_cast<quint32>(index));
}

constexpr ColorValue White = rgb(255, 255, 255);
constexpr ColorValue Black = rgb(0, 0, 0);
constexpr ColorValue Silver = rgb(192, 192, 192);
constexpr ColorValue Gray = rgb(128, 128, 128);
constexpr ColorValue LightGray = rgb(233, 233, 233);

constexpr ColorValue ScrollBar = system(0);
constexpr ColorValue ActiveCaption = system(2);
constexpr ColorValue InactiveCaption = system(3);
constexpr ColorValue Window = system(5);
constexpr ColorValue WindowText = system(8);
constexpr ColorValue Highlight = system(13);
constexpr ColorValue HighlightText = system(14);
constexpr ColorValue BtnFace = system(15);
constexpr ColorValue GrayText = system(17);
constexpr ColorValue InfoText = system(23);
constexpr ColorValue InfoBk = system(24);

constexpr bool isSystem(ColorValue value)
{
    return (static_cast<quint32>(value) & 0xff000000u) == 0x80000000u;
}

// The colour to paint with: a fixed colour as it is, a system colour from palette (the window's, or the
// application's when none is given).
QColor toQColor(ColorValue value);
QColor toQColor(ColorValue value, const QPalette &palette);
// A fixed colour value for c (system colours cannot be told back from a QColor).
ColorValue fromQColor(const QColor &c);
} // namespace Colors

} // namespace quorva
