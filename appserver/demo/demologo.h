#pragma once

#include <QByteArray>
#include <QString>

namespace quorva::appserver::demo {

// Report logos of the demo companies: small PNG images drawn in code (a coloured band, a ring and the
// company's letters in a block font), so the demo needs no image files and every run draws the same
// pixels.
class DemoLogo
{
public:
    static constexpr int width = 176;
    static constexpr int height = 64;
    // letters: upper-case A–Z; others are left blank. Colours are 0xRRGGBB.
    static QByteArray png(const QString &letters, unsigned background, unsigned foreground);
};

} // namespace quorva::appserver::demo
