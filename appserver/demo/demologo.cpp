#include "demologo.h"

#include "platform/core/exception.h"

#include <QBuffer>
#include <QImage>

namespace quorva::appserver::demo {

namespace {

// A 5 × 7 block font, one text of 35 cells per letter ('#' is ink), so the logo does not depend on the
// fonts installed where the demo is built.
const char *glyph(QChar letter)
{
    static const char *const font[26] = {
        " ### #   ##   #######   ##   ##   #", // A
        "#### #   ##   ##### #   ##   ##### ", // B
        " ### #   ##    #    #    #   # ### ", // C
        "#### #   ##   ##   ##   ##   ##### ", // D
        "######    #    #### #    #    #####", // E
        "######    #    #### #    #    #    ", // F
        " ### #   ##    # ####   ##   # ### ", // G
        "#   ##   ##   #######   ##   ##   #", // H
        " ###   #    #    #    #    #   ### ", // I
        "  ###   #    #    #    ##   # ###  ", // J
        "#   ##  # # #  ##   # #  #  # #   #", // K
        "#    #    #    #    #    #    #####", // L
        "#   ### ### # ##   ##   ##   ##   #", // M
        "#   ###  ## # ##  ###   ##   ##   #", // N
        " ### #   ##   ##   ##   ##   # ### ", // O
        "#### #   ##   ##### #    #    #    ", // P
        " ### #   ##   ##   ## # ##  #  ## #", // Q
        "#### #   ##   ##### # #  #  # #   #", // R
        " ####    #     ###     #    #####  ", // S
        "#####  #    #    #    #    #    #  ", // T
        "#   ##   ##   ##   ##   ##   # ### ", // U
        "#   ##   ##   ##   ##   # # #   #  ", // V
        "#   ##   ##   ## # ## # ### ###   #", // W
        "#   ##   # # #   #   # # #   ##   #", // X
        "#   ##   # # #   #    #    #    #  ", // Y
        "#####    #   #   #   #   #    #####", // Z
    };
    const char16_t c = letter.unicode();
    if (c < u'A' || c > u'Z')
        return nullptr;
    return font[c - u'A'];
}

} // namespace

QByteArray DemoLogo::png(const QString &letters, unsigned background, unsigned foreground)
{
    QImage image(width, height, QImage::Format_RGB32);
    const QRgb paper = qRgb(0xFF, 0xFF, 0xFF);
    const QRgb band = 0xFF000000u | background;
    const QRgb ink = 0xFF000000u | foreground;
    image.fill(paper);

    // The band on the left with a ring in it, the letters on white to the right.
    const int bandWidth = height;
    const int centre = height / 2;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < bandWidth; ++x) {
            const int dx = x - centre;
            const int dy = y - centre;
            const int r2 = dx * dx + dy * dy;
            const bool ring = r2 >= 18 * 18 && r2 <= 24 * 24;
            const bool dot = r2 <= 8 * 8;
            image.setPixel(x, y, ring || dot ? ink : band);
        }
    }
    const int scale = 4;
    const int glyphWidth = 5 * scale;
    const int gap = scale;
    int x0 = bandWidth + 8;
    const int y0 = (height - 7 * scale) / 2;
    for (const QChar letter : letters) {
        if (x0 + glyphWidth > width)
            break;
        if (const char *cells = glyph(letter.toUpper())) {
            for (int cell = 0; cell < 35; ++cell) {
                if (cells[cell] != '#')
                    continue;
                const int cx = x0 + (cell % 5) * scale;
                const int cy = y0 + (cell / 5) * scale;
                for (int y = cy; y < cy + scale; ++y)
                    for (int x = cx; x < cx + scale; ++x)
                        image.setPixel(x, y, band);
            }
        }
        x0 += glyphWidth + gap;
    }

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw Exception(QStringLiteral("No se pudo generar el logotipo de la empresa"));
    return bytes;
}

} // namespace quorva::appserver::demo
