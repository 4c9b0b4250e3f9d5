// The GUI's wallet side on a real regtest node in this process (the GUI
// tests' node fixture, started by the first benchmark here that needs it
// and shut down once that benchmark is done, see whole_node.h; a process
// starts one node, so the others skip then), each pair timed interleaved
// and reported as "ratio":
//   PsbtLoadFile1MB     the wallet frame's file path for a 1 MB PSBT (the
//                       regular-file checks, the bounded read, the decode)
//                       against PsbtFromBytes on the same bytes in memory;
//   FeePolicyRefresh100 the fee policy dialog's refresh over 100 listed
//                       assets against listKnownAssets alone;
//   GuiPrepareSend      WalletModel::prepareSend of a two-recipient payment
//                       against the createTransaction call it makes with
//                       the same recipients and coin control;
//   GuiBalancePollIdle  10,000 idle balance-poll ticks (same tip, no
//                       notification) against 10,000 reads of the client
//                       model's best block hash; "wallet_calls" counts the
//                       balance queries the ticks made (must be 0).
// One offscreen QApplication.
#include <bench/ecc_env.h>
#include <bench/gui_bench_node.h>
#include <bench/interleaved.h>
#include <bench/qt_app.h>
#include <bench/whole_node.h>

#include <qt/clientmodel.h>
#include <qt/feepolicydialog.h>
#include <qt/platformstyle.h>
#include <qt/preparedtransaction.h>
#include <qt/walletcontroller.h>
#include <qt/walletframe.h>
#include <qt/walletmodel.h>
#include <test/qt/fake_wallet.h>
#include <test/qt/regtest_node.h>
#include <test/qt/wallet_node.h>

#include <assets/asset_info.h>
#include <chainparams.h>
#include <interfaces/node.h>
#include <rpc/util.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <util/strencodings.h>
#include <psbt.h>
#include <random.h>
#include <streams.h>
#include <wallet/coincontrol.h>
#include <wallet/spend_request.h>

#include <QApplication>
#include <QTableWidget>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Measures GUI code paths against the cheaper calls beneath them. PsbtLoadFile1MB needs only chain
// parameters and a temporary file; the other three obtain a funded wallet and its models from
// BenchNode and skip when it returns null. That node is kept in g_bench_node, and
// TearDownBenchNode, registered before the node is made, takes it down again. Each benchmark first
// does its work once under Require, so the timed loops run on a path known to succeed.
UniValue Args(std::initializer_list<UniValue> values)
{
    UniValue params(UniValue::VARR);
    for (const UniValue& v : values) params.push_back(v);
    return params;
}

// Aborts the whole process instead of skipping, so a failed preparation cannot lead to a reported
// figure.
void Require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "gui wallet bench: %s\n", what);
        std::abort();
    }
}

/** Counts the balance queries a poll may make; forwards everything. */
class CountingWallet : public interfaces::fake::ForwardingWallet
{
public:
    using ForwardingWallet::ForwardingWallet;
    // Raised before forwarding, so a tryGetBalances call that returns false counts as well.
    std::atomic<int64_t> calls{0};
    interfaces::WalletBalances getBalances() override
    {
        ++calls;
        return ForwardingWallet::getBalances();
    }
    bool tryGetBalances(interfaces::WalletBalances& balances, uint256& block_hash) override
    {
        ++calls;
        return ForwardingWallet::tryGetBalances(balances, block_hash);
    }
};

// Owning pointer: set by BenchNode before the node starts, deleted and set back to null by
// TearDownBenchNode.
GuiBenchNode* g_bench_node{nullptr};

// The order follows the references: the controller was built on the client model and the client
// model on the node, so each goes before what it uses. The null check makes a repeated call do
// nothing.
void TearDownBenchNode()
{
    if (!g_bench_node) return;
    g_bench_node->controller.reset();
    g_bench_node->client.reset();
    g_bench_node->node.Shutdown();
    delete g_bench_node;
    g_bench_node = nullptr;
}

} // namespace

// Starts the node on the first call and returns the same one afterwards. Null means that the
// caller has to skip, either because a node has already run in this process or because the
// selected chain is no longer the one this node was started on.
GuiBenchNode* BenchNode()
{
    if (g_bench_node) return Params().NetworkIDString() == g_bench_node->network_id ? g_bench_node : nullptr;
    if (RegtestNodeRanBefore()) return nullptr;
    benchqt::EnsureApplication();
    bench_whole_node::Adopt(TearDownBenchNode);
    g_bench_node = new GuiBenchNode;
    GuiBenchNode& b = *g_bench_node;
    std::string error;
    HandEccToNode();
    Require(b.node.Start(error), "the node did not start");
    // Recorded once the node is up, for later calls to compare with the chain selected by then.
    b.network_id = Params().NetworkIDString();
    b.client = std::make_unique<ClientModel>(b.node.Node(), nullptr);
    b.controller = std::make_unique<WalletController>(*b.client, b.style.get(), nullptr);
    // A descriptor wallet on SQLite, as the GUI creates by default.
    b.node.Rpc("createwallet", Args({"bench", false, false, "", false, true}));
    // The wallet model appears through the Qt event loop, so events must be processed until the
    // controller lists it; front() below would be invalid on an empty list.
    Require(ProcessEventsUntil([&] { return !b.controller->walletModels().empty(); }), "no wallet model");
    b.model = b.controller->walletModels().front();
    const std::string mine = b.node.WalletRpc("bench", "getnewaddress").get_str();
    // Many small coins, as a used wallet holds.
    b.node.Rpc("generatetoaddress", Args({110, mine}));
    // Each payment goes to a new address of the same wallet, so the coins stay in it; the single
    // block mined next confirms them.
    for (int i = 0; i < 20; ++i) b.node.WalletRpc("bench", "sendtoaddress", Args({b.node.WalletRpc("bench", "getnewaddress"), 1}));
    b.node.Rpc("generatetoaddress", Args({1, mine}));
    // Created after the funding and kept as the two recipients of GuiPrepareSend.
    b.address_a = b.node.WalletRpc("bench", "getnewaddress").get_str();
    b.address_b = b.node.WalletRpc("bench", "getnewaddress").get_str();
    return &b;
}

namespace {

// Adds outputs until the decoded PSBT has at least the requested size; it may be larger, since the
// size is looked at only after every 500 outputs. The fixed random seed makes the result the same
// on every run.
std::vector<unsigned char> PsbtBytesOfSize(size_t size)
{
    CMutableTransaction tx;
    tx.vin.emplace_back(COutPoint(uint256::ONE, 0));
    FastRandomContext rng(true);
    std::vector<unsigned char> bytes;
    while (true) {
        const std::vector<unsigned char> program = rng.randbytes(32);
        // OP_0 followed by a 32-byte push makes a 34-byte script: one byte for the opcode, one for
        // the length and 32 of program.
        tx.vout.emplace_back(CTxOut(CBlindableAsset(CAsset(uint256::ONE)), CBlindableValue(1000),
                                    CScript() << OP_0 << program));
        // Encoding covers the whole transaction each time, so doing it after every output would
        // make the cost grow with the square of their number.
        if (tx.vout.size() % 500 != 0) continue;
        const std::string text = EncodePsbtBase64(PartiallySignedTx(tx, 2));
        bool invalid = false;
        bytes = ParseBase64Bytes(text.c_str(), &invalid);
        if (bytes.size() >= size) return bytes;
    }
}

void PsbtLoadFile1MB(benchmark::State& state)
{
    // No node is started here, so the chain parameters have to be selected by hand.
    SelectParams("regtest");
    const std::vector<unsigned char> bytes = PsbtBytesOfSize(1000000);
    // The process id keeps two benchmark processes running at once from sharing a file.
    const fs::path path = fs::temp_directory_path() / ("korvane_bench_psbt_" + std::to_string(::getpid()) + ".psbt");
    {
        // The stream closes at the end of this block, which flushes the bytes before the file is
        // loaded.
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    QString error;
    Require(LoadPsbtFile(path, error).has_value(), "the file did not decode");
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            QString e;
            benchmark::DoNotOptimize(LoadPsbtFile(path, e));
        },
        [&] {
            PartiallySignedTx psbt;
            std::string e;
            benchmark::DoNotOptimize(PsbtFromBytes(psbt, bytes, e));
        });
    fs::remove(path);
    state.counters["ratio"] = times.first_us / times.second_us;
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(PsbtLoadFile1MB)->Unit(benchmark::kMillisecond);

void FeePolicyRefresh100(benchmark::State& state)
{
    GuiBenchNode* node = BenchNode();
    if (node == nullptr) {
        state.SkipWithError("a node starts once per process: run this benchmark on its own");
        return;
    }
    GuiBenchNode& b = *node;
    UniValue rates(UniValue::VOBJ);
    FastRandomContext rng(true);
    // Random 256-bit asset ids with rates from 100,000,000 to 100,000,099, so that each entry
    // differs. The fixed seed yields the same ids when the function is called again, so the list
    // does not grow.
    for (int i = 0; i < 100; ++i) rates.pushKV(rng.rand256().GetHex(), 100000000 + i);
    b.node.Rpc("setfeeexchangerates", Args({rates, false}));
    FeePolicyDialog dialog(b.style.get(), nullptr);
    dialog.setModel(b.model);
    // At least 100, since the table may also show assets beyond those given rates here.
    Require(dialog.findChild<QTableWidget*>("feePolicyTable")->rowCount() >= 100, "fewer than 100 rows");
    const auto times = bench_pair::Interleaved(
        state, [&] { dialog.refresh(); }, [&] { benchmark::DoNotOptimize(b.node.Node().listKnownAssets()); });
    state.counters["ratio"] = times.first_us / times.second_us;
}
BENCHMARK(FeePolicyRefresh100)->Unit(benchmark::kMicrosecond);

void GuiPrepareSend(benchmark::State& state)
{
    GuiBenchNode* node = BenchNode();
    if (node == nullptr) {
        state.SkipWithError("a node starts once per process: run this benchmark on its own");
        return;
    }
    GuiBenchNode& b = *node;
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    QList<SendAssetsRecipient> recipients;
    for (const std::string* address : {&b.address_a, &b.address_b}) {
        SendAssetsRecipient r;
        r.address = QString::fromStdString(*address);
        r.asset = pegged;
        // In base units: 150,000,000 to each address, 300,000,000 for the payment, to which the
        // fee is added.
        r.amount = 150000000;
        recipients << r;
    }
    // The same payment in the wallet's own form. Decoding the addresses here keeps that work out
    // of the direct call's time.
    std::vector<wallet::WalletRecipient> wallet_recipients;
    for (const SendAssetsRecipient& r : recipients) {
        const CTxDestination dest = DecodeDestination(r.address.toStdString());
        wallet::WalletRecipient out;
        out.script = GetScriptForDestination(dest);
        out.amount = r.amount;
        out.asset = r.asset;
        out.blinding_pubkey = GetDestinationBlindingKey(dest);
        wallet_recipients.push_back(out);
    }
    const wallet::CCoinControl coin_control;
    {
        // An untimed trial, since the timed loop does not look at the returned status.
        PreparedTransaction prepared(recipients);
        Require(b.model->prepareSend(prepared, nullptr, coin_control).status == WalletModel::Ok, "prepareSend failed");
    }
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            // A new object for each round, so that no result is carried over; building it counts
            // towards the GUI's side.
            PreparedTransaction prepared(recipients);
            benchmark::DoNotOptimize(b.model->prepareSend(prepared, nullptr, coin_control));
        },
        [&] {
            // -1 asks for no particular change position. The call writes to these variables, so
            // they are set anew each round.
            int change_pos = -1;
            CAmount fee = 0;
            bilingual_str error;
            benchmark::DoNotOptimize(b.model->wallet().createTransaction(wallet_recipients, coin_control,
                                                                         !b.model->wallet().privateKeysDisabled(), change_pos,
                                                                         fee, nullptr, error));
        });
    state.counters["ratio"] = times.first_us / times.second_us;
}
BENCHMARK(GuiPrepareSend)->Unit(benchmark::kMillisecond);

void GuiBalancePollIdle(benchmark::State& state)
{
    GuiBenchNode* node = BenchNode();
    if (node == nullptr) {
        state.SkipWithError("a node starts once per process: run this benchmark on its own");
        return;
    }
    GuiBenchNode& b = *node;
    std::vector<std::unique_ptr<interfaces::Wallet>> wallets = b.node.Node().walletLoader().getWallets();
    Require(!wallets.empty(), "no wallet");
    auto counting = std::make_unique<CountingWallet>(std::move(wallets.front()));
    // Taken before the pointer is moved into the model; it stays valid because the model then owns
    // the wrapper.
    CountingWallet& counter = *counting;
    WalletModel model(std::move(counting), *b.client, b.style.get());
    // The first tick reads the balances for the tip; every later one idles.
    Require(ProcessEventsUntil([&] {
        // Waits for both conditions: a query has reached the wallet, and the model has recorded
        // the client's current tip. A query alone could belong to an older tip.
        model.pollBalanceChanged();
        return counter.calls > 0 && model.currentTipHash() == b.client->bestBlockHash();
    }), "the first poll did not read the wallet");
    model.pollBalanceChanged();
    // Reset after one more poll, so the queries of the settling phase are left out of
    // "wallet_calls".
    counter.calls = 0;
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            // 10,000 ticks make one measured round, as a single idle tick is too short to time
            // well; the other side repeats as often, so the ratio holds per call.
            for (int i = 0; i < 10000; ++i) model.pollBalanceChanged();
        },
        [&] {
            for (int i = 0; i < 10000; ++i) benchmark::DoNotOptimize(b.client->bestBlockHash());
        });
    state.counters["ratio"] = times.first_us / times.second_us;
    state.counters["wallet_calls"] = static_cast<double>(counter.calls.load());
    // The client model belongs to the shared node and outlives this local model, which is detached
    // from it before being destroyed.
    model.setClientModel(nullptr);
}
BENCHMARK(GuiBalancePollIdle)->Unit(benchmark::kMillisecond);

} // namespace
