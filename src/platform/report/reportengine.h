#pragma once

#include "platform/core/variant.h"
#include "platform/report/reportlayout.h"

#include <QDateTime>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QLineF>
#include <QList>
#include <QRectF>
#include <QString>
#include <functional>

namespace quorva {
class DataSet;
}

namespace quorva::report {

// A report laid out into pages: what every output (preview, printer, PDF, DOCX) draws, so they all show
// the same texts in the same places. Coordinates are report units; a band's top is measured from the top
// margin, its items' rectangles from the band's top left corner.
struct PreparedItem
{
    ObjectKind kind = ObjectKind::Text;
    QRectF rect;  // text box, picture box (the image's own proportions, centred) or the line's bounds
    QRectF frame; // the object's box in the layout, after stretching and shifting
    QString text;
    QFont font;
    TextAlign align = TextAlign::Left;
    bool wordWrap = false;
    QImage image;
    QLineF line;
    double penWidth = 1;
};

struct PreparedBand
{
    BandKind kind = BandKind::MasterData;
    double top = 0;
    double height = 0;
    QList<PreparedItem> items;
};

struct PreparedPage
{
    QList<PreparedBand> bands;
};

struct PreparedReport
{
    QString title;
    double paperWidth = 215.9, paperHeight = 279.4; // millimetres
    double marginLeft = 10, marginTop = 10, marginRight = 10, marginBottom = 10;
    QList<PreparedPage> pages;

    double printableWidth() const { return ReportLayout::toUnits(paperWidth - marginLeft - marginRight); }

    double pageWidthUnits() const { return ReportLayout::toUnits(paperWidth); }
    double pageHeightUnits() const { return ReportLayout::toUnits(paperHeight); }
    // Every text of the report, page by page and band by band, in drawing order.
    QStringList texts() const;
};

// Answers a bracketed name that is neither a variable of the engine nor a dataset field. The handler sets
// value for the names it knows and leaves it unassigned for the others, which print as nothing.
using GetValueHandler = std::function<void(const QString &name, Variant &value)>;

// The banded report engine. A report has a page header (printed at the top of every page), a master data
// band (printed once per record of its dataset, from the first record to the last; a band that does not
// fit above the page footer starts a new page) and a page footer (at its given top, else at the bottom).
//
// Texts carry expressions in brackets, resolved when their band is laid out:
//   [PAGE#]               the page number;          [TOTALPAGES#]  the number of pages
//   [DATE], [TIME]        the date and time the report was prepared, in the short date and long time
//                         formats of the process-wide format settings
//   [Dataset."FIELD"]     a field of a dataset added under that name (also [Dataset.FIELD]): the field's
//                         display text, or the object's format applied to its value when it has one
//                         ("%2.2n" of a null value prints nothing)
//   [NAME]                asked of the GetValue handler
// An unknown dataset or field prints as nothing: a report never stops half-way for a name.
//
// Preparing scrolls the master dataset through its records with its controls disabled and puts it back
// on the record it was on, so a screen showing the dataset ends where it was.
class Report
{
public:
    Report() = default;
    explicit Report(ReportLayout layout);

    void setLayout(ReportLayout layout) { m_layout = std::move(layout); }
    const ReportLayout &layout() const { return m_layout; }
    // The dataset that [name."FIELD"] and a master band of that dataset read. Not owned.
    void addDataSet(const QString &name, DataSet *dataSet);
    DataSet *dataSet(const QString &name) const;
    void setGetValue(GetValueHandler handler) { m_getValue = std::move(handler); }
    // The moment [DATE] and [TIME] show; the workstation's clock when not set.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    PreparedReport prepare();

    // The text of one object with its expressions resolved (page is the page number for [PAGE#]).
    QString resolve(const ReportObject &object, int page);

private:
    PreparedBand layoutBand(const ReportBand &band, int page);
    QImage pictureOf(const ReportObject &object);
    QString expression(const QString &inside, const ReportObject &object, int page);

    ReportLayout m_layout;
    QList<QPair<QString, DataSet *>> m_dataSets;
    GetValueHandler m_getValue;
    std::function<QDateTime()> m_clock;
    QDateTime m_now;
    // Decoded pictures by their bytes: the logo of every page is one image, so PDF writes it once.
    QHash<QByteArray, QImage> m_pictures;
};

// The font a text object is measured and drawn with (pixel size in report units).
QFont reportFont(const ReportObject &object);

} // namespace quorva::report
