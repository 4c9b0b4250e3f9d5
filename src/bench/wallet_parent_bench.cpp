// Catching up the parent-chain coin store, as a pair timed in alternation
// ("ratio" = the catch-up's time over the bare parse's):
//   ParentCatchUp10k  IncrementalParentScan of 20 parent blocks of 1,000
//                     two-in/two-out transactions (one input spending a
//                     stored coin, one output paying the wallet) against a
//                     10,000-coin store, through a loopback stand-in serving
//                     prepared reply texts, the store saved at the end; over
//                     parsing the same 20 reply texts. Also reported: the
//                     parent calls alone (fetch_us: the loopback exchange
//                     and its parse) and the final save (save_us).
// The store is copied afresh, untimed, before each catch-up.
#ifdef KORVANE_BENCH_HAVE_TESTHTTP

#include <bench/ecc_env.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>
#include <test/util/http/loopback_http_server.h>
#include <test/util/temp_dir.h>
#include <test/util/wallet/tracking.h>

#include <chainparams.h>
#include <common/args.h>
#include <mainchainrpc.h>
#include <outputtype.h>
#include <script/standard.h>
#include <util/strencodings.h>
#include <wallet/rpc/parent_scan.h>
#include <wallet/rpc/parent_store.h>
#include <wallet/wallet.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// Aborts in each build type, unlike assert, so the checks and any work done inside their argument
// survive NDEBUG.
void Require(bool ok)
{
    if (!ok) std::abort();
}

// STORED must be a multiple of TXS, since STORED / TXS (10 here) is the number of blocks that
// spend stored coins. The size check after the timing also relies on BLOCKS being twice that
// quotient, so change these three together.
constexpr int BLOCKS = 20;
constexpr int TXS = 1000;
constexpr int STORED = 10000;

// Writes n little-endian into the first four bytes and tag into the last, so equal numbers under
// different tags never collide. 1000 gives e8 03 00 00 at the front. The tags used are 0xb0 for
// block hashes, 0xc0 for stored coins, 0xd0 for block transactions and 0xe0 for inputs unknown to
// the store.
uint256 Numbered(uint32_t n, uint8_t tag)
{
    uint256 h;
    for (int k = 0; k < 4; ++k) h.begin()[k] = uint8_t(n >> (8 * k));
    h.begin()[31] = tag;
    return h;
}

// Splits the amount by integer division, so no rounding can creep in: 50007 becomes "0.00050007".
// v must not be negative, because the remainder would then carry a sign of its own.
std::string Amount(CAmount v)
{
    return tinyformat::format("%d.%08d", v / 100000000, v % 100000000);
}

void ParentCatchUp10k(benchmark::State& state)
{
    EnsureEcc();
    SelectParams("regtest");
    testutil::TempDir dir("korvane_bench_parent");
    std::shared_ptr<wallet::CWallet> wallet = wallet_test::MakeDescriptorWalletOn(nullptr, dir.path(), "w", /*generation=*/true);
    Require(wallet != nullptr);
    std::vector<std::string> owned;
    for (int i = 0; i < 50; ++i) {
        std::lock_guard lock(wallet->m_wallet_mutex);
        CTxDestination dest;
        bilingual_str error;
        Require(wallet->GetNewDestination(OutputType::BECH32, "", dest, error));
        const CScript script = GetScriptForDestination(dest);
        // Scripts are kept as hex text because both the stored coins and the "hex" fields of the
        // replies take them in that form.
        owned.push_back(ToHexString(std::span<const unsigned char>(script.data(), script.size())));
    }
    // A version 0 witness key-hash script whose 20-byte hash is all 0xff, so outputs paying it are
    // not the wallet's.
    const std::string foreign = "0014" + std::string(40, 'f');

    // The store: 10,000 coins at the wallet's scripts.
    wallet::ParentCoinStore base;
    base.loaded = true;
    // The store starts as scanned through height 0, with the same hash the responder returns for
    // "getblockhash 0". The catch-up therefore has blocks 1 to 20 left to do.
    base.scanned_height = 0;
    base.scanned_hash = Numbered(0, 0xb0).GetHex();
    base.full_scan_ms = 3'600'000;
    for (int i = 0; i < STORED; ++i) {
        wallet::ParentCoin coin;
        coin.txid = Numbered(uint32_t(i), 0xc0);
        coin.amount = 100000 + i;
        // The 50 scripts are used in turn, so coins 0, 50, 100 and so on share one.
        coin.script = owned[size_t(i) % owned.size()];
        coin.address = "stored";
        coin.height = 1;
        base.coins.push_back(coin);
    }

    // 20 blocks: transaction t of block b spends stored coin b*1000+t (the
    // first ten blocks) or an output an earlier block paid the wallet.
    std::map<std::string, std::string> replies; // request key -> reply body
    std::vector<std::string> block_texts;
    for (int b = 1; b <= BLOCKS; ++b) {
        UniValue block(UniValue::VOBJ);
        block.pushKV("hash", Numbered(uint32_t(b), 0xb0).GetHex());
        block.pushKV("height", b);
        block.pushKV("time", 1700000000 + b);
        // The last block has no successor field, as at the tip of a real chain.
        if (b < BLOCKS) block.pushKV("nextblockhash", Numbered(uint32_t(b + 1), 0xb0).GetHex());
        UniValue txs(UniValue::VARR);
        for (int t = 0; t < TXS; ++t) {
            // Serials run from 1000 (block 1, transaction 0) to 20999 (block 20, transaction 999),
            // so no txid repeats across blocks.
            const uint32_t serial = uint32_t(b * TXS + t);
            UniValue tx(UniValue::VOBJ);
            tx.pushKV("txid", Numbered(serial, 0xd0).GetHex());
            UniValue vin(UniValue::VARR);
            UniValue own_in(UniValue::VOBJ);
            // Blocks 1 to 10 use up the stored coins in order: block 1, t = 5 spends coin 5, and
            // block 10, t = 999 spends coin 9999.
            if (b <= STORED / TXS) {
                own_in.pushKV("txid", Numbered(uint32_t((b - 1) * TXS + t), 0xc0).GetHex());
                own_in.pushKV("vout", 0);
            } else {
                // Blocks 11 to 20 spend output 0 of the transaction ten blocks earlier: b = 11, t
                // = 5 gives serial 1005, which is transaction 5 of block 1. The payments of blocks
                // 11 to 20 stay unspent.
                own_in.pushKV("txid", Numbered(uint32_t((b - STORED / TXS) * TXS + t), 0xd0).GetHex());
                own_in.pushKV("vout", 0);
            }
            vin.push_back(own_in);
            UniValue other_in(UniValue::VOBJ);
            // This outpoint is in neither the store nor an earlier block, so the scan also has to
            // deal with inputs that match nothing.
            other_in.pushKV("txid", Numbered(serial, 0xe0).GetHex());
            other_in.pushKV("vout", 1);
            vin.push_back(other_in);
            tx.pushKV("vin", vin);
            UniValue vout(UniValue::VARR);
            for (int n = 0; n < 2; ++n) {
                UniValue out(UniValue::VOBJ);
                UniValue value;
                // The number is set from its text, which keeps the eight decimals exact instead of
                // passing through a double.
                value.setNumStr(Amount(50000 + t));
                out.pushKV("value", value);
                out.pushKV("n", n);
                UniValue spk(UniValue::VOBJ);
                spk.pushKV("hex", n == 0 ? owned[size_t(t) % owned.size()] : foreign);
                out.pushKV("scriptPubKey", spk);
                vout.push_back(out);
            }
            tx.pushKV("vout", vout);
            txs.push_back(tx);
        }
        block.pushKV("tx", txs);
        UniValue reply(UniValue::VOBJ);
        reply.pushKV("result", block);
        reply.pushKV("error", UniValue());
        reply.pushKV("id", 1);
        block_texts.push_back(reply.write());
        replies["getblock " + Numbered(uint32_t(b), 0xb0).GetHex()] = block_texts.back();
    }
    for (int h = 0; h <= BLOCKS; ++h) replies["getblockhash " + std::to_string(h)] = "{\"result\":\"" + Numbered(uint32_t(h), 0xb0).GetHex() + "\",\"error\":null,\"id\":1}";
    const std::string count_reply = "{\"result\":" + std::to_string(BLOCKS) + ",\"error\":null,\"id\":1}";

    LoopbackHttpServer server;
    // The lambda refers to replies and count_reply, which are declared before the server and so
    // outlive it. Neither may change once requests can arrive.
    server.SetResponder([&](const LoopbackHttpServer::Request& request) {
        UniValue body;
        Require(body.read(request.body));
        const std::string method = body["method"].get_str();
        if (method == "getblockcount") return LoopbackHttpServer::Response{200, count_reply};
        // getValStr yields text for numbers and strings alike, so heights and hashes share one
        // map. Only the first parameter enters the key; the verbosity of getblock is ignored. A
        // request that was not prepared aborts the run.
        const std::string key = method + " " + body["params"][0].getValStr();
        const auto it = replies.find(key);
        Require(it != replies.end());
        return LoopbackHttpServer::Response{200, it->second};
    });
    g_args.ForceSetArg("-mainchainrpchost", "127.0.0.1");
    g_args.ForceSetArg("-mainchainrpcport", std::to_string(server.Port()));
    g_args.ForceSetArg("-mainchainrpcpassword", "bench");

    wallet::ParentCoinStore store;
    size_t parsed = 0;
    // The arguments are the first side's preparation, the first side, the second side's
    // preparation and the second side. Copying base is needed each round because a scan spends the
    // coins and moves scanned_height to 20, leaving a second scan nothing to do.
    const auto times = bench_pair::InterleavedPrepared(
        state, [&] { store = base; },
        [&] {
            std::string reason;
            Require(wallet::IncrementalParentScan(*wallet, store, reason));
            Require(store.scanned_height == BLOCKS);
        },
        [] {},
        [&] {
            // Reset per round, so the check below sees one round's 20,000 transactions however
            // many rounds ran.
            parsed = 0;
            for (const std::string& text : block_texts) {
                UniValue reply;
                Require(reply.read(text));
                parsed += reply["result"]["tx"].size();
            }
        });
    // Every stored coin spent; each block's payments kept unless a later
    // block spent them.
    Require(parsed == size_t(BLOCKS * TXS));
    // 10,000 stored coins less 10,000 spent, plus 20,000 payments less the 10,000 spent by blocks
    // 11 to 20, leaves 10,000.
    Require(store.coins.size() == size_t((BLOCKS - STORED / TXS) * TXS));
    {
        // What of the catch-up is the parent calls themselves, and the save.
        const auto f0 = std::chrono::steady_clock::now();
        // One pass after the paired timing, with the server still answering. It covers the
        // getblock calls alone, not the height and hash lookups.
        for (int b = 1; b <= BLOCKS; ++b) {
            UniValue params(UniValue::VARR);
            params.push_back(Numbered(uint32_t(b), 0xb0).GetHex());
            params.push_back(2);
            Require(CallMainchainRpcChecked("getblock", params)["result"].isObject());
        }
        const auto f1 = std::chrono::steady_clock::now();
        state.counters["fetch_us"] = std::chrono::duration<double, std::micro>(f1 - f0).count();
        const auto t0 = std::chrono::steady_clock::now();
        // Saves the store as the last catch-up left it, so the figure is for 10,000 coins.
        // Rendering is then timed alone, to show how much of a save could be building the text.
        wallet::SaveParentCoinStore(*wallet, store);
        const auto t1 = std::chrono::steady_clock::now();
        (void)wallet::RenderParentCoinStore(store);
        const auto t2 = std::chrono::steady_clock::now();
        state.counters["save_us"] = std::chrono::duration<double, std::micro>(t1 - t0).count();
        state.counters["render_us"] = std::chrono::duration<double, std::micro>(t2 - t1).count();
    }
    state.counters["catchup_us"] = times.first_us;
    state.counters["parse_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
    // The wallet goes before its directory is removed at the end of the scope. Clearing the
    // arguments keeps later benchmarks in the process from calling this server's port.
    wallet.reset();
    g_args.ClearArgs();
}
BENCHMARK(ParentCatchUp10k)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(8));

} // namespace

#endif // KORVANE_BENCH_HAVE_TESTHTTP
