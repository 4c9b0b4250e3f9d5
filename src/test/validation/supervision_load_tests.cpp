// Start-up's supervision step over a real chain state: it flushes the coins
// cache before rebuilding (a declaration only in the cache is found), stops
// with its text when the records do not chain, and does nothing on a chain
// without supervised assets.
#include <chainparams.h>
#include <coins.h>
#include <common/args.h>
#include <key.h>
#include <node/blockstorage.h>
#include <scheduler.h>
#include <supervision.h>
#include <supervision_registry.h>
#include <txdb.h>
#include <validation_chainstate.h>
#include <validation_supervision_load.h>
#include <validationinterface.h>

#include <test/util/chain/generated_pos_chain.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <thread>

namespace {

CSchnorrPubKey XOnlyOf(uint8_t seed)
{
    unsigned char secret[32] = {0};
    secret[0] = 0x33;
    secret[31] = seed;
    CKey key;
    key.Set(std::begin(secret), std::end(secret), true);
    const CPubKey pub = key.GetPubKey();
    return CSchnorrPubKey(std::span<const unsigned char>(pub.begin() + 1, 32));
}

CAsset AssetOf(char c)
{
    CAsset asset;
    asset.SetHex(std::string(64, c));
    return asset;
}

class SupervisionLoadTest : public ::testing::Test
{
protected:
    std::filesystem::path m_dir;
    std::unique_ptr<PosTestChain> m_chain;
    std::unique_ptr<ChainstateManager> m_chainman;
    uint32_t m_next{0};
    /** The flush announces itself on the event bus, which needs its queue. */
    CScheduler m_scheduler;

    void SetUp() override
    {
        m_scheduler.serviceThread = std::thread([this] { m_scheduler.serviceQueue(); });
        MainSignalsInstance().AttachScheduler(m_scheduler);
        m_dir = std::filesystem::temp_directory_path() / ("korvane_supload_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(m_dir);
        g_args.ForceSetArg("-datadir", m_dir.string());
        PosChainOptions options;
        options.height = 0;
        m_chain = std::make_unique<PosTestChain>(options);
        g_args.ClearPathCache();
        m_chainman = std::make_unique<ChainstateManager>(g_args.GetBlocksDirPath());
        ChainLock lock(g_chain_lock);
        CChainState& chainstate = m_chainman->InitializeChainstate(nullptr);
        m_chainman->m_blockman.m_block_tree_db = std::make_unique<CBlockTreeDatabase>(DBOptions{.path = g_args.GetBlocksDirPath() / "index"});
        ASSERT_TRUE(m_chainman->LoadBlockIndex());
        ASSERT_TRUE(chainstate.LoadGenesisBlock());
        chainstate.OpenCoinsDB(1 << 20, false, false);
        chainstate.InitCoinsCache(4 << 20);
        GetSupervisionRegistry().Clear();
    }

    void TearDown() override
    {
        GetSupervisionRegistry().Clear();
        SyncWithValidationInterfaceQueue();
        m_scheduler.stop();
        MainSignalsInstance().RunQueuedCallbacksNow();
        MainSignalsInstance().DetachScheduler();
        {
            ChainLock lock(g_chain_lock);
            m_chainman.reset();
        }
        m_chain.reset();
        g_args.ClearPathCache();
        std::filesystem::remove_all(m_dir);
    }

    /** A coin in the cache only, at height 1. */
    void AddCoin(const CScript& script)
    {
        ChainLock lock(g_chain_lock);
        const COutPoint outpoint(uint256(std::vector<unsigned char>(32, 0x70)), m_next++);
        CCoinsViewCache& coins = m_chainman->GetActiveChainstate().CoinsTip();
        coins.SetBestBlock(Params().GenesisBlock().GetHash());
        coins.InsertCoin(outpoint, Coin(CTxOut(CBlindableAsset(AssetOf('e')), CBlindableValue(CAmount{0}), script), 1, false), false);
    }
};

TEST_F(SupervisionLoadTest, CachedDeclarationsAreFlushedThenLoaded)
{
    ASSERT_GT(Params().GetConsensus().supervised_assets_height, 0);
    AddCoin(MakeSupervisionPolicyScript(AssetOf('a'), SupervisionPolicy{1, 0, XOnlyOf(1), XOnlyOf(2)}));
    std::string error;
    ASSERT_TRUE(LoadSupervisionRegistry(*m_chainman, error)) << error;
    EXPECT_TRUE(GetSupervisionRegistry().IsSupervised(AssetOf('a')));
    EXPECT_FALSE(GetSupervisionRegistry().IsSupervised(AssetOf('b')));
}

TEST_F(SupervisionLoadTest, RecordsThatDoNotChainStopStartUp)
{
    AddCoin(MakeSupervisionPolicyScript(AssetOf('a'), SupervisionPolicy{1, 0, XOnlyOf(1), XOnlyOf(2)}));
    SupervisionRecord rotation;
    rotation.kind = SUPERVISION_ROTATE_OPERATIONAL;
    rotation.asset = AssetOf('a');
    rotation.target = uint256(std::vector<unsigned char>(XOnlyOf(3).begin(), XOnlyOf(3).end()));
    rotation.replaced_key = uint256(std::vector<unsigned char>(XOnlyOf(9).begin(), XOnlyOf(9).end())); // never in force
    rotation.signature.assign(64, 0x01);
    AddCoin(MakeSupervisionRecordScript(rotation));
    std::string error;
    EXPECT_FALSE(LoadSupervisionRegistry(*m_chainman, error));
    EXPECT_EQ(error, "Failed to rebuild the supervision registry from the UTXO set");
    EXPECT_FALSE(GetSupervisionRegistry().IsSupervised(AssetOf('a')));
}

} // namespace

TEST(SupervisionLoadOff, NothingHappensWithoutSupervisedAssets)
{
    SelectParams("regtest");
    ASSERT_EQ(Params().GetConsensus().supervised_assets_height, 0);
    ChainstateManager chainman(std::filesystem::temp_directory_path() / "korvane_supload_unused");
    std::string error;
    EXPECT_TRUE(LoadSupervisionRegistry(chainman, error));
    EXPECT_TRUE(error.empty());
}
