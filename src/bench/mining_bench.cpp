// The mining commands against the work they wrap, each pair timed in
// alternation under the same load:
//   GetBlockTemplate5k: getblocktemplate through the command table over a
//     pool of 5,000 signed entries (a tenth of them in chains of five) on
//     regtest (a stake chain's template is valid only with a leader, which
//     getblocktemplate never has). ratio: a rebuilding call against
//     CreateNewBlock alone; warm_ratio: a call answered from the cache
//     against a rebuilding one.
//   MusigRpcRound3: three signers' musignonce, musigpartialsign and the
//     musigaggregate through the command table against the same steps
//     called directly. ratio: table over direct.
#include <bench/ecc_env.h>
#include <bench/interleaved.h>

#include <bench/accept_env.h>
#include <bench/run_limits.h>
#include <test/util/rpc/rpc_test_setup.h>
#include <test/validation/p2wpkh_spends.h>

#include <key_io.h>
#include <musig.h>
#include <primitives/chainmode.h>
#include <node/miner.h>
#include <node/context.h>
#include <rpc/mining.h>
#include <rpc/server.h>
#include <util/strencodings.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Calls RPC commands through g_rpc_table and sets them beside direct calls of the code beneath.
// Both benchmarks prepare the ECC environment and the command table, then hand two lambdas to the
// interleaved timer and turn its means into counters. GetBlockTemplate5k fills a pool through
// AcceptToMemoryPool and lends it, with the chain manager, to the RPC node; its first lambda must
// run before the second, whose last request relies on the template cached by the first.
// MusigRpcRound3 needs no chain and passes nonces and partial signatures from step to step.
void EnsureMiningCommands()
{
    // Both benchmarks ask for the commands, and the library may enter a benchmark function more
    // than once; the table must get them a single time.
    static std::once_flag once;
    std::call_once(once, [] { RegisterMiningCommands(g_rpc_table); });
}

UniValue Array(const std::vector<std::string>& items)
{
    UniValue out(UniValue::VARR);
    for (const std::string& item : items) out.push_back(item);
    return out;
}

/** Signed spends of fresh coins into the pool: singles, then chains. */
int FillPool(CChainState& chainstate, int singles, int chains, int chain_length)
{
    const CAsset asset = Params().GetConsensus().pegged_asset;
    const uint256 genesis = Params().GetConsensus().hashGenesisBlock;
    ChainLock lock(g_chain_lock);
    CCoinsViewCache& coins = chainstate.CoinsTip();
    const int height = chainstate.m_chain.Height();
    // One made-up transaction id serves all funding coins; the output index i keeps their
    // outpoints apart.
    uint256 funding;
    funding.data()[0] = 0xc3;
    uint32_t next_key = 0x20000;
    int entries = 0;
    // Spends one coin to a new key and returns the new output with its key, ready to be the next
    // input of a chain. Only accepted transactions are counted.
    const auto spend = [&](const p2wpkh_spends::Funded& in, CAmount fee) {
        const uint32_t key = next_key++;
        CMutableTransaction mtx;
        mtx.vin.emplace_back(in.outpoint, CScript(), 0xfffffffe);
        mtx.vout.push_back(p2wpkh_spends::Output(asset, in.out.nValue.GetAmount() - fee, p2wpkh_spends::P2WPKH(p2wpkh_spends::KeyOf(key).GetPubKey())));
        // In this mode the fee is an output of its own with an empty script, so a 1,000,000 coin
        // with fee 300 splits into 999,700 and 300. It must be added before signing, since the
        // signature covers the outputs.
        if (g_con_quillonmode) mtx.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(fee), CScript());
        p2wpkh_spends::SignInput(mtx, 0, {in}, genesis, STANDARD_SCRIPT_VERIFY_FLAGS);
        // Builds from a copy of mtx, which leaves mtx.vout[0] intact for the return value below.
        const SharedTransaction tx = MakeTransactionRef(CTransaction(mtx));
        const MempoolAcceptResult result = AcceptToMemoryPool(chainstate, tx, GetTimeSecondsMockable(), false, false);
        if (result.m_result_type == MempoolAcceptResult::ResultType::ACCEPTED) {
            ++entries;
        }
        return p2wpkh_spends::Funded{COutPoint(tx->GetHash(), 0), mtx.vout[0], p2wpkh_spends::KeyOf(key)};
    };
    for (int i = 0; i < singles + chains; ++i) {
        const uint32_t key = next_key++;
        const CTxOut out = p2wpkh_spends::Output(asset, 1'000'000, p2wpkh_spends::P2WPKH(p2wpkh_spends::KeyOf(key).GetPubKey()));
        const COutPoint prev(funding, uint32_t(i));
        // Put straight into the coin cache at the tip's height and not as coinbase, so no block
        // has to be mined and no maturity awaited.
        coins.InsertCoin(prev, Coin(out, uint32_t(height), false), false);
        p2wpkh_spends::Funded coin{prev, out, p2wpkh_spends::KeyOf(key)};
        const int length = i < singles ? 1 : chain_length;
        // Fees range from 300 to 3299: i + k = 1 gives 2654435761 % 3000 = 2761, so 3061. Five
        // links take at most 16,495 from the million, so a chain of five never runs out. Assigning
        // back to coin is what links the chain.
        for (int k = 0; k < length; ++k) coin = spend(coin, 300 + CAmount((uint64_t(i + k) * 2654435761u) % 3000));
    }
    return entries;
}

void GetBlockTemplate5k(benchmark::State& state)
{
    EnsureEcc();
    EnsureMiningCommands();
    RpcTestSetup rpc;
    bench_accept::AcceptChain chain("gbt5k");
    // The node's owning pointers only borrow these two objects. They must be released before this
    // function returns, or the objects would be deleted twice.
    rpc.Node().chainman.reset(&chain.Chainstate().m_chainman);
    rpc.Node().mempool.reset(&chain.Pool());
    // 4,500 singles and 100 chains of five make 5,000 entries from 4,600 funding coins.
    const int entries = FillPool(chain.Chainstate(), 4500, 100, 5);

    UniValue request(UniValue::VOBJ);
    request.pushKV("rules", Array({"segwit"}));
    UniValue params(UniValue::VARR);
    params.push_back(request);
    size_t transactions = 0;
    double cnb_us = 0, cached_us = 0;
    using clock = std::chrono::steady_clock;
    const bench_pair::CPairTimes times = bench_pair::Interleaved(
        state,
        [&] {
            // Forces the request below to build a template, which then stays cached for the other
            // side.
            ResetBlockTemplateCache();
            const UniValue t = g_rpc_table.execute(rpc.MakeRequest("getblocktemplate", params));
            transactions = t["transactions"].size();
            benchmark::DoNotOptimize(transactions);
        },
        [&] {
            // This side does two things, so it keeps its own clock readings; the pair's second_us
            // would lump them together and is not used.
            const auto t0 = clock::now();
            std::unique_ptr<node::BlockTemplate> tmpl =
                node::BlockTemplateBuilder(chain.Chainstate(), chain.Pool(), Params()).CreateNewBlock(CScript() << OP_TRUE);
            benchmark::DoNotOptimize(tmpl.get());
            const auto t1 = clock::now();
            const UniValue cached = g_rpc_table.execute(rpc.MakeRequest("getblocktemplate", params));
            benchmark::DoNotOptimize(cached.size());
            const auto t2 = clock::now();
            cnb_us += std::chrono::duration<double, std::micro>(t1 - t0).count();
            cached_us += std::chrono::duration<double, std::micro>(t2 - t1).count();
        });
    const double n = state.iterations() > 0 ? double(state.iterations()) : 1.0;
    cnb_us /= n;
    cached_us /= n;
    // Drops the cached template while the chain and pool it was built from still exist.
    ResetBlockTemplateCache();
    (void)rpc.Node().chainman.release();
    (void)rpc.Node().mempool.release();
    state.counters["rebuild_ms"] = times.first_us / 1000.0;
    state.counters["create_ms"] = cnb_us / 1000.0;
    state.counters["cached_ms"] = cached_us / 1000.0;
    // With 60 ms to rebuild, 50 ms to create and 6 ms from the cache, ratio is 1.2 and warm_ratio
    // 0.1.
    state.counters["ratio"] = cnb_us > 0 ? times.first_us / cnb_us : 0.0;
    state.counters["warm_ratio"] = times.first_us > 0 ? cached_us / times.first_us : 0.0;
    state.counters["entries"] = entries;
    state.counters["transactions"] = double(transactions);
}

void MusigRpcRound3(benchmark::State& state)
{
    EnsureEcc();
    EnsureMiningCommands();
    RpcTestSetup rpc;
    std::vector<CKey> keys;
    std::vector<CPubKey> members;
    std::vector<std::string> wifs, member_hex;
    for (uint32_t i = 0; i < 3; ++i) {
        keys.push_back(p2wpkh_spends::KeyOf(0x3100 + i));
        members.push_back(keys.back().GetPubKey());
        wifs.push_back(EncodeSecret(keys.back()));
        member_hex.push_back(ToHexString(std::span<const unsigned char>(members.back().begin(), members.back().size())));
    }
    const std::vector<unsigned char> msg(32, 0x5c);
    const std::string msg_hex = ToHexString(msg);
    const UniValue member_list = Array(member_hex);
    // Shared by both sides and raised on each run, so no session id returns and no nonce is asked
    // for twice under one id: the first pair uses rpc1a to rpc1c, then direct2a to direct2c.
    uint64_t session = 0;

    const bench_pair::CPairTimes times = bench_pair::Interleaved(
        state,
        [&] {
            const std::string id = "rpc" + std::to_string(++session);
            std::vector<std::string> nonces, partials;
            for (size_t i = 0; i < 3; ++i) {
                UniValue p(UniValue::VARR);
                p.push_back(id + char('a' + i));
                p.push_back(wifs[i]);
                p.push_back(member_list);
                p.push_back(msg_hex);
                nonces.push_back(rpc.CallOk("musignonce", p)["pubnonce"].get_str());
            }
            const UniValue nonce_list = Array(nonces);
            // A second loop is needed because each partial signature takes the nonces of all three
            // signers.
            for (size_t i = 0; i < 3; ++i) {
                UniValue p(UniValue::VARR);
                p.push_back(id + char('a' + i));
                p.push_back(wifs[i]);
                p.push_back(member_list);
                p.push_back(nonce_list);
                p.push_back(msg_hex);
                partials.push_back(rpc.CallOk("musigpartialsign", p)["partialsig"].get_str());
            }
            UniValue p(UniValue::VARR);
            p.push_back(member_list);
            p.push_back(nonce_list);
            p.push_back(Array(partials));
            p.push_back(msg_hex);
            benchmark::DoNotOptimize(rpc.CallOk("musigaggregate", p));
        },
        [&] {
            const std::string id = "direct" + std::to_string(++session);
            std::vector<std::vector<unsigned char>> nonces, partials;
            std::string error;
            for (size_t i = 0; i < 3; ++i) {
                const std::string sid = id + char('a' + i);
                nonces.push_back(MusigNonce(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(sid.data()), sid.size()),
                                            keys[i], members, msg, error));
            }
            for (size_t i = 0; i < 3; ++i) {
                // Must equal the id given to MusigNonce: no secret nonce is passed here, so the id
                // is the only link to the first step.
                const std::string sid = id + char('a' + i);
                partials.push_back(MusigPartialSign(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(sid.data()), sid.size()),
                                                    keys[i], members, nonces, msg, error));
            }
            benchmark::DoNotOptimize(MusigAggregate(members, nonces, partials, msg));
        });
    state.counters["rpc_us"] = times.first_us;
    state.counters["direct_us"] = times.second_us;
    // What exceeds 1 is the cost of dispatch, JSON and the text forms of keys, nonces and
    // signatures, since the direct side passes keys and bytes.
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0.0;
}

} // namespace

BENCHMARK(GetBlockTemplate5k)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(10));
BENCHMARK(MusigRpcRound3)->Unit(benchmark::kMicrosecond)->Iterations(BenchIterations(300));
