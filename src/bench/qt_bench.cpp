// The GUI's text layer against plain baselines, each pair timed interleaved
// and reported as "ratio" (GUI side ÷ baseline): pegged-asset amount text
// against the node's FormatMoney, asset amount text with a name against
// RudezuUnits, and the CSV writer against a bare QTextStream writing the
// same quoted texts into the same folder. QtCore only: the model is a
// table model of its own.
#include <bench/interleaved.h>

#include <qt/assetamounts.h>
#include <qt/csvmodelwriter.h>
#include <qt/rudezuunits.h>

#include <assets/asset_directory.h>
#include <chainparams.h>
#include <util/moneystr.h>

#include <QAbstractTableModel>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Times text formatting and CSV writing, giving both sides of each pair the same prepared input.
// The two amount benchmarks draw their numbers from a fixed-seed generator, spread over both signs
// up to MAX_MONEY inclusive, so repeated runs of one build format the same values. The CSV
// benchmark fills a small in-memory model and derives the baseline's quoted cells from it before
// timing starts. Chain parameters and the asset directory are process-wide state, so the
// benchmarks set what they need first.
std::vector<CAmount> Amounts(size_t count)
{
    std::mt19937_64 rng(0x9a11);
    std::uniform_int_distribution<CAmount> dist(-MAX_MONEY, MAX_MONEY);
    std::vector<CAmount> amounts(count);
    for (CAmount& a : amounts) a = dist(rng);
    return amounts;
}

// Each side formats all 1,000,000 amounts per round, so the ratio compares whole passes.
// DoNotOptimize keeps the compiler from dropping the unused strings.
void GuiAmountFormat(benchmark::State& state)
{
    SelectParams("regtest");
    const std::vector<CAmount> amounts = Amounts(1000000);
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            for (const CAmount a : amounts) benchmark::DoNotOptimize(RudezuUnits::format(RudezuUnits::Whole, a, false, RudezuUnits::Always));
        },
        [&] {
            for (const CAmount a : amounts) benchmark::DoNotOptimize(FormatMoney(a));
        });
    state.counters["ratio"] = times.first_us / times.second_us;
}
BENCHMARK(GuiAmountFormat)->Unit(benchmark::kMillisecond);

void GuiAssetAmountFormat(benchmark::State& state)
{
    SelectParams("regtest");
    const CAsset gold(std::vector<unsigned char>(32, 0x61));
    // The directory is shared by the process, so it is emptied before the one test asset gets its
    // name and then its precision.
    ClearAssetDirectory();
    LoadAssetDirectoryFromOptions({gold.GetHex() + ":GOLD"}, "KRV");
    SetAssetPrecision(gold, 2);
    // Checks the set-up before timing: with precision 2, 150 must read as 1.50 GOLD. Any other
    // text would mean the loop is not measuring a named asset with its own precision.
    if (GUIUtil::FormatAssetAmount(gold, 150, 0, RudezuUnits::Standard, true) != "1.50 GOLD") std::abort();
    const std::vector<CAmount> amounts = Amounts(200000);
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            for (const CAmount a : amounts) benchmark::DoNotOptimize(GUIUtil::FormatAssetAmount(gold, a, 0, RudezuUnits::Standard, true));
        },
        [&] {
            for (const CAmount a : amounts) benchmark::DoNotOptimize(RudezuUnits::format(RudezuUnits::Whole, a, false, RudezuUnits::Standard));
        });
    // Removes the test asset so that benchmarks run later in the process do not see it.
    ClearAssetDirectory();
    state.counters["ratio"] = times.first_us / times.second_us;
}
BENCHMARK(GuiAssetAmountFormat)->Unit(benchmark::kMillisecond);

/** Rows of texts, like the transaction history's export columns. */
class TextTable : public QAbstractTableModel
{
public:
    // Each row must hold four texts, since columnCount is fixed at 4 and data() indexes without a
    // range check. Filling this directly sends no model signals, so it is done before the model is
    // handed to a writer.
    std::vector<std::vector<QString>> cells;
    int rowCount(const QModelIndex& = QModelIndex()) const override { return int(cells.size()); }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return 4; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Display and edit roles give the same text; other roles get an empty QVariant.
        if (role != Qt::EditRole && role != Qt::DisplayRole) return QVariant();
        return cells[size_t(index.row())][size_t(index.column())];
    }
};

void CsvExport100k(benchmark::State& state)
{
    QTemporaryDir dir;
    if (!dir.isValid()) std::abort();
    TextTable model;
    for (int r = 0; r < 100000; ++r) {
        // The label holds quotes so that escaping is exercised. The LL suffix makes the product
        // 64-bit: the last row gives 99999 * 1234567 = 123,455,465,433, too large for a 32-bit
        // int.
        model.cells.push_back({QStringLiteral("2024-03-%1 12:00").arg(r % 28 + 1), QStringLiteral("Sent to \"shop\" %1").arg(r),
                               QStringLiteral("ert1qexampleaddress%1").arg(r), QString::number(r * 1234567LL)});
    }
    // The baseline writes the same texts, each already quoted, with
    // QTextStream: the cells with their separators, row by row.
    const std::vector<QString> header{QStringLiteral("\"Date\""), QStringLiteral("\"Label\""), QStringLiteral("\"Address\""),
                                      QStringLiteral("\"Amount\"")};
    std::vector<std::vector<QString>> quoted{header};
    for (const auto& row : model.cells) {
        std::vector<QString> cells;
        for (QString cell : row) {
            // Inner quotes are doubled before the outer pair is added, or the outer pair would be
            // doubled too: Sent to "shop" 7 becomes "Sent to ""shop"" 7". The cell is a copy, so
            // the model keeps its plain text.
            cell.replace(QChar('"'), QLatin1String("\"\""));
            cells.push_back(QChar('"') + cell + QChar('"'));
        }
        quoted.push_back(std::move(cells));
    }
    const QString writer_file = dir.filePath(QStringLiteral("writer.csv"));
    const QString stream_file = dir.filePath(QStringLiteral("stream.csv"));
    bool ok = true;
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            // Constructing the writer and adding its columns is repeated and timed each round,
            // just as the baseline reopens its file.
            CSVModelWriter writer(writer_file);
            writer.setModel(&model);
            writer.addColumn(QStringLiteral("Date"), 0);
            writer.addColumn(QStringLiteral("Label"), 1);
            writer.addColumn(QStringLiteral("Address"), 2);
            writer.addColumn(QStringLiteral("Amount"), 3);
            ok &= writer.write();
        },
        [&] {
            QFile file(stream_file);
            ok &= file.open(QIODevice::WriteOnly | QIODevice::Text);
            QTextStream out(&file);
            for (const auto& row : quoted) out << row[0] << ',' << row[1] << ',' << row[2] << ',' << row[3] << '\n';
            // Pushes the buffered text to the file before it is closed, so the baseline's time
            // includes writing it out.
            out.flush();
            file.close();
        });
    // Equal file sizes show that both sides wrote the same amount of text; the contents are not
    // compared. A mismatch or failed write aborts instead of reporting a ratio.
    if (!ok || QFile(writer_file).size() != QFile(stream_file).size()) std::abort();
    state.counters["ratio"] = times.first_us / times.second_us;
}
BENCHMARK(CsvExport100k)->Unit(benchmark::kMillisecond);

} // namespace
