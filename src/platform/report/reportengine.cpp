/*
 * Turns a report layout and its registered datasets into pages of positioned bands and items.
 * prepare() walks the master dataset, has layoutBand() build one band per record and starts a new
 * page when the next band would reach into the footer. layoutBand() fills in texts through
 * resolve() and expression() and images through pictureOf(), all reading the datasets' current
 * records, so a band has to be laid out while the dataset stands on its record. The page count is
 * filled in last.
 */
#include "platform/report/reportengine.h"

#include "platform/core/datetimeformat.h"
#include "platform/core/numberformat.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"

#include <QFontMetricsF>
#include <algorithm>

namespace quorva::report {

namespace {

// Stands for the page count until the last page is known.
const QString totalPagesMark = QStringLiteral("\x01TOTALPAGES\x01");

// Keeps the master dataset's controls quiet and its record where it was, whatever happens while the
// report runs through it.
class DataSetWalk
{
public:
    explicit DataSetWalk(DataSet &dataSet)
        : m_dataSet(dataSet)
    {
        m_dataSet.disableControls();
        // Only an open dataset with records has a position to return to; the flag tells the
        // destructor whether a bookmark was taken.
        if (m_dataSet.isActive() && !m_dataSet.isEmpty())
            m_bookmark = m_dataSet.bookmark();
        m_hasBookmark = m_dataSet.isActive() && !m_dataSet.isEmpty();
    }
    ~DataSetWalk()
    {
        // An exception leaving a destructor would end the program, hence the catch. The record is
        // restored before the controls are enabled, so they wake up on the old record and not at
        // the end of the walk.
        try {
            if (m_hasBookmark && m_dataSet.bookmarkValid(m_bookmark))
                m_dataSet.gotoBookmark(m_bookmark);
        } catch (...) {
            // The record went away while printing; the dataset stays where the report left it.
        }
        m_dataSet.enableControls();
    }

private:
    DataSet &m_dataSet;
    Bookmark m_bookmark;
    bool m_hasBookmark = false;
};

// Ranges that only touch do not overlap: 0-100 and 100-200 give false. A negative width counts as
// zero.
bool overlapsHorizontally(const ReportObject &a, const ReportObject &b)
{
    const double aRight = a.left + std::max(a.width, 0.0), bRight = b.left + std::max(b.width, 0.0);
    return a.left < bRight && b.left < aRight;
}

} // namespace

QStringList PreparedReport::texts() const
{
    QStringList out;
    for (const PreparedPage &page : pages)
        for (const PreparedBand &band : page.bands)
            for (const PreparedItem &item : band.items)
                if (item.kind == ObjectKind::Text)
                    out << item.text;
    return out;
}

QFont reportFont(const ReportObject &object)
{
    QFont font(object.fontFamily);
    // One pixel stands for one report unit. The floor is needed because Qt rejects a pixel size of
    // zero or less.
    font.setPixelSize(std::max(1, qRound(object.fontSize)));
    font.setBold(object.bold);
    // The same glyph widths at every resolution, so a text measured here fits where it is drawn.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    return font;
}

Report::Report(ReportLayout layout)
    : m_layout(std::move(layout))
{}

// Names match without regard to case, and adding a known name again replaces its pointer. The
// dataset has to stay alive while prepare() runs.
void Report::addDataSet(const QString &name, DataSet *dataSet)
{
    for (auto &entry : m_dataSets)
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            entry.second = dataSet;
            return;
        }
    m_dataSets.append({name, dataSet});
}

DataSet *Report::dataSet(const QString &name) const
{
    for (const auto &entry : m_dataSets)
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    return nullptr;
}

// Evaluates the text between two brackets. The fixed names come first and match exactly, a name
// with a dot goes to a dataset, and the rest to the value callback. An unknown dataset or field, a
// closed or empty dataset and a callback that sets no value give an empty string.
QString Report::expression(const QString &inside, const ReportObject &object, int page)
{
    const QString name = inside.trimmed();
    if (name == QLatin1String("PAGE#"))
        return QString::number(page);
    if (name == QLatin1String("TOTALPAGES#"))
        return totalPagesMark;
    if (name == QLatin1String("DATE"))
        return formatDateTime(FormatSettings::global().shortDateFormat, DateTime::fromQDateTime(m_now));
    if (name == QLatin1String("TIME"))
        return formatDateTime(FormatSettings::global().longTimeFormat, DateTime::fromQDateTime(m_now));
    // With a format set, an empty value is caught first, so it prints nothing rather than a
    // formatted blank.
    auto formatted = [&](const Variant &value, const QString &display) -> QString {
        if (object.format.isEmpty())
            return display;
        if (value.isNullOrEmpty())
            return QString();
        return format(object.format, {value});
    };
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot > 0) {
        // The name is split at its first dot only, so a quoted field name may contain dots. The
        // size check keeps a lone quote from counting as both ends.
        QString fieldName = name.mid(dot + 1).trimmed();
        if (fieldName.size() >= 2 && fieldName.startsWith(QLatin1Char('"')) &&
            fieldName.endsWith(QLatin1Char('"')))
            fieldName = fieldName.mid(1, fieldName.size() - 2);
        DataSet *ds = dataSet(name.left(dot).trimmed());
        if (!ds)
            return QString();
        if (!ds->isActive() || ds->isEmpty())
            return QString();
        Field *field = ds->findField(fieldName);
        if (!field)
            return QString();
        return formatted(field->value(), field->displayText());
    }
    Variant value;
    if (m_getValue)
        m_getValue(name, value);
    if (value.isNullOrEmpty())
        return QString();
    return formatted(value, value.toString());
}

// Replaces each [name] in one pass. Inserted values are not scanned again, so brackets inside a
// field's value stay as they are, and an opening bracket without a closing one is copied with the
// rest of the text.
QString Report::resolve(const ReportObject &object, int page)
{
    const QString &text = object.text;
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('['), i);
        if (open < 0) {
            out += QStringView(text).mid(i);
            break;
        }
        const qsizetype close = text.indexOf(QLatin1Char(']'), open + 1);
        if (close < 0) {
            out += QStringView(text).mid(i);
            break;
        }
        out += QStringView(text).mid(i, open - i);
        out += expression(text.mid(open + 1, close - open - 1), object, page);
        i = close + 1;
    }
    return out;
}

QImage Report::pictureOf(const ReportObject &object)
{
    const qsizetype dot = object.field.indexOf(QLatin1Char('.'));
    DataSet *ds = dataSet(object.field.left(dot));
    if (!ds || !ds->isActive() || ds->isEmpty())
        return {};
    Field *field = ds->findField(object.field.mid(dot + 1));
    if (!field || field->isNull())
        return {};
    const QByteArray bytes = field->value().toBytes();
    // Images are kept by their bytes, so a logo met in many bands is decoded once; a failed decode
    // is kept too, as a null image.
    auto it = m_pictures.constFind(bytes);
    if (it != m_pictures.constEnd())
        return it.value();
    QImage image;
    image.loadFromData(bytes);
    m_pictures.insert(bytes, image);
    return image;
}

PreparedBand Report::layoutBand(const ReportBand &band, int page)
{
    PreparedBand out;
    out.kind = band.kind;
    out.height = band.height;
    // Objects below one that grew move down by its growth, in the order of their original tops, so a
    // column of texts under a long company name stays a column.
    struct Placed
    {
        const ReportObject *object;
        double shift = 0;
        double grow = 0;
    };
    QList<Placed> placed;
    placed.reserve(band.objects.size());
    for (const ReportObject &object : band.objects)
        placed.append({&object});
    QList<int> order(placed.size());
    for (int i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return placed[a].object->top < placed[b].object->top; });

    out.items.resize(placed.size());
    for (int index : order) {
        Placed &p = placed[index];
        const ReportObject &o = *p.object;
        for (const Placed &above : placed) {
            if (&above == &p || (above.grow <= 0 && above.shift <= 0))
                continue;
            // Growth passes down a column: a text at 0-20 that needs 50 grows by 30, so the text
            // at 20 moves to 50, and one at 40 also moves by 30 through its neighbour's shift. The
            // largest push is taken, not the sum, because objects side by side push in parallel.
            if (above.object->top + above.object->height <= o.top + 0.5 && above.object->top < o.top &&
                overlapsHorizontally(*above.object, o))
                p.shift = std::max(p.shift, above.shift + above.grow);
        }
        PreparedItem item;
        item.kind = o.kind;
        item.rect = QRectF(o.left, o.top + p.shift, o.width, o.height);
        item.align = o.align;
        item.wordWrap = o.wordWrap;
        item.penWidth = o.penWidth;
        switch (o.kind) {
        case ObjectKind::Text: {
            item.font = reportFont(o);
            item.text = resolve(o, page);
            if (o.stretch && !item.text.isEmpty()) {
                // The very tall rectangle lets the text take the height it needs at the object's
                // width. Without word wrap only line breaks in the text add height.
                const QFontMetricsF metrics(item.font);
                const int flags = (o.wordWrap ? Qt::TextWordWrap : 0) | Qt::AlignLeft | Qt::AlignTop;
                const double needed =
                    metrics.boundingRect(QRectF(0, 0, o.width, 1e6), flags, item.text).height() + 2;
                if (needed > o.height) {
                    p.grow = needed - o.height;
                    item.rect.setHeight(needed);
                }
            }
            break;
        }
        case ObjectKind::Line:
            item.line = QLineF(o.left, o.top + p.shift, o.left + o.width, o.top + p.shift + o.height);
            item.rect = QRectF(item.line.p1(), item.line.p2()).normalized();
            break;
        case ObjectKind::Picture: {
            item.image = pictureOf(o);
            if (item.image.isNull() || item.image.width() <= 0 || item.image.height() <= 0)
                break;
            // The smaller ratio fits the whole image into the box undistorted: 200 x 100 in a box
            // of 100 x 100 gives scale 0.5 and 100 x 50, which centring moves down by 25.
            const double scale = std::min(o.width / item.image.width(), o.height / item.image.height());
            const QSizeF size(item.image.width() * scale, item.image.height() * scale);
            const QPointF origin = o.center ? QPointF(o.left + (o.width - size.width()) / 2,
                                                      o.top + p.shift + (o.height - size.height()) / 2)
                                            : QPointF(o.left, o.top + p.shift);
            item.rect = QRectF(origin, size);
            if (o.center)
                item.align = TextAlign::Center;
            break;
        }
        }
        // The frame is the space reserved for the object and rect is what gets drawn. They differ
        // only for pictures, which the Word export groups by the first and sizes by the second.
        item.frame =
            item.kind == ObjectKind::Picture ? QRectF(o.left, o.top + p.shift, o.width, o.height) : item.rect;
        out.items[index] = item;
    }
    // Empty pictures are left out, so no output has to know about them.
    out.items.erase(std::remove_if(out.items.begin(), out.items.end(),
                                   [](const PreparedItem &i) {
                                       return i.kind == ObjectKind::Picture && i.image.isNull();
                                   }),
                    out.items.end());
    if (band.stretch)
        for (const PreparedItem &item : out.items)
            out.height = std::max(out.height, item.rect.bottom());
    return out;
}

PreparedReport Report::prepare()
{
    m_now = m_clock ? m_clock() : QDateTime::currentDateTime();
    PreparedReport report;
    report.title = m_layout.title;
    report.paperWidth = m_layout.paperWidth;
    report.paperHeight = m_layout.paperHeight;
    report.marginLeft = m_layout.marginLeft;
    report.marginTop = m_layout.marginTop;
    report.marginRight = m_layout.marginRight;
    report.marginBottom = m_layout.marginBottom;

    const ReportBand *header = m_layout.band(BandKind::PageHeader);
    const ReportBand *master = m_layout.band(BandKind::MasterData);
    const ReportBand *footer = m_layout.band(BandKind::PageFooter);
    const double pageHeight = m_layout.printableHeight();
    // A footer top of zero or more is a fixed position; a negative one puts the footer at the
    // page's bottom edge, so a height of 1000 and a footer of 50 give 950.
    const double footerTop =
        footer ? (footer->top >= 0 ? footer->top : pageHeight - footer->height) : pageHeight;

    double y = 0;
    int dataBands = 0;
    auto startPage = [&] {
        report.pages.append(PreparedPage{});
        y = 0;
        dataBands = 0;
        if (header) {
            PreparedBand band = layoutBand(*header, static_cast<int>(report.pages.size()));
            band.top = 0;
            y = band.height;
            report.pages.last().bands.append(band);
        }
    };
    auto finishPage = [&] {
        if (!footer)
            return;
        PreparedBand band = layoutBand(*footer, static_cast<int>(report.pages.size()));
        band.top = std::max(footerTop, y);
        report.pages.last().bands.append(band);
    };

    // A page is started before looking at the data, so a report without records still has its
    // header and footer.
    startPage();
    DataSet *records = master ? dataSet(master->dataSet) : nullptr;
    if (records && records->isActive()) {
        DataSetWalk walk(*records);
        for (records->first(); !records->eof(); records->next()) {
            PreparedBand band = layoutBand(*master, static_cast<int>(report.pages.size()));
            // With the footer at 950, y at 940 and a band 20 high, 960 is past the limit and a new
            // page starts. The first data band of a page is placed whatever its height, as moving
            // an oversized one would only leave a page without data. The 0.01 absorbs rounding in
            // the sums.
            if (y + band.height > footerTop + 0.01 && dataBands > 0) {
                finishPage();
                startPage();
                // The page number of the new page: lay the band out again only when it shows one.
                band = layoutBand(*master, static_cast<int>(report.pages.size()));
            }
            band.top = y;
            y += band.height;
            ++dataBands;
            report.pages.last().bands.append(band);
        }
    }
    finishPage();

    // The count is final only after the last footer, so the marks left by expression() are
    // replaced across all pages here.
    const QString total = QString::number(report.pages.size());
    for (PreparedPage &page : report.pages)
        for (PreparedBand &band : page.bands)
            for (PreparedItem &item : band.items)
                if (item.text.contains(totalPagesMark))
                    item.text.replace(totalPagesMark, total);
    return report;
}

} // namespace quorva::report
