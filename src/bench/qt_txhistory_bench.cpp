// The wallet history's model and proxy over 100,000 transactions, each
// timed interleaved with the plain work it must stay near, reported as
// "ratio" (model side ÷ plain side):
//   GuiTxTableLoad100k    the table's construction vs recordsForTransaction
//                         over the same summaries;
//   GuiTxTableSort100k    the proxy's sort by date, descending, vs
//                         std::stable_sort by (time, ordering key);
//   GuiTxTableFilter100k  a search matching 1% of rows vs std::stable_partition
//                         with the same case-insensitive test over address,
//                         label and id;
//   GuiAmountText1M       the table's amount text of 1,000,000 pegged
//                         amounts vs FormatMoney.
// A wallet of 100,000 transactions is slow to build, so the summaries (one
// receipt each, distinct ids, 1% of them to a labelled address) are served
// by a thin wallet handle over the list; the node is a node interface over
// an empty context, and the wallet model is detached from its client model
// (no tip: statuses keep their defaults on both sides).
#include <bench/interleaved.h>
#include <bench/qt_app.h>
#include <bench/run_limits.h>

#include <chainparams.h>
#include <qt/clientmodel.h>
#include <qt/rudezuunits.h>
#include <qt/transactionfilterproxy.h>
#include <qt/transactionrecord.h>
#include <qt/transactiontablemodel.h>
#include <qt/walletmodel.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <test/qt/fake_wallet.h>
#include <test/qt/scripted_node.h>
#include <util/moneystr.h>

#include <QApplication>
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

constexpr int COUNT = 100000;

// The static's initializer runs on the first call only, so later calls do not select the chain
// again.
void EnsureChain()
{
    static const bool selected = [] {
        SelectParams("regtest");
        return true;
    }();
    (void)selected;
}

// Writes n into the first eight bytes of the hash, lowest byte first, and leaves the other twelve
// zero: 258 gives 2, 1, 0 and so on. Different numbers therefore give different addresses.
CTxDestination Dest(uint64_t n)
{
    std::vector<unsigned char> hash(20, 0);
    for (int i = 0; i < 8; ++i) hash[i] = static_cast<unsigned char>(n >> (8 * i));
    return WitnessV0KeyHash(Blob160(hash));
}

// Builds each summary around a real transaction with one input and one output. The chain must be
// selected first, because the pegged asset and the script come from it. The seed is fixed, so
// amounts, times and ids are the same on every run.
std::vector<interfaces::WalletTxSummary> Summaries()
{
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    std::mt19937_64 rng(0x7ab1e);
    std::vector<interfaces::WalletTxSummary> list;
    list.reserve(COUNT);
    for (int i = 0; i < COUNT; ++i) {
        CMutableTransaction mtx;
        // The counter goes into both the lock time and the input's index, so no two transactions
        // serialize alike and their ids differ.
        mtx.nLockTime = uint32_t(i);
        mtx.vin.emplace_back(uint256S("7777777777777777777777777777777777777777777777777777777777777777"), uint32_t(i));
        const CTxDestination dest = Dest(uint64_t(i));
        const CAmount amount = CAmount(rng() % 5000000000);
        mtx.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(amount), GetScriptForDestination(dest));
        interfaces::WalletTxSummary wtx;
        wtx.tx = MakeTransactionRef(CTransaction(mtx));
        // The txin lists run parallel to the transaction's inputs and the txout lists to its
        // outputs. With one of each, every list needs exactly one entry; change the shape of the
        // transaction and all of them must follow.
        wtx.txin_is_mine = {wallet::OwnershipClass(0)};
        wtx.txin_issuance_assets = {CAsset()};
        wtx.txin_issuance_amounts = {0};
        wtx.txin_tokens = {CAsset()};
        wtx.txin_token_amounts = {0};
        wtx.txout_is_mine = {wallet::OwnershipClass(2)};
        wtx.txout_is_change = {false};
        wtx.txout_address = {dest};
        wtx.txout_address_is_mine = {wallet::OwnershipClass(2)};
        wtx.txout_amounts = {amount};
        wtx.txout_assets = {pegged};
        wtx.credit[pegged] = amount;
        // The times spread over 30,000,000 seconds, about 347 days. With 100,000 draws some are
        // equal, which is why the plain sort below needs its second key.
        wtx.time = 1700000000 + int64_t(rng() % 30000000);
        list.push_back(std::move(wtx));
    }
    // The wallet lists its transactions in id order.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.tx->GetHash() < b.tx->GetHash(); });
    return list;
}

/** The thin handle: the list, its labels, and handles that do nothing. */
class ListWallet : public interfaces::fake::ForwardingWallet
{
public:
    // Keeps a reference to the list, not a copy, so the caller's vector must outlive this wallet.
    // The base gets null in place of a wallet to forward to, so the answers have to come from the
    // overrides here.
    ListWallet(const std::vector<interfaces::WalletTxSummary>& list, std::set<std::string> labelled)
        : ForwardingWallet(nullptr), m_list(list), m_labelled(std::move(labelled)) {}
    /** The next load gets this list (the wallet's own copying is not the
     *  table's); without one, a copy of the whole list. */
    std::vector<interfaces::WalletTxSummary> prepared;
    std::vector<interfaces::WalletTxSummary> getWalletTxs() override
    {
        // Moving the vector into the result leaves it empty, so a prepared list serves one call
        // and the next call falls back to the copy, unless it is filled again.
        if (!prepared.empty()) return std::move(prepared);
        return m_list;
    }
    interfaces::WalletTxSummary getWalletTx(const uint256&) override { return {}; }
    // Returns false and leaves the output arguments untouched.
    bool tryGetTxStatus(const uint256&, interfaces::WalletTxStatus&, int&, int64_t&) override { return false; }
    bool haveWatchOnly() override { return false; }
    std::map<CAsset, CAsset> getReissuanceTokens() override { return {}; }
    std::vector<interfaces::WalletAddress> getAddresses() override { return {}; }
    std::vector<std::string> getAddressReceiveRequests() override { return {}; }
    std::string getWalletName() override { return "bench"; }
    // Looks the address up by its encoded text. A labelled one gets "Marker " and the last six
    // characters of that text as its name, which is what the filter benchmark searches for. The
    // name pointer may be null; the other two outputs are not written even when the address is
    // found.
    bool getAddress(const CTxDestination& dest, std::string* name, wallet::OwnershipClass*, std::string*) override
    {
        const std::string text = EncodeDestination(dest);
        if (!m_labelled.count(text)) return false;
        if (name) *name = "Marker " + text.substr(text.size() - 6);
        return true;
    }
    // This and the handlers below drop the callback they are given, so no wallet event reaches the
    // models through them, yet the caller still receives a handler object to own.
    std::unique_ptr<interfaces::Handler> handleUnload(UnloadFn) override { return interfaces::MakeCleanupHandler({}); }
    std::unique_ptr<interfaces::Handler> handleShowProgress(ShowProgressFn) override { return interfaces::MakeCleanupHandler({}); }
    std::unique_ptr<interfaces::Handler> handleStatusChanged(StatusChangedFn) override { return interfaces::MakeCleanupHandler({}); }
    std::unique_ptr<interfaces::Handler> handleAddressBookChanged(AddressBookChangedFn) override { return interfaces::MakeCleanupHandler({}); }
    std::unique_ptr<interfaces::Handler> handleTransactionChanged(TransactionChangedFn) override { return interfaces::MakeCleanupHandler({}); }
    std::unique_ptr<interfaces::Handler> handleWatchOnlyChanged(WatchOnlyChangedFn) override { return interfaces::MakeCleanupHandler({}); }
    std::unique_ptr<interfaces::Handler> handleCanGetAddressesChanged(CanGetAddressesChangedFn) override { return interfaces::MakeCleanupHandler({}); }

private:
    const std::vector<interfaces::WalletTxSummary>& m_list;
    std::set<std::string> m_labelled;
};

/** One wallet model over the list, shared by the benchmarks. */
struct History {
    // The order of the members matters: they are destroyed from the last to the first, so the
    // model goes before the client model, the node and the summaries that its wallet refers to.
    std::vector<interfaces::WalletTxSummary> summaries;
    std::set<std::string> labelled;
    ScriptedNode node;
    std::unique_ptr<ClientModel> client;
    std::unique_ptr<WalletModel> model;
    // Not an owner: it points at the wallet handed over to the model, and lets the load benchmark
    // set the prepared list.
    ListWallet* list_wallet{nullptr};

    History()
    {
        benchqt::EnsureApplication();
        EnsureChain();
        // Comes after the chain is selected, since the summaries read the chain's parameters.
        summaries = Summaries();
        // Labels the addresses at positions 0, 100 and so on to 99900 of the list in id order,
        // 1,000 in all.
        for (size_t i = 0; i < summaries.size(); i += 100) labelled.insert(EncodeDestination(summaries[i].txout_address[0]));
        client = std::make_unique<ClientModel>(node, nullptr);
        auto wallet = std::make_unique<ListWallet>(summaries, labelled);
        // The raw pointer has to be taken before the next line moves the wallet away.
        list_wallet = wallet.get();
        model = std::make_unique<WalletModel>(std::move(wallet), *client, nullptr);
        // The constructor takes a client model by reference, so one is passed in and detached only
        // afterwards.
        model->setClientModel(nullptr);
    }
    // Built on the first call, so the benchmark that runs first pays for the set-up, before its
    // own timing starts. The later ones share the same object and must leave it fit for use.
    static History& Get()
    {
        static History history;
        return history;
    }
};

// Each side has an untimed preparation before its timed step: the model side drops the old table
// and readies a list, the plain side empties its records.
void GuiTxTableLoad100k(benchmark::State& state)
{
    History& h = History::Get();
    std::unique_ptr<TransactionTableModel> table;
    QList<TransactionRecord> records;
    const auto times = bench_pair::InterleavedPrepared(
        state,
        [&] {
            // Destroying the previous table and copying the summaries happen here so that neither
            // is charged to the construction.
            table.reset();
            h.list_wallet->prepared = h.summaries;
        },
        [&] { table = std::make_unique<TransactionTableModel>(nullptr, h.model.get()); },
        [&] { records.clear(); },
        [&] {
            // Each call returns a temporary that lives as long as the inner loop, so its records
            // can be moved out instead of copied.
            for (const auto& wtx : h.summaries) {
                for (TransactionRecord& rec : TransactionRecord::recordsForTransaction(wtx)) records.append(std::move(rec));
            }
        });
    benchmark::DoNotOptimize(records.size());
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}

// Sorts the shared table through a proxy of its own, so the table's row order is not touched for
// the other benchmarks.
void GuiTxTableSort100k(benchmark::State& state)
{
    History& h = History::Get();
    TransactionTableModel* table = h.model->transactionTableModel();
    TransactionFilterProxy proxy;
    proxy.setSourceModel(table);
    // The proxy compares the values of the edit role instead of the displayed text.
    proxy.setSortRole(Qt::EditRole);
    std::vector<TransactionRecord> base;
    for (const auto& wtx : h.summaries) {
        for (TransactionRecord& rec : TransactionRecord::recordsForTransaction(wtx)) base.push_back(std::move(rec));
    }
    std::vector<TransactionRecord> copy;
    // Sorting by column -1 puts the proxy back into source order before each timed sort. Without
    // it, a repeat of the same sort would find its work already done. The plain side takes a fresh
    // copy of the unsorted records for the same reason.
    const auto times = bench_pair::InterleavedPrepared(
        state, [&] { proxy.sort(-1); },
        [&] { proxy.sort(TransactionTableModel::Date, Qt::DescendingOrder); },
        [&] { copy = base; },
        [&] {
            std::stable_sort(copy.begin(), copy.end(), [](const TransactionRecord& a, const TransactionRecord& b) {
                // Later times come first, and among equal times the larger ordering key.
                if (a.time != b.time) return a.time > b.time;
                return a.orderKey > b.orderKey;
            });
        });
    benchmark::DoNotOptimize(copy.data());
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}

void GuiTxTableFilter100k(benchmark::State& state)
{
    History& h = History::Get();
    TransactionTableModel* table = h.model->transactionTableModel();
    TransactionFilterProxy proxy;
    proxy.setSourceModel(table);
    // A Qt proxy builds its row mapping when first asked, so this call gets that done before the
    // timing.
    benchmark::DoNotOptimize(proxy.rowCount());
    struct Row {
        QString address;
        QString label;
        QString txid;
    };
    std::vector<Row> rows;
    // The texts are read from the table's own roles, so the plain side tests the same strings that
    // the table gives out.
    for (int row = 0; row < table->rowCount(); ++row) {
        const QModelIndex index = table->index(row, 0);
        rows.push_back({index.data(TransactionTableModel::AddressRole).toString(), index.data(TransactionTableModel::LabelRole).toString(),
                        index.data(TransactionTableModel::TxHashRole).toString()});
    }
    // Two searches in turn, each matching the 1% of labelled rows.
    const QString searches[] = {QStringLiteral("MARKER"), QStringLiteral("marker")};
    // Advances only at the end of the plain step, so a model step and the plain step after it use
    // the same search. The text differs from the round before, so the proxy cannot treat the new
    // search as unchanged, while the case-insensitive test still matches the same rows.
    size_t round = 0;
    std::vector<Row> copy;
    size_t kept = 0;
    const auto times = bench_pair::InterleavedPrepared(
        state, [] {},
        [&] {
            proxy.setSearchString(searches[round % 2]);
            // Asking for the count makes the proxy finish any filtering it has put off, inside the
            // timed part.
            benchmark::DoNotOptimize(proxy.rowCount());
        },
        [&] { copy = rows; },
        [&] {
            const QString& text = searches[round % 2];
            const auto it = std::stable_partition(copy.begin(), copy.end(), [&](const Row& r) {
                return r.address.contains(text, Qt::CaseInsensitive) || r.label.contains(text, Qt::CaseInsensitive) ||
                       r.txid.contains(text, Qt::CaseInsensitive);
            });
            // The partition returns the end of the matching rows, so the distance from the start
            // is their number.
            kept = size_t(it - copy.begin());
            ++round;
        });
    benchmark::DoNotOptimize(kept);
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
    // With the same test on both sides the two counters agree; 1,000 labelled rows out of 100,000
    // are the 1% aimed for.
    state.counters["shown"] = proxy.rowCount();
    state.counters["kept"] = double(kept);
}

void GuiAmountText1M(benchmark::State& state)
{
    History& h = History::Get();
    TransactionTableModel* table = h.model->transactionTableModel();
    std::mt19937_64 rng(0xa11);
    std::vector<TransactionRecord> records(1000000);
    for (TransactionRecord& rec : records) {
        rec.asset = Params().GetConsensus().pegged_asset;
        // Gives amounts from -2,000,000,000,000 to 1,999,999,999,999, so both signs are formatted.
        rec.amount = CAmount(rng() % 4000000000000) - 2000000000000;
        rec.balanceCounted = true;
    }
    size_t total = 0;
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            // Adding up the lengths uses every text, so the compiler cannot drop the formatting.
            // Both sides add to the same total, which has no meaning of its own.
            for (const TransactionRecord& rec : records) total += size_t(table->amountText(rec, true, RudezuUnits::Always).size());
        },
        [&] {
            for (const TransactionRecord& rec : records) total += FormatMoney(rec.amount).size();
        });
    benchmark::DoNotOptimize(total);
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}

} // namespace

// A fixed iteration count keeps the library from running a benchmark again and again, with all its
// preparation, to find a count by itself.
BENCHMARK(GuiTxTableLoad100k)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(5));
BENCHMARK(GuiTxTableSort100k)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(3));
BENCHMARK(GuiTxTableFilter100k)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(4));
BENCHMARK(GuiAmountText1M)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(2));
