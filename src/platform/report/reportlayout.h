#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace quorva::report {

// The layout of a banded report, as a developer writes it in a JSON file (see reportlayout.cpp for the
// file's grammar). Positions and sizes are report units: 96 to the inch, the units the suite's report
// designer works in; paper and margins are millimetres. Band positions are relative to the printable
// area (inside the margins), object positions relative to their band.

enum class BandKind { PageHeader, MasterData, PageFooter };
enum class ObjectKind { Text, Line, Picture };
enum class TextAlign { Left, Center, Right };

struct ReportObject
{
    ObjectKind kind = ObjectKind::Text;
    QString name;
    double left = 0, top = 0, width = 0, height = 0;
    // Text: the text with bracketed expressions ([Dataset."FIELD"], [NAME], [PAGE#], [DATE], [TIME]).
    QString text;
    QString fontFamily = QStringLiteral("Arial");
    double fontSize = 12; // pixels (report units)
    bool bold = false;
    TextAlign align = TextAlign::Left;
    bool wordWrap = false;
    // Grows downwards until its whole text shows; objects of the band below it move down with it.
    bool stretch = false;
    // A format applied to every expression of the text ("%2.2n"); empty: the value's display text.
    QString format;
    // Picture: the blob field with the image, "Dataset.FIELD"; drawn whole, centred in the object's box.
    QString field;
    bool center = true;
    // Line: drawn from (left, top) to (left + width, top + height) with this pen width.
    double penWidth = 1;
};

struct ReportBand
{
    BandKind kind = BandKind::MasterData;
    QString name;
    double height = 0;
    // Page footer: its top in the printable area (placed at the bottom when not given).
    double top = -1;
    // The band grows with the objects that stretch inside it.
    bool stretch = false;
    QString dataSet; // master data: the dataset whose records it prints, one band per record
    QList<ReportObject> objects;
};

struct ReportLayout
{
    QString title;
    double paperWidth = 215.9, paperHeight = 279.4; // millimetres
    double marginLeft = 10, marginTop = 10, marginRight = 10, marginBottom = 10;
    QList<ReportBand> bands;

    // Conversions between report units and millimetres.
    static double toUnits(double millimetres) { return millimetres / 25.4 * 96.0; }
    static double toMillimetres(double units) { return units / 96.0 * 25.4; }
    double pageWidthUnits() const { return toUnits(paperWidth); }
    double pageHeightUnits() const { return toUnits(paperHeight); }
    double printableWidth() const { return toUnits(paperWidth - marginLeft - marginRight); }
    double printableHeight() const { return toUnits(paperHeight - marginTop - marginBottom); }

    const ReportBand *band(BandKind kind) const;

    // Reads a layout file's text. Throws quorva::Exception naming the file (`source`) and what is wrong
    // with it: not JSON, a band or object kind that does not exist, a missing size.
    static ReportLayout fromJson(const QByteArray &json, const QString &source = QString());
    static ReportLayout fromFile(const QString &path);
};

} // namespace quorva::report
