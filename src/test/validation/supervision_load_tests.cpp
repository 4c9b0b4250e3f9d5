// Start-up's supervision step over a real chain state: it flushes the coins
// cache before rebuilding (a declaration only in the cache is found), stops
// with its text when the records do not chain, and does nothing on a chain
// without supervised assets.
#include <chainparams.h>
#include <coins.h>
#include <key.h>
#include <supervision.h>
#include <supervision_registry.h>
#include <validation_chainstate.h>
#include <validation_supervision_load.h>

#include <test/validation/pos_chainstate_fixture.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Rebuilds the supervision registry from hand-made coins and checks what it then answers. The
// fixture puts policy and record scripts into the coins cache, the test calls
// LoadSupervisionRegistry, and the outcome is read from the returned flag, the error text and the
// process-wide registry. Keys and assets come from small seeds, so a test can name the same one
// twice. A last test runs without the fixture, on regtest parameters.
CSchnorrPubKey XOnlyOf(uint8_t seed)
{
    unsigned char secret[32] = {0};
    // The leading 0x33 keeps the secret nonzero and below the curve order for every seed.
    secret[0] = 0x33;
    secret[31] = seed;
    CKey key;
    key.Set(std::begin(secret), std::end(secret), true);
    const CPubKey pub = key.GetPubKey();
    // A compressed key has 33 bytes; dropping the parity byte leaves the 32-byte x coordinate.
    return CSchnorrPubKey(std::span<const unsigned char>(pub.begin() + 1, 32));
}

// Takes a hex digit: 'a' repeated 64 times fills all 32 bytes with 0xaa.
CAsset AssetOf(char c)
{
    CAsset asset;
    asset.SetHex(std::string(64, c));
    return asset;
}

class SupervisionLoadTest : public PosChainstateFixture
{
protected:
    // Output index of the next coin. The coins share one transaction hash, so only this keeps
    // their outpoints distinct.
    uint32_t m_next{0};

    void SetUp() override
    {
        PosChainstateFixture::SetUp();
        // The registry outlives a fixture, so entries of an earlier test would otherwise answer
        // here.
        GetSupervisionRegistry().Clear();
    }

    void TearDown() override
    {
        GetSupervisionRegistry().Clear();
        PosChainstateFixture::TearDown();
    }

    /** A coin in the cache only, at height 1. */
    void AddCoin(const CScript& script)
    {
        ChainLock lock(g_chain_lock);
        const COutPoint outpoint(uint256(std::vector<unsigned char>(32, 0x70)), m_next++);
        m_chainstate->CoinsTip().InsertCoin(outpoint, Coin(CTxOut(CBlindableAsset(AssetOf('e')), CBlindableValue(CAmount{0}), script), 1, false), false);
    }
};

TEST_F(SupervisionLoadTest, CachedDeclarationsAreFlushedThenLoaded)
{
    // At height 0 the loader succeeds without loading, so the checks below need a positive height.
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
    const CSchnorrPubKey new_key = XOnlyOf(3);
    // The policy for 'a' holds the keys of seeds 1 and 2, so a rotation that replaces key 9 has
    // nothing to link to.
    const CSchnorrPubKey never_in_force = XOnlyOf(9);
    rotation.target = uint256(std::vector<unsigned char>(new_key.begin(), new_key.end()));
    rotation.replaced_key = uint256(std::vector<unsigned char>(never_in_force.begin(), never_in_force.end()));
    rotation.signature.assign(64, 0x01);
    AddCoin(MakeSupervisionRecordScript(rotation));
    std::string error;
    EXPECT_FALSE(LoadSupervisionRegistry(*m_chainman, error));
    EXPECT_EQ(error, "Failed to rebuild the supervision registry from the UTXO set");
    // The declaration alone is well formed, yet a failed rebuild must not leave it registered.
    EXPECT_FALSE(GetSupervisionRegistry().IsSupervised(AssetOf('a')));
}

} // namespace

TEST(SupervisionLoadOff, NothingHappensWithoutSupervisedAssets)
{
    SelectParams("regtest");
    ASSERT_EQ(Params().GetConsensus().supervised_assets_height, 0);
    // No chain state is opened on this manager, so success shows the step returns without needing
    // one.
    ChainstateManager chainman(std::filesystem::temp_directory_path() / "korvane_supload_unused");
    std::string error;
    EXPECT_TRUE(LoadSupervisionRegistry(chainman, error));
    EXPECT_TRUE(error.empty());
}
