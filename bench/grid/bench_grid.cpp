// What the suite's grid costs over the plainest table view showing the same texts.
//
// The dataset is shaped like the assignment table: 100 000 rows of 60 columns mixing codes, integers,
// amounts, one-letter flags, names, dates and a few nulls, in a MemoryDataSet.
//   baseline  a QTableView over a minimal table model that serves the display texts of every cell from
//             plain vectors (computed once, before timing)
//   grid      TQuorvaDBgrid over the dataset (texts read from the records as each cell is painted, the
//             current row's colour following the cursor)
// Both views have the same size, column widths and row height; each is scrolled from the first row to
// the last with Page Down, and every page is painted into an offscreen image. Time is the best of two
// runs of each side, alternating. Memory is heap bytes (counted by wrapping the C allocator, Qt's
// allocations included): the dataset once loaded, and the peak the grid adds while it shows and scrolls
// the whole dataset; the figure is (dataset + grid) / dataset.

#include "framework/UQuorvaDBgrid.h"
#include "platform/data/datasource.h"
#include "platform/data/field.h"
#include "platform/data/memorydataset.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QTableView>
#include <atomic>
#include <cstdio>
#include <malloc.h>
#include <vector>

using namespace quorva;

// --- heap accounting

#if defined(__SANITIZE_ADDRESS__)
#define QUORVA_BENCH_COUNT_HEAP 0
#else
#define QUORVA_BENCH_COUNT_HEAP 1
#endif

namespace {

std::atomic<std::int64_t> heapNow{0};
std::atomic<std::int64_t> heapPeak{0};

inline void heapAdd(void *p)
{
    if (!p)
        return;
    const auto size = static_cast<std::int64_t>(malloc_usable_size(p));
    const auto now = heapNow.fetch_add(size, std::memory_order_relaxed) + size;
    auto peak = heapPeak.load(std::memory_order_relaxed);
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

inline void heapRemove(void *p)
{
    if (p)
        heapNow.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}

} // namespace

#if QUORVA_BENCH_COUNT_HEAP
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *p, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *p);

void *malloc(size_t size)
{
    void *p = __libc_malloc(size);
    heapAdd(p);
    return p;
}

void *calloc(size_t count, size_t size)
{
    void *p = __libc_calloc(count, size);
    heapAdd(p);
    return p;
}

void *realloc(void *old, size_t size)
{
    const auto before = old ? static_cast<std::int64_t>(malloc_usable_size(old)) : 0;
    void *p = __libc_realloc(old, size);
    if (p || size == 0) {
        heapNow.fetch_sub(before, std::memory_order_relaxed);
        heapAdd(p);
    }
    return p;
}

void *memalign(size_t alignment, size_t size)
{
    void *p = __libc_memalign(alignment, size);
    heapAdd(p);
    return p;
}

void *aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void **out, size_t alignment, size_t size)
{
    void *p = memalign(alignment, size);
    if (!p)
        return 12; // ENOMEM
    *out = p;
    return 0;
}

void free(void *p)
{
    heapRemove(p);
    __libc_free(p);
}
}
#endif

namespace {

constexpr int rowCount = 100'000;
constexpr int columnCount = 60;
constexpr int viewWidth = 800;
constexpr int viewHeight = 600;

FieldType columnType(int c)
{
    static const FieldType cycle[] = {FieldType::Integer, FieldType::Float,    FieldType::String,
                                      FieldType::Integer, FieldType::Date,     FieldType::String,
                                      FieldType::Float,   FieldType::DateTime, FieldType::Integer,
                                      FieldType::String,  FieldType::Currency, FieldType::SmallInt};
    return cycle[c % std::size(cycle)];
}

DataPacket makePacket()
{
    DataPacket packet;
    for (int c = 0; c < columnCount; ++c) {
        FieldDef def;
        def.name = QStringLiteral("COL_%1").arg(c, 4, 10, QLatin1Char('0'));
        def.type = columnType(c);
        def.size = def.type == FieldType::String ? (c % 3 == 0 ? 1 : 40) : 0;
        def.inKey = c == 0;
        packet.fields.append(def);
    }
    static const char *const flags[] = {"P", "S", "N", "T", "E"};
    static const char *const names[] = {"María Fernanda", "José Antonio",   "Ana Lucía",
                                        "Carlos Eduardo", "Luisa Fernanda", "Juan Sebastián"};
    packet.rows.reserve(rowCount);
    for (int r = 0; r < rowCount; ++r) {
        VariantList row;
        row.reserve(columnCount);
        for (int c = 0; c < columnCount; ++c) {
            if ((r + c) % 23 == 0 && c != 0) {
                row.append(Variant::null());
                continue;
            }
            switch (columnType(c)) {
            case FieldType::Integer:
                row.append(c == 0 ? r + 1 : (r * 7 + c) % 100'000);
                break;
            case FieldType::SmallInt:
                row.append(static_cast<std::int16_t>((r + c) % 30'000));
                break;
            case FieldType::Float:
                row.append(((r * 31 + c) % 1'000'000) / 100.0);
                break;
            case FieldType::Currency:
                row.append(Currency{static_cast<std::int64_t>(r) * 10'000 + c});
                break;
            case FieldType::Date:
                row.append(DateTime::encodeDate(2000 + r % 25, 1 + c % 12, 1 + r % 28));
                break;
            case FieldType::DateTime:
                row.append(DateTime::encode(2020, 1 + r % 12, 1 + c % 28, r % 24, c % 60));
                break;
            default:
                if (packet.fields.at(c).size == 1)
                    row.append(flags[(r + c) % 5]);
                else
                    row.append(QStringLiteral("%1 Pérez Rodríguez %2")
                                   .arg(names[(r + c) % 6])
                                   .arg(r, 6, 10, QLatin1Char('0')));
                break;
            }
        }
        packet.rows.append(row);
    }
    return packet;
}

// The plainest model of the texts: rows of ready strings.
class TextModel : public QAbstractTableModel
{
public:
    TextModel(std::vector<std::vector<QString>> rows, QStringList titles)
        : m_rows(std::move(rows))
        , m_titles(std::move(titles))
    {}
    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_titles.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        return m_rows[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())];
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
            return QAbstractTableModel::headerData(section, orientation, role);
        return m_titles.value(section);
    }

private:
    std::vector<std::vector<QString>> m_rows;
    QStringList m_titles;
};

std::vector<std::vector<QString>> textsOf(DataSet &ds)
{
    std::vector<std::vector<QString>> rows(static_cast<std::size_t>(ds.recordCount()));
    const QList<Field *> fields = ds.fields();
    for (int r = 0; r < ds.recordCount(); ++r) {
        auto &row = rows[static_cast<std::size_t>(r)];
        row.reserve(static_cast<std::size_t>(fields.size()));
        ds.readRecord(r, [&] {
            for (const Field *f : fields)
                row.push_back(f->displayText());
        });
    }
    return rows;
}

// Scrolls view from the first row to the last with Page Down, painting each page into image. Returns the
// number of pages painted.
int scrollThrough(QTableView *view, QImage &image)
{
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, 0));
    QApplication::processEvents();
    const int last = view->model()->rowCount() - 1;
    int pages = 0;
    while (true) {
        QPainter painter(&image);
        view->render(&painter);
        painter.end();
        ++pages;
        if (view->currentIndex().row() >= last)
            break;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(view, &press);
    }
    return pages;
}

void prepare(QTableView *view)
{
    view->resize(viewWidth, viewHeight);
    view->show();
    QApplication::processEvents();
}

double timeOf(QTableView *view, QImage &image, int *pages)
{
    QElapsedTimer timer;
    timer.start();
    *pages = scrollThrough(view, image);
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QImage image(viewWidth, viewHeight, QImage::Format_ARGB32_Premultiplied);

    // Qt's one-time costs (style, fonts, glyphs of every digit and letter) are paid before anything is
    // counted, by showing a few rows of the same kind.
    {
        MemoryDataSet warm;
        DataPacket small = makePacket();
        small.rows.resize(200);
        warm.setData(small);
        DataSource source;
        source.setDataSet(&warm);
        TQuorvaDBgrid grid;
        grid.setDataSource(&source);
        prepare(&grid);
        scrollThrough(&grid, image);
    }

    QElapsedTimer phase;
    phase.start();
    // --- memory: the dataset alone, then what the grid adds while it shows and scrolls all of it
    const std::int64_t before = heapNow.load();
    auto ds = std::make_unique<MemoryDataSet>();
    ds->setData(makePacket());
    [[maybe_unused]] const std::int64_t dataSetBytes = heapNow.load() - before; // not counted under ASan
    [[maybe_unused]] std::int64_t gridBytes = 0;
    {
        const std::int64_t base = heapNow.load();
        heapPeak.store(base);
        DataSource source;
        source.setDataSet(ds.get());
        TQuorvaDBgrid grid;
        grid.setDataSource(&source);
        prepare(&grid);
        scrollThrough(&grid, image);
        gridBytes = heapPeak.load() - base;
    }
    std::fprintf(stderr, "memory pass: %lld ms\n", static_cast<long long>(phase.restart()));

    // --- time
    const QList<Field *> fields = ds->fields();
    QStringList titles;
    for (const Field *f : fields)
        titles << f->displayLabel();
    TextModel plain(textsOf(*ds), titles);
    QTableView baseline;
    baseline.setModel(&plain);
    DataSource source;
    source.setDataSet(ds.get());
    TQuorvaDBgrid grid;
    grid.setDataSource(&source);
    baseline.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    baseline.verticalHeader()->setDefaultSectionSize(grid.verticalHeader()->defaultSectionSize());
    baseline.verticalHeader()->setFixedWidth(grid.verticalHeader()->width());
    for (int c = 0; c < columnCount; ++c)
        baseline.setColumnWidth(c, grid.columnWidth(c));
    prepare(&baseline);
    prepare(&grid);

    double bestBaseline = 0;
    double bestGrid = 0;
    int basePages = 0;
    int gridPages = 0;
    std::fprintf(stderr, "baseline texts: %lld ms\n", static_cast<long long>(phase.restart()));
    for (int run = 0; run < 2; ++run) {
        const double b = timeOf(&baseline, image, &basePages);
        const double g = timeOf(&grid, image, &gridPages);
        std::fprintf(stderr, "run %d: baseline %.0f ms, grid %.0f ms\n", run, b, g);
        bestBaseline = run == 0 ? b : qMin(bestBaseline, b);
        bestGrid = run == 0 ? g : qMin(bestGrid, g);
    }
    if (basePages != gridPages || ds->recNo() != rowCount) {
        std::fprintf(stderr, "the two sides scrolled differently: %d and %d pages, record %d\n", basePages,
                     gridPages, ds->recNo());
        return 2;
    }
    std::fprintf(stderr, "%d pages: baseline %.0f ms, grid %.0f ms\n", gridPages, bestBaseline, bestGrid);
    const double timeRatio = bestGrid / bestBaseline;
    std::printf("bench: grid_scroll_time ratio=%.2f target=1.5\n", timeRatio);
    bool ok = timeRatio <= 1.5;
#if QUORVA_BENCH_COUNT_HEAP
    const double memoryRatio = double(dataSetBytes + gridBytes) / double(dataSetBytes);
    std::fprintf(stderr, "heap: dataset %lld MB, grid adds %lld KB\n",
                 static_cast<long long>(dataSetBytes >> 20), static_cast<long long>(gridBytes >> 10));
    std::printf("bench: grid_memory_overhead ratio=%.2f target=1.2\n", memoryRatio);
    ok = ok && memoryRatio <= 1.2;
#else
    std::fprintf(stderr, "grid_memory_overhead: not measured in a sanitizer build\n");
#endif
    return ok ? 0 : 1;
}
