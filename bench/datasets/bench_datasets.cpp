// How much a MemoryDataSet costs over the plainest use of a provider packet.
//
// The packet is shaped like the assignment table's fetch: 100 000 rows of 60 columns mixing codes,
// integers, amounts, one-letter flags, names, dates and a few nulls. It is encoded once with the RPC
// codec; then each side starts from the encoded bytes:
//   baseline  decode the bytes and the packet, copy the rows into std::vector rows, read every value
//   dataset   decode the bytes and the packet, load it into a MemoryDataSet, walk first..eof reading
//             every field of every record through its Field
// Time is the best of a few runs of each side, measured with Google Benchmark; memory is the peak of
// bytes held on the heap above what was held before the side started, counted by wrapping the C
// allocator (every allocation of the process goes through it, Qt's included).

#include "platform/data/memorydataset.h"
#include "platform/rpc/cborcodec.h"
#include "platform/rpc/packetcodec.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <map>
#include <string>
#include <unistd.h>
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
    const auto now =
        heapNow.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed) +
        static_cast<std::int64_t>(malloc_usable_size(p));
    auto peak = heapPeak.load(std::memory_order_relaxed);
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

inline void heapRemove(void *p)
{
    if (p)
        heapNow.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}

// Peak bytes above the level at the call, until the next call.
struct HeapWindow
{
    HeapWindow()
        : base(heapNow.load())
    {
        heapPeak.store(base);
    }
    std::int64_t peakAbove() const { return heapPeak.load() - base; }
    std::int64_t base;
};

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

// Column kinds in the proportions of the assignment table: half numbers, a quarter texts, the rest dates.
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

const QByteArray &encodedPacket()
{
    static const QByteArray bytes = [] {
        const QByteArray b = CborCodec::encodeVariant(PacketCodec::encodePacket(makePacket()));
        return b;
    }();
    return bytes;
}

DataPacket decode(const QByteArray &bytes)
{
    Variant value;
    QString error;
    if (!CborCodec::decodeVariant(bytes, value, &error)) {
        std::fprintf(stderr, "decode failed: %s\n", qPrintable(error));
        std::exit(2);
    }
    return PacketCodec::decodePacket(value);
}

// Reads a value the way a consumer would, so neither side can skip the work.
inline std::uint64_t touch(const Variant &v)
{
    return static_cast<std::uint64_t>(v.type()) * 31u + (v.isNullOrEmpty() ? 1u : 0u);
}

std::uint64_t runBaseline(const QByteArray &bytes)
{
    std::vector<std::vector<Variant>> rows;
    {
        const DataPacket packet = decode(bytes);
        rows.reserve(static_cast<std::size_t>(packet.rows.size()));
        for (const VariantList &r : packet.rows)
            rows.emplace_back(r.begin(), r.end());
    }
    std::uint64_t sum = 0;
    for (const auto &r : rows) {
        for (const Variant &v : r)
            sum += touch(v);
    }
    return sum;
}

std::uint64_t runDataSet(const QByteArray &bytes)
{
    MemoryDataSet ds;
    ds.setData(decode(bytes));
    const QList<Field *> fields = ds.fields();
    std::uint64_t sum = 0;
    for (ds.first(); !ds.eof(); ds.next()) {
        for (const Field *f : fields)
            sum += touch(f->value());
    }
    return sum;
}

void BM_DecodeToVectors(benchmark::State &state)
{
    const QByteArray &bytes = encodedPacket();
    for (auto _ : state)
        benchmark::DoNotOptimize(runBaseline(bytes));
}

void BM_LoadAndScrollDataSet(benchmark::State &state)
{
    const QByteArray &bytes = encodedPacket();
    for (auto _ : state)
        benchmark::DoNotOptimize(runDataSet(bytes));
}

BENCHMARK(BM_DecodeToVectors)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_LoadAndScrollDataSet)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// Keeps the best real time of every benchmark while the console shows the usual table.
class BestTimeReporter : public benchmark::ConsoleReporter
{
public:
    // Colours only on a terminal: the benchmark script collects the output as text.
    BestTimeReporter()
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular)
    {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            const std::string name = run.benchmark_name().substr(0, run.benchmark_name().find('/'));
            const double t = run.GetAdjustedRealTime();
            auto it = best.find(name);
            if (it == best.end() || t < it->second)
                best[name] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> best;
};

#if QUORVA_BENCH_COUNT_HEAP
std::int64_t peakOf(std::uint64_t (*side)(const QByteArray &), const QByteArray &bytes)
{
    const HeapWindow window;
    benchmark::DoNotOptimize(side(bytes));
    return window.peakAbove();
}
#endif

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    const QByteArray &bytes = encodedPacket();
    if (runBaseline(bytes) != runDataSet(bytes)) {
        std::fprintf(stderr, "the two sides read different values\n");
        return 2;
    }
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto base = reporter.best.find("BM_DecodeToVectors");
    const auto dataset = reporter.best.find("BM_LoadAndScrollDataSet");
    bool ok = true;
    if (base != reporter.best.end() && dataset != reporter.best.end() && base->second > 0) {
        const double ratio = dataset->second / base->second;
        std::printf("bench: dataset_load_scroll_time ratio=%.2f target=2\n", ratio);
        ok = ok && ratio <= 2.0;
    }
#if QUORVA_BENCH_COUNT_HEAP
    const std::int64_t baseMemory = peakOf(runBaseline, bytes);
    const std::int64_t dataSetMemory = peakOf(runDataSet, bytes);
    const double memoryRatio = baseMemory > 0 ? double(dataSetMemory) / double(baseMemory) : 0.0;
    std::printf("bench: dataset_load_scroll_memory ratio=%.2f target=3\n", memoryRatio);
    std::fprintf(stderr, "peak heap: baseline %lld MB, dataset %lld MB\n",
                 static_cast<long long>(baseMemory >> 20), static_cast<long long>(dataSetMemory >> 20));
    ok = ok && memoryRatio <= 3.0;
#else
    // The sanitizer owns the allocator, so the heap cannot be counted; no figure is better than a wrong one.
    std::fprintf(stderr, "dataset_load_scroll_memory: not measured in a sanitizer build\n");
#endif
    return ok ? 0 : 1;
}
