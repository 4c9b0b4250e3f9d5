// Importing a ranged descriptor through the wallet command next to the
// wallet call the command makes, a pair timed in alternation ("ratio" = the
// command's time over the bare call's):
//   ImportDescriptorRange1000  importdescriptors of wpkh(<tprv>/0/*) over
//                              [0,999] with timestamp "now" (so its rescan
//                              covers the last two hours of the generated
//                              chain only), called through its table row
//                              with the wallet's path and context, over
//                              CWallet::AddDescriptorToWallet of the same
//                              descriptor and range.
// Each side gets a fresh blank descriptor wallet on SQLite (with
// -unsafesqlitesync), made in the untimed preparation.
#include <bench/ecc_env.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>

#include <common/args.h>
#include <interfaces/chain.h>
#include <key.h>
#include <key_io.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <script/descriptor.h>
#include <test/util/temp_dir.h>
#include <test/util/wallet/node_fixture.h>
#include <test/util/wallet/tracking.h>
#include <wallet/context.h>
#include <wallet/records.h>
#include <wallet/rpc/wallet.h>
#include <wallet/wallet.h>
#include <wallet/wallet_list.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Measures what the importdescriptors command costs on top of the wallet call that does the
// import. The node, the context and the request parameters are shared by the runs, while each run
// imports into a new wallet, so no run meets a descriptor that is already there. The command finds
// its wallet by name through the context, so its preparation must register the wallet first; the
// direct side uses its wallet pointer and skips the context. Failed checks abort, in release
// builds too.
void Require(bool ok)
{
    if (!ok) std::abort();
}

// The fixed seed gives the same descriptor on each run, with the private key in it. The checksum
// covers the text before "#" and is appended because the direct side parses with require_checksum
// set.
std::string RangedDescriptor()
{
    CExtendedKey root;
    const std::vector<std::byte> seed(32, std::byte{0x42});
    root.SetSeed(seed);
    const std::string text = "wpkh(" + EncodeExtKey(root) + "/0/*)";
    return text + "#" + DescriptorChecksumOf(text);
}

void ImportDescriptorRange1000(benchmark::State& state)
{
    EnsureEcc();
    testutil::TempDir dir("korvane_bench_import");
    // These settings are process-wide and are made before the first wallet is created.
    g_args.ForceSetArg("-keypool", "1");
    g_args.ForceSetArg("-unsafesqlitesync", "1");
    wallet_test::InProcessNode node(wallet_test::NodeChain::GENERATED);
    Require(node.Ok());
    wallet::WalletContext context;
    context.chain = &node.Chain();
    context.args = &g_args;

    const CRPCCommand* row = nullptr;
    for (const CRPCCommand& r : wallet::GetWalletCommandTable()) {
        if (r.m_name == "importdescriptors") row = &r;
    }
    Require(row != nullptr);

    const std::string text = RangedDescriptor();
    UniValue entry(UniValue::VOBJ);
    entry.pushKV("desc", text);
    entry.pushKV("timestamp", "now");
    // Both ends are inclusive here, so 0 to 999 is 1000 scripts; the direct side writes the same
    // range as 0, 1000 with an exclusive end.
    UniValue range(UniValue::VARR);
    range.push_back(0);
    range.push_back(999);
    entry.pushKV("range", range);
    // The command's single argument is itself an array of imports, hence the double wrapping:
    // params is [[entry]].
    UniValue requests(UniValue::VARR);
    requests.push_back(entry);
    UniValue params(UniValue::VARR);
    params.push_back(requests);

    int64_t tip_time = 0;
    // Looked up once, outside the timed runs, as the creation time for the direct side's
    // descriptor.
    Require(node.Chain().findBlock(node.TipHash(), interfaces::FoundBlock().time(tip_time)));
    int made = 0;
    std::shared_ptr<wallet::CWallet> rpc_wallet;
    std::shared_ptr<wallet::CWallet> direct_wallet;
    // Both sides draw on one counter, so names run w0, w1, w2 and no wallet reuses another's file
    // in the shared directory.
    const auto fresh = [&] {
        auto wallet = wallet_test::MakeDescriptorWalletOn(&node.Chain(), dir.path(), "w" + std::to_string(made++), /*generation=*/false);
        Require(wallet != nullptr);
        return wallet;
    };
    const auto times = bench_pair::InterleavedPrepared(
        state,
        [&] {
            // Unregisters the previous run's wallet, so the context lists one wallet at a time. On
            // the first pass there is none to remove.
            if (rpc_wallet) wallet::RemoveWallet(context, rpc_wallet, std::nullopt);
            rpc_wallet = fresh();
            Require(wallet::AddWallet(context, rpc_wallet));
        },
        [&] {
            JSONRPCRequest request;
            request.m_method = "importdescriptors";
            request.m_params = params;
            request.m_mode = JSONRPCRequest::Execute;
            request.m_uri = "/wallet/" + rpc_wallet->GetName();
            request.m_context = &context;
            UniValue result;
            Require(row->m_actor(request, result, true));
            // The outcome of each import is reported inside the result, so the call's own return
            // value is not enough.
            Require(result.size() == 1 && result[0]["success"].get_bool());
        },
        [&] { direct_wallet = fresh(); },
        [&] {
            // Parsing is timed here because the command also has to parse the descriptor from
            // text. It fills keys with the private key that AddDescriptorToWallet needs.
            FlatSigningProvider keys;
            std::string error;
            const std::shared_ptr<Descriptor> descriptor = ParseDescriptor(text, keys, error, /*require_checksum=*/true);
            Require(descriptor != nullptr);
            wallet::WalletDescriptor wallet_descriptor(descriptor, uint64_t(tip_time), 0, 1000, 0);
            std::lock_guard lock(direct_wallet->m_wallet_mutex);
            Require(direct_wallet->AddDescriptorToWallet(wallet_descriptor, keys, "", false) != nullptr);
        });
    // The wallets are let go while the node and context they use still exist.
    if (rpc_wallet) wallet::RemoveWallet(context, rpc_wallet, std::nullopt);
    rpc_wallet.reset();
    direct_wallet.reset();
    // Later benchmarks in the same process share g_args, so the sync setting is switched back.
    g_args.ForceSetArg("-unsafesqlitesync", "0");
    state.counters["rpc_us"] = times.first_us;
    state.counters["direct_us"] = times.second_us;
    // A zero time for the direct side gives 0 instead of a division by zero; 30 ms over 20 ms
    // gives 1.5.
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(ImportDescriptorRange1000)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(10));

} // namespace
