/*
 * Translates stored colour values to Qt colours and back. Fixed values are unpacked byte by byte,
 * while system values are looked up in a palette at each call, so a caller that keeps the QColor
 * does not follow later palette changes.
 */
#include "colors.h"

#include <QApplication>

namespace quorva::Colors {

QColor toQColor(ColorValue value)
{
    return toQColor(value, QApplication::palette());
}

QColor toQColor(ColorValue value, const QPalette &palette)
{
    if (!isSystem(value)) {
        // Red sits in the lowest byte: 0x000080FF gives red 255, green 128, blue 0.
        const auto v = static_cast<quint32>(value);
        return QColor(int(v & 0xff), int((v >> 8) & 0xff), int((v >> 16) & 0xff));
    }
    switch (static_cast<quint32>(value) & 0xffu) {
    case 0: // scroll bar
        return QColor(200, 200, 200);
    case 2: // active caption
        return palette.color(QPalette::Active, QPalette::Highlight);
    case 3: // inactive caption
        return QColor(191, 205, 219);
    case 5:
        return palette.color(QPalette::Base);
    case 8:
        return palette.color(QPalette::Text);
    case 13:
        return palette.color(QPalette::Active, QPalette::Highlight);
    case 14:
        return palette.color(QPalette::Active, QPalette::HighlightedText);
    case 15:
        return palette.color(QPalette::Button);
    case 17:
        return palette.color(QPalette::Disabled, QPalette::Text);
    case 23:
        return palette.color(QPalette::ToolTipText);
    case 24:
        return palette.color(QPalette::ToolTipBase);
    // An index without its own case gets the window background.
    default:
        return palette.color(QPalette::Window);
    }
}

// Alpha is dropped, since the stored form has no room for it.
ColorValue fromQColor(const QColor &c)
{
    return rgb(c.red(), c.green(), c.blue());
}

} // namespace quorva::Colors
