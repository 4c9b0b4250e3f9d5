/*
 * Checks how an outpoint and a contract hash turn into asset and token ids, and how the genesis
 * helpers put an issuance transaction into a block. The ids come in two steps: the entropy is
 * generated first, then the asset id and the reissuance token ids are derived from it. The block
 * tests read the added transaction back and compare its amounts, outputs and issuance count. The
 * fixture switches the global g_con_quillonmode on for each test and puts the old value back
 * afterwards.
 */
#include <issuance.h>

#include <consensus/merkle.h>
#include <crypto/sha256.h>
#include <hash.h>
#include <primitives/block.h>
#include <primitives/chainmode.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Prints the bytes in memory order. uint256::GetHex prints them reversed, so the two texts are not
// interchangeable when comparing with a known value.
std::string StoredHex(const uint256& value) { return ToHexString(std::span<const uint8_t>(value.begin(), value.size())); }

::testing::AssertionResult HasEnds(const std::string& hex, const std::string& head, const std::string& tail)
{
    // The length test comes first because compare throws when its start offset lies beyond the end
    // of a shorter text.
    if (hex.size() == 64 && hex.compare(0, head.size(), head) == 0 && hex.compare(64 - tail.size(), tail.size(), tail) == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << hex << " does not read " << head << "..." << tail;
}

class IssuanceTest : public ::testing::Test
{
protected:
    void SetUp() override { m_saved = g_con_quillonmode; g_con_quillonmode = true; }
    void TearDown() override { g_con_quillonmode = m_saved; }
    bool m_saved{true};
};

TEST_F(IssuanceTest, TwoLeafNodeIsOneCompressionWithoutLengthBlock)
{
    // Two 32-byte leaves fill exactly one 64-byte SHA-256 block, and the node is the state after
    // that single compression.
    const uint256 node = MerkleHashMidstate(uint256::ZERO, uint256::ZERO);
    EXPECT_TRUE(HasEnds(StoredHex(node), "da5698be", "1837a9d8"));
    unsigned char padded[32];
    const unsigned char zeros[64] = {};
    // The ordinary hash of the same 64 bytes runs a second block for padding and length, so the
    // digest must differ.
    CSHA256().Write(zeros, sizeof(zeros)).Finalize(padded);
    EXPECT_NE(StoredHex(node), ToHexString(std::span<const uint8_t>(padded, 32)));
}

TEST_F(IssuanceTest, KnownIdsOfTheNullPrevoutAndZeroContract)
{
    uint256 entropy;
    GenerateAssetEntropy(entropy, COutPoint(uint256::ZERO, 0), uint256::ZERO);
    CAsset asset, explicit_token, confidential_token;
    CalculateAsset(asset, entropy);
    CalculateReissuanceToken(explicit_token, entropy, false);
    CalculateReissuanceToken(confidential_token, entropy, true);
    EXPECT_TRUE(HasEnds(asset.GetHex(), "888c3458", "2a37ba9e"));
    EXPECT_TRUE(HasEnds(explicit_token.GetHex(), "c02e1a37", "ce13c1f6"));
    EXPECT_TRUE(HasEnds(confidential_token.GetHex(), "3c1acaf7", "f4b511c7"));
    // A set drops duplicates, so a size of 3 proves that asset, explicit token and confidential
    // token ids all differ.
    EXPECT_EQ((std::set<CAsset>{asset, explicit_token, confidential_token}).size(), 3u);
}

TEST_F(IssuanceTest, OutputIndexEntersTheEntropyLittleEndian)
{
    uint256 base, changed;
    GenerateAssetEntropy(base, COutPoint(uint256::ZERO, 0), uint256::ZERO);
    GenerateAssetEntropy(changed, COutPoint(uint256::ZERO, 1), uint256::ZERO);
    EXPECT_NE(base, changed);
    // The index as 4 little-endian bytes after the hash, double-hashed.
    unsigned char bytes[36] = {};
    // Index 1 sets byte 32, the lowest of the four index bytes. Big-endian order would set byte 35
    // instead.
    bytes[32] = 1;
    EXPECT_EQ(changed, MerkleHashMidstate(Hash256(bytes), uint256::ZERO));
}

TEST_F(IssuanceTest, GenesisIssuanceAppendsOneTransactionAndRefreshesTheRoot)
{
    struct Case {
        const char* name;
        std::vector<std::pair<CScript, CAmount>> destinations;
        CAmount expected_total;
    };
    const CScript op_true = CScript() << OP_TRUE;
    // An empty list still adds a transaction, with amount 0 and no outputs. Otherwise the issued
    // amount is the sum of the destinations, here 5 + 7 = 12.
    for (const Case& c : {Case{"empty list", {}, 0}, Case{"two outputs", {{op_true, 5}, {CScript() << OP_RETURN, 7}}, 12}}) {
        CBlock block;
        CMutableTransaction coinbase;
        coinbase.vin.resize(1);
        block.vtx.push_back(MakeTransactionRef(coinbase));
        // The root starts out correct for the coinbase alone, so the check below fails if adding
        // the issuance leaves it stale.
        block.hashMerkleRoot = BlockMerkleRoot(block);
        const uint256 contract = uint256S("05");
        AddGenesisIssuance(block, COutPoint(uint256S("aa"), 3), contract, c.destinations);
        ASSERT_EQ(block.vtx.size(), 2u) << c.name;
        const CTransaction& tx = *block.vtx[1];
        EXPECT_EQ(block.hashMerkleRoot, BlockMerkleRoot(block)) << c.name;
        ASSERT_EQ(tx.vin.size(), 1u);
        EXPECT_EQ(tx.vin[0].assetIssuance.assetEntropy, contract) << "the contract hash itself, not the entropy";
        EXPECT_EQ(tx.vin[0].assetIssuance.nAmount, CBlindableValue(c.expected_total)) << c.name;
        // A null token amount means no token issuance, hence the count of 1. The next test has an
        // explicit 0 there, which is not null and counts as a second issuance.
        EXPECT_TRUE(tx.vin[0].assetIssuance.nInflationKeys.IsNull());
        EXPECT_EQ(CountIssuances(tx), 1u);
        EXPECT_EQ(tx.vout.size(), c.destinations.size());
    }
}

TEST_F(IssuanceTest, TokensIssuanceWithNoTokenOutputsStillCountsTwice)
{
    CBlock block;
    // The block starts empty, so the issuance lands at index 0. The numbers ask for one asset
    // output of 1000 and no token outputs.
    AddGenesisIssuanceWithTokens(block, COutPoint(uint256S("01"), 0), uint256(), 1, 1000, 0, 0, CScript() << OP_TRUE);
    ASSERT_EQ(block.vtx.size(), 1u);
    const CTransaction& tx = *block.vtx[0];
    EXPECT_EQ(tx.vin[0].assetIssuance.nInflationKeys, CBlindableValue(0));
    EXPECT_EQ(CountIssuances(tx), 2u);
    ASSERT_EQ(tx.vout.size(), 1u);
    uint256 entropy;
    GenerateAssetEntropy(entropy, COutPoint(uint256S("01"), 0), uint256());
    CAsset asset, token;
    CalculateAsset(asset, entropy);
    CalculateReissuanceToken(token, entropy, false);
    EXPECT_EQ(tx.vout[0].nAsset, CBlindableAsset(asset));

    CBlock with_tokens;
    // Two asset outputs of 10 make an issued amount of 20. They come before the single token
    // output of 3, which is therefore output 2.
    AddGenesisIssuanceWithTokens(with_tokens, COutPoint(uint256S("01"), 0), uint256(), 2, 10, 1, 3, CScript() << OP_TRUE);
    const CTransaction& tx2 = *with_tokens.vtx[0];
    ASSERT_EQ(tx2.vout.size(), 3u);
    EXPECT_EQ(tx2.vin[0].assetIssuance.nAmount, CBlindableValue(20));
    // The token id computed for the first block holds here too: outpoint and contract are the
    // same, and the amounts do not enter the entropy.
    EXPECT_EQ(tx2.vout[2].nAsset, CBlindableAsset(token));
    EXPECT_EQ(tx2.vout[2].nValue, CBlindableValue(3));
}

} // namespace
