// The address table's handling of the wallet's address-book notifications:
// 100,000 new entries announced one by one into an empty table (a binary
// search of the sorted rows, the row announcement, the insertion), against
// std::lower_bound and insert of the same address texts into a sorted
// QStringList; timed interleaved, reported as "ratio" (table ÷ list). The
// table belongs to a wallet model over a real (empty) wallet in a
// temporary folder.
#include <bench/interleaved.h>
#include <bench/run_limits.h>

#include <chainparams.h>
#include <common/args.h>
#include <init/node_interface.h>
#include <interfaces/node.h>
#include <interfaces/wallet.h>
#include <node/context.h>
#include <qt/addresstablemodel.h>
#include <qt/clientmodel.h>
#include <qt/platformstyle.h>
#include <qt/walletmodel.h>
#include <util/translation.h>
#include <wallet/context.h>
#include <wallet/db.h>
#include <wallet/wallet.h>
#include <wallet/wallet_list.h>
#include <wallet/walletdb.h>

#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include <unistd.h>

namespace {

// The texts of one announced entry, built ahead so that making strings stays out of the timing.
struct Notification {
    QString address;
    QString label;
};

// Makes the same entries on every run, as the seed is fixed. The addresses are 43 characters long,
// "ert1q" and 38 random ones, and only look like addresses, since no checksum is computed. Their
// random order spreads the insertions over the whole table instead of appending at the end.
std::vector<Notification> Notifications(size_t count)
{
    std::mt19937_64 rng(0xadd7e55);
    const QString charset = QStringLiteral("qpzry9x8gf2tvdw0s3jn54khce6mua7l");
    std::vector<Notification> notifications;
    notifications.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        QString address = QStringLiteral("ert1q");
        for (int k = 0; k < 38; ++k) address += charset[int(rng() % 32)];
        notifications.push_back({address, QStringLiteral("Payee ") + QString::number(i)});
    }
    return notifications;
}

void GuiAddressInsert100k(benchmark::State& state)
{
    SelectParams("regtest");
    // The process id keeps runs at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("korvane_bench_gaddr_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        wallet::DatabaseOptions options;
        options.required_format = wallet::DatabaseFormat::SQLITE;
        options.must_create = true;
        wallet::DatabaseStatus status;
        bilingual_str error;
        std::unique_ptr<wallet::WalletDatabase> database = wallet::MakeDatabase(dir / "w", options, status, error);
        if (!database) {
            state.SkipWithError(error.untranslated.c_str());
            return;
        }
        // The wallet gets a null chain, so it works without a node behind it. ReleaseWallet is the
        // deleter and runs when the last shared reference goes.
        std::shared_ptr<wallet::CWallet> core(new wallet::CWallet(nullptr, "w", g_args, std::move(database)), wallet::ReleaseWallet);
        wallet::WalletContext wallet_context;
        node::NodeContext node_context;
        const std::unique_ptr<interfaces::Node> node = MakeNodeInterface(node_context);
        const std::unique_ptr<const PlatformStyle> style(PlatformStyle::Instantiate(QStringLiteral("other")));
        {
            ClientModel client(*node, nullptr);
            WalletModel model(interfaces::MakeWallet(wallet_context, core), client, style.get());

            const std::vector<Notification> notifications = Notifications(100000);
            std::unique_ptr<AddressTableModel> table;
            QStringList list;
            // Each side is a pair, a preparation and the work to time. The preparations start
            // every round from empty; otherwise a second round would meet the 100,000 addresses of
            // the first, doubling the list and failing the count check below.
            const auto times = bench_pair::InterleavedPrepared(
                state, [&] { table = std::make_unique<AddressTableModel>(&model); },
                [&] {
                    for (const Notification& n : notifications) {
                        table->updateEntry(n.address, n.label, false, QStringLiteral("send"), wallet::CT_NEW);
                    }
                    benchmark::DoNotOptimize(table->rowCount());
                },
                [&] { list.clear(); },
                [&] {
                    for (const Notification& n : notifications) {
                        // lower_bound finds the first text not less than the new one, and its
                        // distance from the start is the index to insert at: "c" into "b", "d"
                        // goes to index 1. The list thus stays sorted, which the next search
                        // relies on.
                        list.insert(int(std::lower_bound(list.begin(), list.end(), n.address) - list.begin()), n.address);
                    }
                    benchmark::DoNotOptimize(list.size());
                });
            // Checks the state the last round left. A table that dropped notifications would look
            // fast, so its figures must not pass as a result.
            if (table->rowCount() != int(notifications.size()) || list.size() != int(notifications.size())) {
                state.SkipWithError("not every entry was inserted");
            }
            // The table was built on a pointer to the model, so it goes while the model still
            // exists.
            table.reset();
            state.counters["table_us"] = times.first_us;
            state.counters["list_us"] = times.second_us;
            state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
        }
        // Gives up this function's reference once the model's block has closed, and before the
        // folder with the wallet's database is removed.
        core.reset();
    }
    fs::remove_all(dir);
}

} // namespace

// The iteration count is set outright rather than found from a minimum time, as one round already
// means 100,000 insertions on each side.
BENCHMARK(GuiAddressInsert100k)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(5));
