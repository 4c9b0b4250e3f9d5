// The committee share handler against the cryptography it cannot avoid:
// OnShare of a share for the block this node backs, whose proof of
// possession is already verified, next to the BLS signature check and the
// VRF check that such a share needs. The handler's own work (duplicate
// filter, shapes, round-state sections, tip and stake lookups) should be
// a small fraction on top: counter "ratio" = handler / (BLS + VRF).
#include <bls/bls.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <common/args.h>
#include <pos/next_height_seed.h>
#include <pos_producer.h>
#include <txmempool.h>
#include <util/time.h>
#include <validation_chainstate.h>
#include <validationinterface.h>
#include <vrf.h>

#include <bench/chainstate_env.h>
#include <bench/ecc_env.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>
#include <test/production/gossip_access.h>
#include <test/util/chain/generated_pos_chain.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>


static void GossipOnShare(benchmark::State& state)
{
    EnsureEcc();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("korvane_gossip_bench_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    g_args.ForceSetArg("-datadir", dir.string());
    // The event bus, shared with any other set-up alive in this run.
    const BenchEventBus bus;
    {
        PosChainOptions options;
        options.height = 2;
        PosTestChain chain(options);
        g_args.ClearPathCache();
        CTxMemPool mempool;
        auto chainman = std::make_unique<ChainstateManager>(g_args.GetBlocksDirPath());
        {
            ChainLock lock(g_chain_lock);
            CChainState& chainstate = chainman->InitializeChainstate(&mempool);
            chainman->m_blockman.m_block_tree_db =
                std::make_unique<CBlockTreeDatabase>(DBOptions{.path = g_args.GetBlocksDirPath() / "index"});
            if (!chainman->LoadBlockIndex() || !chainstate.LoadGenesisBlock()) state.SkipWithError("chain state");
            chainstate.OpenCoinsDB(1 << 20, false, false);
            chainstate.InitCoinsCache(4 << 20);
            CBlockIndex* genesis = chainman->m_blockman.LookupBlockIndex(Params().GenesisBlock().GetHash());
            BlockValidationState vstate;
            if (!genesis || !chainstate.ConnectBlock(Params().GenesisBlock(), vstate, genesis, chainstate.CoinsTip(), nullptr)) {
                state.SkipWithError("genesis");
            }
            chainstate.m_chain.SetTip(genesis);
        }
        for (size_t h = 1; h < chain.Blocks().size(); ++h) {
            (void)chainman->ProcessNewBlock(Params(), std::make_shared<const CBlock>(chain.Blocks()[h]), true, nullptr);
        }
        // From here shares carry their own proofs of possession and VRF
        // proofs: the committee that is not registered in public (the test
        // chain restores the setting).
        g_pos_public_committee = false;
        auto producer = std::make_unique<PosProducer>(*chainman, mempool, Params(), nullptr, std::vector<CKey>{});

        const CBlock block = chain.BuildBlock();
        const uint256 hash = block.GetHash();
        const PosShare share = MakeStakerShare(chain, 0, hash);
        const uint256 seed = NextHeightSeed(chain.Tip());
        PosGossipHandlerAccess::BackBlock(*producer, int32_t(chain.Tip()->nHeight) + 1, hash);
        // The first share verifies and caches the proof of possession.
        if (producer->OnShare(share) != POS_GOSSIP_RELAY || !PosGossipHandlerAccess::Kept(*producer, share.member_key)) {
            state.SkipWithError("the share was not taken as a current share");
        }

        bool ok = true;
        const bench_pair::CPairTimes times = bench_pair::Interleaved(
            state,
            [&] {
                PosGossipHandlerAccess::ForgetShares(*producer);
                ok &= producer->OnShare(share) == POS_GOSSIP_RELAY;
                benchmark::DoNotOptimize(ok);
            },
            [&] {
                std::vector<unsigned char> output;
                ok &= BlsVerifySignature(share.bls_pubkey, std::span<const unsigned char>(hash.begin(), hash.size()), share.bls_sig);
                ok &= VrfVerify(share.member_key, std::span<const unsigned char>(seed.begin(), seed.size()), share.vrf_proof, output);
            });
        if (!ok) state.SkipWithError("a check failed");
        state.counters["onshare_us"] = times.first_us;
        state.counters["crypto_us"] = times.second_us;
        state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;

        producer.reset();
        SyncWithValidationInterfaceQueue();
        {
            ChainLock lock(g_chain_lock);
            chainman.reset();
        }
    }
    g_args.ClearPathCache();
    std::filesystem::remove_all(dir);
}
BENCHMARK(GossipOnShare)->Unit(benchmark::kMicrosecond)->MinTime(BenchMinTime(2.0));
