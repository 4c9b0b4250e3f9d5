// Signed-block proposals on a custom chain with signed blocks and dynamic
// federation (its signblockscript OP_TRUE, so the current entry asks for the
// witness script hash of OP_TRUE): getnewblockhex fills that witness and its
// proposals carry proposed parameters; combineblocksigs joins signatures;
// generation there needs no proof of work.
#include <test/util/temp_dir.h>
#include <test/rpc/mining/mining_fixture.h>

#include <block_proof.h>
#include <chain.h>
#include <chainparams.h>
#include <primitives/chainmode.h>
#include <script/standard.h>

#include <shutdown.h>
#include <test/util/http/loopback_http_server.h>
#include <test/util/wait_for_state.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <random>
#include <string>

#include <unistd.h>

namespace {

// Assembles a small node by hand: scheduler thread, pool, chainstate manager and a block index on
// disk, all on the custom chain. The fixture owns these objects and the RPC context borrows them,
// so TearDown has to undo SetUp in a careful order.
class SignedChainTest : public ::testing::Test
{
protected:
    std::unique_ptr<RpcTestSetup> m_rpc;
    std::filesystem::path m_dir;
    CScheduler m_scheduler;
    std::unique_ptr<CTxMemPool> m_pool;
    std::unique_ptr<ChainstateManager> m_chainman;
    CChainState* m_chainstate{nullptr};
    // Names of the forced settings that TearDown erases. SetUp appends those from ChainArgs, so a
    // setting added by a derived fixture is removed as well.
    std::vector<std::string> m_forced{"-con_rudezu_anchor", "-validateanchor", "-fmineblocksondemand", "-datadir"};

    /** Options set before the chain is selected, removed at the end. */
    virtual std::vector<std::pair<std::string, std::string>> ChainArgs() const { return {}; }

    void SetUp() override
    {
        EnsureMiningCommands();
        m_rpc = std::make_unique<RpcTestSetup>();
        m_dir = testutil::MakeTempDir("korvane_signedchain");
        // The thread must be serving the queue before blocks are processed, because validation
        // callbacks are delivered through this scheduler.
        m_scheduler.serviceThread = std::thread([this] { m_scheduler.serviceQueue(); });
        MainSignalsInstance().AttachScheduler(m_scheduler);
        g_args.ForceSetArg("-datadir", m_dir.string());
        g_args.ForceSetArg("-con_rudezu_anchor", "0");
        g_args.ForceSetArg("-validateanchor", "0");
        g_args.ForceSetArg("-fmineblocksondemand", "1");
        // Applied after the defaults, so a derived fixture can override them, as the anchored one
        // does with -con_rudezu_anchor. The name is then listed twice in m_forced, and erasing it
        // a second time does nothing.
        for (const auto& [name, value] : ChainArgs()) {
            g_args.ForceSetArg(name, value);
            m_forced.push_back(name);
        }
        SelectParams("miningsigned");
        // Paths depend on the data directory and the chain, both just changed. A cached path would
        // send the block files below to the former place.
        g_args.ClearPathCache();
        m_pool = std::make_unique<CTxMemPool>(nullptr, 1);
        m_chainman = std::make_unique<ChainstateManager>(g_args.GetBlocksDirPath());
        {
            ChainLock lock(g_chain_lock);
            // The steps in this block build on each other: the index database is opened before the
            // index is loaded, the genesis block is stored before it is looked up, and the coins
            // database exists before its cache.
            m_chainstate = &m_chainman->InitializeChainstate(m_pool.get());
            m_chainman->m_blockman.m_block_tree_db =
                std::make_unique<CBlockTreeDatabase>(DBOptions{.path = g_args.GetBlocksDirPath() / "index"});
            ASSERT_TRUE(m_chainman->LoadBlockIndex());
            ASSERT_TRUE(m_chainstate->LoadGenesisBlock());
            m_chainstate->OpenCoinsDB(1 << 20, false, false);
            m_chainstate->InitCoinsCache(8 << 20);
            CBlockIndex* genesis = m_chainman->m_blockman.LookupBlockIndex(Params().GenesisBlock().GetHash());
            // The tip is set by hand on genesis. The active chain and the coins view must name the
            // same block, or connecting the first block would start from a mismatched state.
            m_chainstate->m_chain.SetTip(genesis);
            m_chainstate->CoinsTip().SetBestBlock(genesis->GetBlockHash());
            m_chainstate->PruneBlockIndexCandidates();
        }
        // The node's pointers now hold the same objects as the fixture's own. TearDown must
        // release them before the members are destroyed, or both owners would delete the same
        // object.
        m_rpc->Node().chainman.reset(m_chainman.get());
        m_rpc->Node().mempool.reset(m_pool.get());
        // The template cache outlives a single test, so one left from another chain has to go
        // before the first call here, and again in TearDown.
        ResetBlockTemplateCache();
    }

    void TearDown() override
    {
        ResetBlockTemplateCache();
        (void)m_rpc->Node().chainman.release();
        (void)m_rpc->Node().mempool.release();
        // Waits for the queued callbacks, which needs the scheduler still running. It is stopped
        // after that, leftovers are run on this thread, and only then are the listeners removed
        // and the signals detached.
        SyncWithValidationInterfaceQueue();
        m_scheduler.stop();
        MainSignalsInstance().RunQueuedCallbacksNow();
        RemoveAllValidationListeners();
        MainSignalsInstance().DetachScheduler();
        {
            ChainLock lock(g_chain_lock);
            // The chainstate gives up its pool pointer before the manager goes, and the pool is
            // destroyed last, so neither is left pointing at a dead object.
            m_chainstate->m_mempool = nullptr;
            m_chainstate = nullptr;
            m_chainman.reset();
        }
        m_pool.reset();
        g_args.LockSettings([&](util::Settings& settings) {
            // Settings are stored without the leading dash, so "-datadir" is erased as "datadir".
            for (const std::string& name : m_forced) settings.forced_values.erase(name.substr(1));
        });
        // Later tests expect regtest. It is selected after the forced settings are gone, so none
        // of them shapes its parameters.
        SelectParams("regtest");
        g_args.ClearPathCache();
        std::error_code ec;
        // The databases were closed with the manager above. The error code overload keeps a failed
        // removal from throwing out of TearDown.
        std::filesystem::remove_all(m_dir, ec);
        m_rpc.reset();
    }

    RpcOutcome Call(const std::string& method, const UniValue& params = UniValue(UniValue::VARR)) { return m_rpc->Call(method, params); }
    UniValue CallOk(const std::string& method, const UniValue& params = UniValue(UniValue::VARR)) { return m_rpc->CallOk(method, params); }
    int Height()
    {
        // Locks for each reading, which lets the shutdown test poll the height while another
        // thread mines.
        ChainLock lock(g_chain_lock);
        return m_chainstate->m_chain.Height();
    }
};

TEST_F(SignedChainTest, ProposalsCarryTheTrueWitnessAndProposedParameters)
{
    ASSERT_TRUE(g_signed_blocks);
    const CBlock block = DecodeBlock(CallOk("getnewblockhex").get_str());
    EXPECT_EQ(ToHexString(block.m_dynafed_params.m_current.m_signblockscript),
              "00204ae81572f06e1b88fd5ced7a1a000945432e83e1551e6f721ee9c00b8cc33260");
    ASSERT_EQ(block.m_signblock_witness.stack.size(), 1u);
    // The witness holds nothing but the script 51 itself. OP_TRUE needs no input, so the proof is
    // complete, and the block can be submitted as it came.
    EXPECT_EQ(block.m_signblock_witness.stack[0], std::vector<unsigned char>{0x51});
    EXPECT_TRUE(CheckProof(block, Params().GetConsensus())) << "no signature needed";
    EXPECT_TRUE(CallOk("submitblock", Params(Hex(block))).isNull());
    EXPECT_EQ(Height(), 1);

    UniValue proposed(UniValue::VOBJ);
    const std::string wsh_true = "00204ae81572f06e1b88fd5ced7a1a000945432e83e1551e6f721ee9c00b8cc33260";
    proposed.pushKV("signblockscript", wsh_true);
    proposed.pushKV("max_block_witness", 100);
    proposed.pushKV("fedpegscript", "52");
    // Hex is read here up to the first other character: "0a0bzz" gives the bytes 0a 0b, and "zz"
    // gives an empty element that is kept in the list.
    proposed.pushKV("extension_space", Params("0a0bzz", "zz"));
    const CBlock with_params = DecodeBlock(CallOk("getnewblockhex", Params(0, proposed)).get_str());
    const ConsensusParamEntry& entry = with_params.m_dynafed_params.m_proposed;
    EXPECT_EQ(entry.m_type, ConsensusParamEntry::FULL_PARAMS);
    EXPECT_EQ(ToHexString(entry.m_signblockscript), wsh_true);
    EXPECT_EQ(entry.m_max_block_witness, 100u);
    // The peg script is passed in raw, and the entry holds its witness script hash program: 52 is
    // OP_2. The signblockscript, in contrast, is taken over unchanged.
    EXPECT_EQ(entry.m_fedpeg_program, GetScriptForDestination(WitnessV0ScriptHash(CScript() << OP_2)));
    EXPECT_EQ(entry.m_extension_space, (std::vector<std::vector<unsigned char>>{{0x0a, 0x0b}, {}}));

    struct Case {
        const char* key;
        UniValue value;
        std::string message;
    };
    // Each case replaces one key of parameters that were just accepted, so the message belongs to
    // that key. The single digit "5" is refused for its odd length.
    for (const Case& c : std::vector<Case>{{"signblockscript", UniValue(""), "signblockscript must be hex"},
                                           {"signblockscript", UniValue("5"), "signblockscript must be hex"},
                                           {"max_block_witness", UniValue(-1), "max_block_witness must be non-negative"},
                                           {"fedpegscript", UniValue("zz"), "fedpegscript must be hex"}}) {
        UniValue bad = proposed;
        bad.pushKV(c.key, c.value);
        const RpcOutcome out = Call("getnewblockhex", Params(0, bad));
        EXPECT_EQ(out.code(), -8) << c.key;
        EXPECT_EQ(out.message(), c.message);
    }
}

TEST_F(SignedChainTest, CombineBlockSigs)
{
    const std::string proposal = CallOk("getnewblockhex").get_str();
    RpcOutcome out = Call("combineblocksigs", Params(proposal, UniValue(UniValue::VARR)));
    EXPECT_EQ(out.code(), -8);
    // The block commits only to the hash of its signing script, so the script itself has to come
    // from the caller.
    EXPECT_EQ(out.message(), "Signing dynamic blocks requires the witnessScript argument");

    // An empty witness script adds nothing: the proof is not complete.
    UniValue result = CallOk("combineblocksigs", Params(proposal, UniValue(UniValue::VARR), ""));
    // getnewblockhex had already filled the witness, yet the answer is false: the proof is judged
    // by what this call puts together, not by the witness the proposal arrived with.
    EXPECT_FALSE(result["complete"].get_bool());
    // The witness script of OP_TRUE completes it without signatures.
    result = CallOk("combineblocksigs", Params(proposal, UniValue(UniValue::VARR), "51"));
    EXPECT_EQ(result.getKeys(), (std::vector<std::string>{"hex", "complete"}));
    EXPECT_TRUE(result["complete"].get_bool());
    // The tip moves past the proposal here. The calls below still use it, which works because
    // combineblocksigs does not ask whether the block extends the tip.
    EXPECT_TRUE(CallOk("submitblock", Params(result["hex"])).isNull());

    const CPubKey key = p2wpkh_spends::KeyOf(5).GetPubKey();
    UniValue pair(UniValue::VOBJ);
    // Dropping the first byte leaves 32 bytes that are valid hex but no public key. The signature
    // is valid hex too, so the pair is not skipped and the key check is reached.
    pair.pushKV("pubkey", ToHexString(std::vector<unsigned char>(key.begin() + 1, key.end())));
    pair.pushKV("sig", "3044");
    out = Call("combineblocksigs", Params(proposal, Params(pair), "51"));
    EXPECT_EQ(out.code(), -22);
    EXPECT_EQ(out.message(), "Bad pubkey");
    // Pairs that are not hex are skipped silently.
    UniValue odd(UniValue::VOBJ);
    odd.pushKV("pubkey", ToHexString(std::vector<unsigned char>(key.begin(), key.end())));
    // Three digits are not valid hex. The key is well formed, so the signature alone causes the
    // pair to be passed over.
    odd.pushKV("sig", "abc");
    EXPECT_TRUE(Call("combineblocksigs", Params(proposal, Params(odd), "51")).ok());
    // The witness script is missing here as well, but the block is decoded first, so the decode
    // error wins.
    EXPECT_EQ(Call("combineblocksigs", Params("zz", UniValue(UniValue::VARR))).message(), "Block decode failed");
}

TEST_F(SignedChainTest, GenerationNeedsNoProofOfWork)
{
    const std::string address = EncodeDestination(WitnessV0KeyHash(PKHash(p2wpkh_spends::KeyOf(9).GetPubKey())));
    // The third argument limits the attempts at proof of work. No nonce is searched on this chain,
    // so even 0 lets both blocks through.
    const UniValue hashes = CallOk("generatetoaddress", Params(2, address, 0));
    EXPECT_EQ(hashes.size(), 2u) << "a budget of 0 is never consulted";
    EXPECT_EQ(Height(), 2);
    const UniValue info = CallOk("getmininginfo");
    EXPECT_FALSE(info.exists("difficulty"));
    EXPECT_EQ(info["chain"].get_str(), "miningsigned");
    // The rate counts blocks per second here.
    EXPECT_TRUE(CallOk("getnetworkhashps").isNum());
}

TEST_F(SignedChainTest, ALongGenerationEndsPromptlyOnShutdown)
{
    const std::string address = EncodeDestination(WitnessV0KeyHash(PKHash(p2wpkh_spends::KeyOf(9).GetPubKey())));
    // Mines on a second thread, with a count far too large to finish during the test, so an early
    // end can only come from the shutdown request.
    auto mining = std::async(std::launch::async, [&] { return Call("generatetoaddress", Params(1'000'000, address)); });
    // Waits until blocks are really being made, so the request interrupts a running loop and not
    // one that has yet to start.
    ASSERT_TRUE(WaitForState([&] { return Height() >= 3 ? "" : "three mined blocks, height " + std::to_string(Height()); }));
    StartShutdown();
    ASSERT_EQ(mining.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const RpcOutcome out = mining.get();
    // Cleared after the mining call has returned. Earlier, the loop could miss the request; left
    // set, it would reach the tests that follow in this process.
    AbortShutdown();
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_GE(out.result.size(), 3u);
    // An interrupted run still succeeds and returns the hashes so far. The chain began at genesis
    // with height 0, so their number equals the height and no mined block is missing from the
    // result.
    EXPECT_EQ(int(out.result.size()), Height());
}

/** The same chain anchored to a parent daemon that is down. */
class AnchoredSignedChainTest : public SignedChainTest
{
protected:
    std::vector<std::pair<std::string, std::string>> ChainArgs() const override
    {
        // Turns on the anchor that the base fixture switches off. An unused port stands in for the
        // stopped daemon, and the timeout of 1 keeps a failing connection from slowing the test.
        return {{"-con_rudezu_anchor", "1"},
                {"-mainchainrpcport", std::to_string(LoopbackHttpServer::UnusedPort())},
                {"-mainchainrpctimeout", "1"}};
    }
};

TEST_F(AnchoredSignedChainTest, TemplatesNeedTheParentDaemon)
{
    UniValue request(UniValue::VOBJ);
    request.pushKV("rules", Params("segwit"));
    const RpcOutcome out = Call("getblocktemplate", Params(request));
    EXPECT_EQ(out.code(), -1);
    // Only the start of the message is compared, because what follows the colon depends on how the
    // connection failed.
    EXPECT_EQ(out.message().rfind("CreateNewBlock: unable to determine a parent chain anchor: ", 0), 0u) << out.message();
    // A failed build leaves nothing cached: the next call tries again.
    EXPECT_EQ(Call("getblocktemplate", Params(request)).code(), -1);
}

} // namespace
