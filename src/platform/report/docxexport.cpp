/*
 * Turns a prepared report into a Word package: the XML and PNG parts are gathered in memory,
 * packed with libzip into a temporary file, and renamed over the target. DocumentWriter produces
 * the body, writing each band as a fixed-width table whose rows and columns are inferred from the
 * objects' frames. Writing the body also collects the images and numbers them, so it has to run
 * before the relationships and media parts are built from the same list.
 */
#include "platform/report/docxexport.h"

#include "platform/core/exception.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <zip.h>

namespace quorva::report {

namespace {

// Report units are 1/96 inch: 15 twips, 9525 EMU.
int twips(double units)
{
    return qRound(units * 15.0);
}
qint64 emu(double units)
{
    return qRound64(units * 9525.0);
}
// Goes by way of inches: A4's 210 mm becomes 210 / 25.4 * 1440 = 11905.5, rounded to 11906 twips.
int twipsFromMm(double mm)
{
    return qRound(mm / 25.4 * 1440.0);
}

// The result also goes into quoted attribute values, such as the font name, hence the escaped
// quote. Line feeds are dropped with the other control characters, so paragraph() splits a text at
// them first.
QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        default:
            // Control characters are not allowed in XML 1.0; a report text never means them.
            if (c.unicode() < 0x20 && c != QLatin1Char('\t'))
                break;
            out += c;
        }
    }
    return out;
}

// A horizontal stretch of one row, clamped to the printable width. The item pointers lead into the
// PreparedBand being written, so a cell must not outlive the band() call.
struct Cell
{
    double left = 0, right = 0;
    QList<const PreparedItem *> items; // top to bottom
    bool topBorder = false;
    double borderWidth = 1;
};

// For texts and pictures band() first collects items and later groups them into cells. A line row
// gets its one cell at once, leaves items empty and has top equal to bottom.
struct Row
{
    double top = 0, bottom = 0;
    QList<const PreparedItem *> items;
    QList<Cell> cells;
    bool line = false;
};

// Builds the body in m_xml: document() drives, band() and spacer() append, while paragraph() and
// picture() return fragments. It keeps a reference to the report, which has to outlive the writer.
class DocumentWriter
{
public:
    explicit DocumentWriter(const PreparedReport &report)
        : m_report(report)
        , m_width(report.printableWidth())
    {}

    QByteArray document();
    // The image at index i is referred to as rId(100 + i), and exportDocx derives ids and file
    // names from the same index, so entries may only be appended.
    QList<QImage> images;

private:
    void band(const PreparedBand &band);
    void spacer(double units, bool pageBreak = false);
    QString runProperties(const PreparedItem &item) const;
    QString paragraph(const PreparedItem &item, double spaceBefore);
    QString picture(const PreparedItem &item);

    const PreparedReport &m_report;
    double m_width;
    QString m_xml;
    QHash<qint64, int> m_imageIds; // image cache key -> relationship number
    int m_drawings = 0;
};

QString DocumentWriter::runProperties(const PreparedItem &item) const
{
    // A pixel is 1/96 inch, or 1.5 half-points: 12 pixels give 18, which is 9 points. The floor of
    // 2 also covers a font without a pixel size, where Qt answers -1.
    const int halfPoints = std::max(2, qRound(item.font.pixelSize() * 1.5));
    QString rPr = QStringLiteral("<w:rPr><w:rFonts w:ascii=\"%1\" w:hAnsi=\"%1\" w:cs=\"%1\"/>")
                      .arg(escaped(item.font.family()));
    if (item.font.bold())
        rPr += QLatin1String("<w:b/><w:bCs/>");
    rPr += QStringLiteral("<w:sz w:val=\"%1\"/><w:szCs w:val=\"%1\"/></w:rPr>").arg(halfPoints);
    return rPr;
}

// spaceBefore is the distance in report units from the item above in the same cell, or from the
// row's top. A negative one, from items that overlap, counts as zero.
QString DocumentWriter::paragraph(const PreparedItem &item, double spaceBefore)
{
    QString jc;
    switch (item.align) {
    case TextAlign::Left:
        jc = QStringLiteral("left");
        break;
    case TextAlign::Center:
        jc = QStringLiteral("center");
        break;
    case TextAlign::Right:
        jc = QStringLiteral("right");
        break;
    }
    // Every line exactly as high as the font's line, wrapped or not, so texts side by side share their
    // baselines as they do in the layout; the rows keep the layout's heights.
    const double lineHeight =
        item.kind == ObjectKind::Text ? QFontMetricsF(item.font).lineSpacing() : item.rect.height();
    // A picture takes its own height as the line height, since an exact line shorter than an
    // inline picture would cut it off. The floor is 20 twips, or one point.
    const QString spacing =
        QStringLiteral("<w:spacing w:before=\"%1\" w:after=\"0\" w:line=\"%2\" w:lineRule=\"exact\"/>")
            .arg(twips(std::max(0.0, spaceBefore)))
            .arg(std::max(20, twips(lineHeight)));
    QString p =
        QStringLiteral("<w:p><w:pPr>%1<w:jc w:val=\"%2\"/>%3</w:pPr>").arg(spacing, jc, runProperties(item));
    if (item.kind == ObjectKind::Picture) {
        p += picture(item);
    } else {
        // Line feeds become breaks inside one run: "a", an empty line and "b" split into three
        // pieces and give two breaks. Wrapping at the cell's width is left to the word processor.
        const QStringList lines = item.text.split(QLatin1Char('\n'));
        p += QLatin1String("<w:r>") + runProperties(item);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                p += QLatin1String("<w:br/>");
            p += QStringLiteral("<w:t xml:space=\"preserve\">%1</w:t>").arg(escaped(lines.at(i)));
        }
        p += QLatin1String("</w:r>");
    }
    p += QLatin1String("</w:p>");
    return p;
}

QString DocumentWriter::picture(const PreparedItem &item)
{
    // Copies of a QImage share their cache key, so a logo repeated on later pages is found here.
    // Report::pictureOf helps by returning the same image for the same bytes.
    int id = m_imageIds.value(item.image.cacheKey(), -1);
    if (id < 0) {
        id = 100 + static_cast<int>(images.size());
        images << item.image;
        m_imageIds.insert(item.image.cacheKey(), id);
    }
    const qint64 cx = emu(item.rect.width()), cy = emu(item.rect.height());
    const int docPr = ++m_drawings;
    return QStringLiteral(
               "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
               "<wp:extent cx=\"%1\" cy=\"%2\"/><wp:docPr id=\"%3\" name=\"Imagen %3\"/>"
               "<wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"/></wp:cNvGraphicFramePr>"
               "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
               "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"%3\" "
               "name=\"image%4.png\"/><pic:cNvPicPr/></pic:nvPicPr>"
               "<pic:blipFill><a:blip r:embed=\"rId%4\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
               "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"%1\" cy=\"%2\"/></a:xfrm>"
               "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
               "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>")
        .arg(cx)
        .arg(cy)
        .arg(docPr)
        .arg(id);
}

// An empty paragraph of exact height, at least 20 twips. It also keeps the tables of two bands
// apart, because Word joins tables that follow each other directly.
void DocumentWriter::spacer(double units, bool pageBreak)
{
    m_xml += QStringLiteral("<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"%1\" "
                            "w:lineRule=\"exact\"/><w:rPr><w:sz w:val=\"2\"/></w:rPr></w:pPr>%2</w:p>")
                 .arg(std::max(20, twips(units)))
                 .arg(pageBreak ? QStringLiteral("<w:r><w:br w:type=\"page\"/></w:r>") : QString());
}

// Rebuilds a table from freely placed objects: items are gathered into rows by height, rows are
// split into cells by width, the cell edges of all rows are merged into one column grid, and the
// rows are written against that grid. Frames decide the grouping, rects where the content sits
// inside a cell.
void DocumentWriter::band(const PreparedBand &band)
{
    // Rows: objects whose heights overlap share a row; a line is a row of its own, drawn as the top
    // border of its cell.
    QList<const PreparedItem *> items;
    for (const PreparedItem &item : band.items)
        items << &item;
    std::stable_sort(items.begin(), items.end(), [](const PreparedItem *a, const PreparedItem *b) {
        return a->frame.top() < b->frame.top();
    });
    QList<Row> rows;
    for (const PreparedItem *item : items) {
        if (item->kind == ObjectKind::Line) {
            Row row;
            row.line = true;
            row.top = row.bottom = item->frame.top();
            Cell cell;
            cell.left = std::clamp(item->frame.left(), 0.0, m_width);
            cell.right = std::clamp(std::max(item->frame.right(), item->frame.left() + 1), 0.0, m_width);
            cell.topBorder = true;
            cell.borderWidth = item->penWidth;
            row.cells << cell;
            rows << row;
            continue;
        }
        // Items come by their tops, so an item whose top is above the bottom of the last row of texts
        // overlaps it in height (a centred picture beside a column of texts) and joins it.
        Row *last = nullptr;
        for (qsizetype i = rows.size() - 1; i >= 0 && !last; --i)
            if (!rows[i].line)
                last = &rows[i];
        // The row's bottom grows with the items that join: 0-20 and 15-40 make a row 0-40, which
        // then also takes an item at 30. One starting exactly at 40 opens a new row.
        if (last && item->frame.top() < last->bottom) {
            last->bottom = std::max(last->bottom, item->frame.bottom());
            last->items << item;
        } else {
            rows << Row{item->frame.top(), item->frame.bottom(), {item}, {}, false};
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.top < b.top; });
    // Cells: objects of a row whose widths overlap share a cell, one paragraph each, top to bottom.
    QList<double> edges{0, m_width};
    for (Row &row : rows) {
        if (!row.line) {
            QList<const PreparedItem *> byLeft = row.items;
            std::stable_sort(byLeft.begin(), byLeft.end(), [](const PreparedItem *a, const PreparedItem *b) {
                return a->frame.left() < b->frame.left();
            });
            // Going left to right makes a comparison with the last cell enough, and leaves the
            // cells in the order rowXml needs.
            for (const PreparedItem *item : byLeft) {
                const double left = std::clamp(item->frame.left(), 0.0, m_width);
                const double right = std::clamp(std::max(item->frame.right(), left + 1), 0.0, m_width);
                // Half a unit of overlap is tolerated, so neighbours that barely touch stay apart:
                // after a cell 0-100, an item at 99.8 opens its own cell, while one at 99 joins
                // and widens it.
                if (!row.cells.isEmpty() && left < row.cells.last().right - 0.5) {
                    row.cells.last().right = std::max(row.cells.last().right, right);
                    row.cells.last().items << item;
                } else {
                    row.cells << Cell{left, right, {item}, false, 1};
                }
            }
            for (Cell &cell : row.cells)
                std::stable_sort(cell.items.begin(), cell.items.end(),
                                 [](const PreparedItem *a, const PreparedItem *b) {
                                     return a->frame.top() < b->frame.top();
                                 });
        }
        for (const Cell &cell : row.cells)
            edges << cell.left << cell.right;
    }
    std::sort(edges.begin(), edges.end());
    QList<double> columns;
    // Edges at most half a unit apart become one, at the larger value: 100, 100.4 and 100.8 end as
    // 100.8, because each is compared with the edge as already moved. Otherwise tiny differences
    // between rows would produce slivers of columns.
    for (double edge : edges)
        if (columns.isEmpty() || edge - columns.last() > 0.5)
            columns << edge;
        else
            columns.last() = std::max(columns.last(), edge);
    columns.last() = std::max(columns.last(), m_width);
    // Finds the nearest column edge, since an exact lookup would miss edges that merging moved. Of
    // two equally near ones the left wins.
    auto column = [&](double x) {
        qsizetype best = 0;
        for (qsizetype i = 1; i < columns.size(); ++i)
            if (std::abs(columns.at(i) - x) < std::abs(columns.at(best) - x))
                best = i;
        return best;
    };

    m_xml +=
        QStringLiteral("<w:tbl><w:tblPr><w:tblW w:w=\"%1\" w:type=\"dxa\"/><w:tblLayout w:type=\"fixed\"/>"
                       "<w:tblCellMar><w:top w:w=\"0\" w:type=\"dxa\"/><w:left w:w=\"0\" w:type=\"dxa\"/>"
                       "<w:bottom w:w=\"0\" w:type=\"dxa\"/><w:right w:w=\"0\" w:type=\"dxa\"/>"
                       "</w:tblCellMar><w:tblLook w:val=\"0000\"/></w:tblPr><w:tblGrid>")
            .arg(twips(columns.last() - columns.first()));
    for (qsizetype i = 1; i < columns.size(); ++i)
        m_xml += QStringLiteral("<w:gridCol w:w=\"%1\"/>").arg(twips(columns.at(i) - columns.at(i - 1)));
    m_xml += QLatin1String("</w:tblGrid>");

    auto cellXml = [&](qsizetype from, qsizetype to, const Cell *cell, double rowTop) {
        QString tc = QStringLiteral("<w:tc><w:tcPr><w:tcW w:w=\"%1\" w:type=\"dxa\"/>")
                         .arg(twips(columns.at(to) - columns.at(from)));
        if (to - from > 1)
            tc += QStringLiteral("<w:gridSpan w:val=\"%1\"/>").arg(to - from);
        // Border widths are in eighths of a point and a unit is 0.75 point, hence the factor 6: a
        // pen of 2 gives 12. The clamp holds the border between a quarter point and 12 points.
        if (cell && cell->topBorder)
            tc += QStringLiteral("<w:tcBorders><w:top w:val=\"single\" w:sz=\"%1\" w:space=\"0\" "
                                 "w:color=\"000000\"/></w:tcBorders>")
                      .arg(std::clamp(qRound(cell->borderWidth * 6), 2, 96));
        tc += QLatin1String("</w:tcPr>");
        double bottom = rowTop;
        bool any = false;
        if (cell)
            for (const PreparedItem *item : cell->items) {
                // In a row starting at 10 with items at 14-30 and 36-50, the spaces before are 4
                // and 6 units, or 60 and 90 twips.
                tc += paragraph(*item, item->rect.top() - bottom);
                bottom = item->rect.bottom();
                any = true;
            }
        // A table cell must contain a paragraph for the document to be valid, so blank cells and
        // line cells get one of minimal height.
        if (!any)
            tc += QLatin1String("<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"20\" "
                                "w:lineRule=\"exact\"/><w:rPr><w:sz w:val=\"2\"/></w:rPr></w:pPr></w:p>");
        return tc + QLatin1String("</w:tc>");
    };
    // Rows with content may grow, so a text that wraps to more lines in the word processor is not
    // cut off. Blank rows and line rows keep their exact height.
    auto rowXml = [&](double top, double height, const Row *row) {
        m_xml +=
            QStringLiteral("<w:tr><w:trPr><w:cantSplit/><w:trHeight w:val=\"%1\" w:hRule=\"%2\"/></w:trPr>")
                .arg(std::max(1, twips(height)))
                .arg(row && !row->line ? QStringLiteral("atLeast") : QStringLiteral("exact"));
        // The cursor is the first column edge not yet covered. With edges 0, 100, 300 and 700 and
        // one cell at 100-300, the row becomes a blank cell, the cell itself and another blank one
        // for 300-700.
        qsizetype cursor = 0;
        if (row)
            for (const Cell &cell : row->cells) {
                const qsizetype from = column(cell.left), to = std::max(from + 1, column(cell.right));
                if (from > cursor)
                    m_xml += cellXml(cursor, from, nullptr, top);
                if (from < cursor)
                    continue; // rounded onto an edge already taken
                m_xml += cellXml(from, to, &cell, top);
                cursor = to;
            }
        if (cursor < columns.size() - 1)
            m_xml += cellXml(cursor, columns.size() - 1, nullptr, top);
        m_xml += QLatin1String("</w:tr>");
    };

    // Space above the first object becomes a blank row. A band without rows becomes one blank row
    // of its full height, so it still takes up its place on the page.
    if (rows.isEmpty() || rows.first().top > 0.5)
        rowXml(0, rows.isEmpty() ? band.height : rows.first().top, nullptr);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // A row reaches down to the top of the next, so the gap belongs to the upper row: texts at
        // 0-20 and 30-50 give a first row of 30 units. The last row runs to the band's end.
        const double next =
            i + 1 < rows.size() ? rows.at(i + 1).top : std::max(band.height, rows.at(i).bottom);
        rowXml(rows.at(i).top,
               std::max(next - rows.at(i).top, rows.at(i).line ? 1.0 : rows.at(i).bottom - rows.at(i).top),
               &rows.at(i));
    }
    m_xml += QLatin1String("</w:tbl>");
}

QByteArray DocumentWriter::document()
{
    m_xml.clear();
    for (qsizetype p = 0; p < m_report.pages.size(); ++p) {
        const PreparedPage &page = m_report.pages.at(p);
        double y = 0;
        for (qsizetype b = 0; b < page.bands.size(); ++b) {
            const PreparedBand &current = page.bands.at(b);
            // The gap above a band (the page footer's, mostly) as an empty line of that height, a little
            // short, so a word processor's own rounding never pushes the footer onto the next page.
            if (b > 0)
                spacer(std::max(1.0, (current.top - y) * 0.9));
            band(current);
            // The next gap is measured from here: a band ending at 800 before a footer at 900
            // leaves 100 units, written as 90, or 1350 twips.
            y = current.top + current.height;
        }
        spacer(1, p + 1 < m_report.pages.size());
    }
    const int pageW = twipsFromMm(m_report.paperWidth), pageH = twipsFromMm(m_report.paperHeight);
    const int marginL = twipsFromMm(m_report.marginLeft), marginT = twipsFromMm(m_report.marginTop);
    const int marginR = twipsFromMm(m_report.marginRight), marginB = twipsFromMm(m_report.marginBottom);
    // The body goes in by concatenation: a report text holding "%2" must stay as it is.
    const QString head =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                       "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                       "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
                       "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                       "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>");
    // The chained arg() calls fill the markers by number, not by position, so the orientation
    // lands in %7 beside the page size although it is passed last. sectPr has to be the last
    // element of the body.
    const QString section =
        QStringLiteral("<w:sectPr><w:pgSz w:w=\"%1\" w:h=\"%2\"%7/><w:pgMar w:top=\"%3\" w:right=\"%4\" "
                       "w:bottom=\"%5\" w:left=\"%6\" w:header=\"0\" w:footer=\"0\" w:gutter=\"0\"/>"
                       "</w:sectPr></w:body></w:document>")
            .arg(pageW)
            .arg(pageH)
            .arg(marginT)
            .arg(marginR)
            .arg(marginB)
            .arg(marginL)
            .arg(pageW > pageH ? QStringLiteral(" w:orient=\"landscape\"") : QString());
    const QString doc = head + m_xml + section;
    return doc.toUtf8();
}

QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The png default covers any number of images, so media parts need no entry of their own. A new
// XML part with its own content type needs an Override here as well as a relationship.
const char contentTypes[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Default Extension=\"png\" ContentType=\"image/png\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" "
    "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "</Types>";

// Relationship ids count per .rels part: rId1 here is the main document, while in
// word/_rels/document.xml.rels it is the styles part.
const char packageRels[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
    "Target=\"docProps/core.xml\"/>"
    "</Relationships>";

// Paragraphs without spacing of their own, so the layout's heights are the only ones.
const char styles[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:cs=\"Arial\"/>"
    "<w:sz w:val=\"18\"/><w:szCs w:val=\"18\"/><w:lang w:val=\"es-CO\"/></w:rPr></w:rPrDefault>"
    "<w:pPrDefault><w:pPr><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/>"
    "</w:pPr></w:pPrDefault></w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
    "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\"><w:name w:val=\"Normal Table\"/>"
    "<w:tblPr><w:tblInd w:w=\"0\" w:type=\"dxa\"/><w:tblCellMar><w:top w:w=\"0\" w:type=\"dxa\"/>"
    "<w:left w:w=\"0\" w:type=\"dxa\"/><w:bottom w:w=\"0\" w:type=\"dxa\"/><w:right w:w=\"0\" "
    "w:type=\"dxa\"/>"
    "</w:tblCellMar></w:tblPr></w:style></w:styles>";

QByteArray coreProperties(const QString &title)
{
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
               "<cp:coreProperties "
               "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
               "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>%1</dc:title>"
               "<dc:creator>Quorva</dc:creator></cp:coreProperties>")
        .arg(escaped(title))
        .toUtf8();
}

} // namespace

// The image list is filled by document(), so it can be copied only afterwards. A null pointer asks
// for the XML alone.
QByteArray docxDocumentXml(const PreparedReport &report, QList<QImage> *images)
{
    DocumentWriter writer(report);
    QByteArray xml = writer.document();
    if (images)
        *images = writer.images;
    return xml;
}

void exportDocx(const PreparedReport &report, const QString &path)
{
    QList<QImage> images;
    QList<std::pair<QString, QByteArray>> parts;
    parts.append({QStringLiteral("word/document.xml"), docxDocumentXml(report, &images)});
    parts.append({QStringLiteral("[Content_Types].xml"), QByteArray(contentTypes)});
    parts.append({QStringLiteral("_rels/.rels"), QByteArray(packageRels)});
    parts.append({QStringLiteral("word/styles.xml"), QByteArray(styles)});
    parts.append({QStringLiteral("docProps/core.xml"), coreProperties(report.title)});
    QString documentRels = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
        "Target=\"styles.xml\"/>");
    for (qsizetype i = 0; i < images.size(); ++i) {
        const int id = 100 + static_cast<int>(i);
        documentRels += QStringLiteral("<Relationship Id=\"rId%1\" "
                                       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                                       "relationships/image\" Target=\"media/image%1.png\"/>")
                            .arg(id);
        parts.append({QStringLiteral("word/media/image%1.png").arg(id), png(images.at(i))});
    }
    documentRels += QLatin1String("</Relationships>");
    parts.append({QStringLiteral("word/_rels/document.xml.rels"), documentRels.toUtf8()});

    const QFileInfo target(path);
    // Made in the target's own directory, so the final rename stays within one file system. Until
    // auto-removal is turned off at the end, an exception from a step below deletes it with the
    // object.
    QTemporaryFile temporary(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                             QStringLiteral(".XXXXXX"));
    if (!temporary.open())
        throw Exception(
            QStringLiteral("No se pudo crear el archivo %1: %2").arg(path, temporary.errorString()));
    temporary.close();
    const QByteArray temporaryName = QFile::encodeName(temporary.fileName());
    int error = 0;
    // The file already exists and is empty; ZIP_TRUNCATE makes libzip start a new archive instead
    // of reading it as one.
    zip_t *zip = zip_open(temporaryName.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) {
        zip_error_t z;
        zip_error_init_with_code(&z, error);
        const QString reason = QString::fromUtf8(zip_error_strerror(&z));
        zip_error_fini(&z);
        throw Exception(QStringLiteral("No se pudo crear el archivo %1: %2").arg(path, reason));
    }
    // Throws in every case, so callers do not go on after it. The message is read before
    // zip_discard, which frees the archive and its error text.
    auto failed = [&](const QString &what) {
        const QString reason = QString::fromUtf8(zip_strerror(zip));
        zip_discard(zip);
        throw Exception(QStringLiteral("No se pudo escribir el archivo %1 (%2): %3").arg(path, what, reason));
    };
    // The buffers stay in `parts` until zip_close has read them.
    for (const auto &[name, bytes] : parts) {
        // The last argument leaves the bytes with the caller: libzip neither copies nor frees
        // them. The loop binds by reference, so the pointers lead into parts itself.
        zip_source_t *source =
            zip_source_buffer(zip, bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0);
        if (!source)
            failed(name);
        // Once added, the source belongs to the archive; only after a failed add must it be freed
        // here.
        if (zip_file_add(zip, name.toUtf8().constData(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            failed(name);
        }
    }
    // The parts are read and written here, so a full disk shows up now and not when a part is
    // added. A failed close leaves the archive open, which is why failed() can still query and
    // discard it.
    if (zip_close(zip) != 0)
        failed(QStringLiteral("zip"));
    if (std::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0)
        throw Exception(QStringLiteral("No se pudo escribir el archivo %1: %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    // The temporary name is gone after the rename, so there is nothing left for the destructor to
    // delete.
    temporary.setAutoRemove(false);
}

} // namespace quorva::report
