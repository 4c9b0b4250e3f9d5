// The address book's filter proxy over 100,000 entries, half sending and
// half receiving, filtered by a search text, against std::stable_partition
// of the same records with the same type test and case-insensitive
// substring test; timed interleaved, reported as "ratio" (proxy ÷
// partition). The source model is a table model over the records, as the
// address table is.
#include <bench/interleaved.h>

#include <qt/addressbookfilter.h>

#include <QAbstractTableModel>
#include <QString>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

struct AddressRecord {
    QString label;
    QString address;
    QString type;
};

const QString SENDING = QStringLiteral("S");
const QString RECEIVING = QStringLiteral("R");

std::vector<AddressRecord> Records(size_t count)
{
    std::mt19937_64 rng(0xab00c);
    const QString charset = QStringLiteral("qpzry9x8gf2tvdw0s3jn54khce6mua7l");
    const char* const words[] = {"Rent", "Savings", "Alice", "Bob", "Exchange", "Payroll", "Shop", "Donations"};
    std::vector<AddressRecord> records;
    records.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        QString address = QStringLiteral("ert1q");
        for (int k = 0; k < 38; ++k) address += charset[int(rng() % 32)];
        QString label = QString::fromLatin1(words[rng() % 8]) + QLatin1Char(' ') + QString::number(rng() % 100000);
        records.push_back({label, address, i % 2 == 0 ? SENDING : RECEIVING});
    }
    return records;
}

/** Label and address columns, the type as the label's user data. */
class AddressTable : public QAbstractTableModel
{
public:
    explicit AddressTable(const std::vector<AddressRecord>& records) : m_records(records) {}
    int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : int(m_records.size()); }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const AddressRecord& record = m_records[size_t(index.row())];
        if (role == Qt::UserRole) return record.type;
        if (role != Qt::DisplayRole) return {};
        return index.column() == 0 ? record.label : record.address;
    }

private:
    const std::vector<AddressRecord>& m_records;
};

void AddressBookFilter100k(benchmark::State& state)
{
    const std::vector<AddressRecord> records = Records(100000);
    AddressTable table(records);
    AddressBookSortFilterProxyModel proxy(SENDING, nullptr);
    proxy.setSourceModel(&table);
    // Two searches in turn, so that each round filters anew.
    const QString searches[] = {QStringLiteral("rent 1"), QStringLiteral("ALICE 2")};
    size_t round = 0;
    std::vector<AddressRecord> copy;
    int shown = 0;
    size_t kept = 0;
    const auto times = bench_pair::InterleavedPrepared(
        state, [] {},
        [&] {
            proxy.setFilterWildcard(searches[round % 2]);
            shown = proxy.rowCount();
            benchmark::DoNotOptimize(shown);
        },
        [&] { copy = records; },
        [&] {
            const QString& text = searches[round % 2];
            const auto end = std::stable_partition(copy.begin(), copy.end(), [&](const AddressRecord& r) {
                return r.type == SENDING && (r.address.contains(text, Qt::CaseInsensitive) || r.label.contains(text, Qt::CaseInsensitive));
            });
            kept = size_t(end - copy.begin());
            benchmark::DoNotOptimize(kept);
            ++round;
        });
    if (size_t(shown) != kept) state.SkipWithError("the proxy and the partition disagree");
    state.counters["ratio"] = times.first_us / times.second_us;
    state.counters["shown"] = shown;
}
BENCHMARK(AddressBookFilter100k)->Unit(benchmark::kMillisecond);

} // namespace
