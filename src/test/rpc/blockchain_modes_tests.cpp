// The chain-mode forms of the shared JSON: dynamic-federation parameter
// entries, the proof-of-stake header keys and the checkpoint payload, read
// with the mode switches set for the test and put back after it.
#include <test/rpc/blockchain_rpc_fixture.h>

#include <chain.h>
#include <chainparams_globals.h>
#include <consensus/params.h>
#include <primitives/block.h>
#include <primitives/chainmode.h>
#include <rpc/blockchain.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

namespace {

/** Sets a mode switch for one scope. */
class ScopedFlag
{
public:
    // m_saved is initialised from the flag before the body assigns the new value, so it keeps the
    // setting that was in force before.
    ScopedFlag(bool& flag, bool value) : m_flag(flag), m_saved(flag) { m_flag = value; }
    // Runs on each way out of the scope, an early return from a failed ASSERT included, so the
    // switch does not leak into later tests of the same process.
    ~ScopedFlag() { m_flag = m_saved; }

private:
    bool& m_flag;
    bool m_saved;
};

class ChainModesTest : public GeneratedChainRpcTest
{
protected:
    // SetUp stores and activates the main branch up to block 130, so blocks 5 and 120 used below
    // lie under the tip.
    int MainHeight() const override { return 130; }
};

} // namespace

TEST(DynaFedJsonTest, NullCompactAndFullEntries)
{
    EXPECT_EQ(DynaFedParamEntryToJson(ConsensusParamEntry()).write(), "{\"type\":\"null\"}");

    // One-opcode scripts keep the expected hex short: OP_TRUE is 51 and OP_2 is 52. The second
    // extension entry is empty and must still come out as an empty string, not be dropped.
    ConsensusParamEntry full(CScript() << OP_TRUE, 500, CScript() << OP_2, CScript() << OP_3, {{0x01, 0x02}, {}});
    const UniValue f = DynaFedParamEntryToJson(full);
    // getKeys returns the keys in the order they were added, so this fixes the order of the output
    // too.
    EXPECT_EQ(f.getKeys(), (std::vector<std::string>{"type", "root", "signblockscript", "max_block_witness", "extra_root",
                                                     "fedpeg_program", "fedpegscript", "extension_space"}));
    EXPECT_EQ(f["type"].get_str(), "full");
    EXPECT_EQ(f["signblockscript"].get_str(), "51");
    EXPECT_EQ(f["max_block_witness"].getInt<int>(), 500);
    EXPECT_EQ(f["fedpeg_program"].get_str(), "52");
    EXPECT_EQ(f["extension_space"].write(), "[\"0102\",\"\"]");
    EXPECT_EQ(f["root"].get_str(), full.CalculateRoot().GetHex());
    EXPECT_EQ(f["extra_root"].get_str(), full.CalculateExtraRoot().GetHex());

    // The copy still holds the fedpeg and extension fields; the changed type is what leaves them
    // out. The extra root now comes from the stored field, and 64 equal digits read the same in
    // either byte order.
    ConsensusParamEntry compact = full;
    compact.m_type = ConsensusParamEntry::COMPACT_PARAMS;
    compact.m_extra_root = uint256S(std::string(64, '7'));
    const UniValue c = DynaFedParamEntryToJson(compact);
    EXPECT_EQ(c.getKeys(), (std::vector<std::string>{"type", "root", "signblockscript", "max_block_witness", "extra_root"}));
    EXPECT_EQ(c["extra_root"].get_str(), std::string(64, '7'));

    // A null proposal keeps its key and is written as a null entry.
    const UniValue both = DynaFedParamsToJson(DynamicFederationParams(full, ConsensusParamEntry()));
    EXPECT_EQ(both.getKeys(), (std::vector<std::string>{"current", "proposed"}));
    EXPECT_EQ(both["proposed"].write(), "{\"type\":\"null\"}");
}

TEST_F(ChainModesTest, ProofOfStakeHeaderKeysAndCheckpointPayload)
{
    ScopedFlag pos(g_con_pos, true);
    const bool public_committee = g_pos_public_committee;
    g_pos_public_committee = false;
    const int committee = g_pos_committee_size;
    // With a committee that is not public the quorum follows from this size: four members give the
    // 3 expected below. Both globals are set so that the number does not depend on the selected
    // chain.
    g_pos_committee_size = 4;
    const UniValue header = CallOk("getblockheader", JsonParams(Hash(120)));
    EXPECT_EQ(header["poscountersigs"].getInt<int>(), 0);
    EXPECT_EQ(header["posquorum"].getInt<int>(), 3);
    EXPECT_FALSE(header["poscertified"].get_bool());
    EXPECT_FALSE(header["poscertifiedknown"].get_bool());
    // A public committee takes the quorum recorded on the parent; the
    // genesis block has none.
    g_pos_public_committee = true;
    EXPECT_FALSE(CallOk("getblockheader", JsonParams(Hash(0))).exists("posquorum"));
    g_pos_public_committee = public_committee;
    g_pos_committee_size = committee;

    // The payload: tag, the hash's stored bytes, the height little-endian.
    const UniValue tip = CallOk("getcheckpointpayload");
    EXPECT_EQ(tip.getKeys(), (std::vector<std::string>{"payload", "blockhash", "height"}));
    EXPECT_EQ(tip["height"].getInt<int>(), m_main_height);
    const UniValue at = CallOk("getcheckpointpayload", JsonParams(Hash(120)));
    // The payload takes the 32 bytes as they lie in memory, while GetHex prints them reversed, so
    // Hash(120) could not be used here.
    const uint256 hash = m_gen->blocks[120].GetHash();
    const std::string stored = ToHexString(std::span<const uint8_t>(hash.begin(), 32));
    EXPECT_EQ(at["payload"].get_str(), "5649524152455a" + stored + "78000000");
    // 7 tag bytes, 32 hash bytes and 4 height bytes make 43 bytes, or 86 hex digits. Height 120 is
    // 0x78, hence the ending 78000000.
    EXPECT_EQ(at["payload"].get_str().size(), 86u);
    // Sixty-four hex digits parse as a hash, so the call gets as far as the lookup and fails
    // there.
    ExpectRpcError(Call("getcheckpointpayload", JsonParams(std::string(64, '6'))), -5, "Block not found");
}

TEST_F(ChainModesTest, SignedBlockHeaderCarriesItsProofNotItsWork)
{
    // Block ids hash the header's chain-mode form: take this one's first.
    const std::string hash = Hash(5);
    ScopedFlag signed_blocks(g_signed_blocks, true);
    const UniValue header = CallOk("getblockheader", JsonParams(hash));
    for (const char* key : {"nonce", "bits", "difficulty", "chainwork"}) EXPECT_FALSE(header.exists(key)) << key;
    EXPECT_TRUE(header.exists("signblock_witness_asm"));
    EXPECT_TRUE(header.exists("signblock_witness_hex"));
    EXPECT_TRUE(header.exists("signblock_challenge"));
    // No target on a signed-block chain: difficulty 0, a number.
    CBlockIndex entry;
    // A compact target of zero has no mantissa to divide by, yet the result must be a finite
    // number that JSON can carry.
    entry.nBits = 0;
    EXPECT_EQ(GetDifficulty(&entry), 0.0);
}

TEST(DeploymentsJsonTest, BuriedRulesApplyToTheNextBlockAndDisabledOnesAreAbsent)
{
    Consensus::Params params;
    params.bip34_height = 10;
    params.bip66_height = std::numeric_limits<int>::max(); // never
    params.bip65_height = 0;
    params.csv_height = 11;
    params.segwit_height = 1;
    // Takes the version-bits deployments out of the output, which leaves the buried rules alone in
    // the key list.
    for (auto& deployment : params.deployments) deployment.start_time = Consensus::VersionBitsDeployment::NEVER_ACTIVE;

    CBlockIndex below;
    // The next block is 9, one short of bip34's height 10. bip65 has height 0 and is listed like
    // the others; bip66 is missing because of its maximum height.
    below.nHeight = 8;
    UniValue out = DeploymentsToJson(&below, params);
    EXPECT_EQ(out.getKeys(), (std::vector<std::string>{"bip34", "bip65", "csv", "segwit"}));
    EXPECT_EQ(out["bip34"].write(), "{\"type\":\"buried\",\"active\":false,\"height\":10}");
    CBlockIndex at;
    // The next block is now 10: bip34 applies from exactly its own height, and csv at 11 is still
    // one block away.
    at.nHeight = 9;
    out = DeploymentsToJson(&at, params);
    EXPECT_TRUE(out["bip34"]["active"].get_bool());
    EXPECT_FALSE(out["csv"]["active"].get_bool());
    // Without an entry the next block is the genesis block.
    out = DeploymentsToJson(nullptr, params);
    EXPECT_TRUE(out["bip65"]["active"].get_bool());
    EXPECT_FALSE(out["segwit"]["active"].get_bool());
}
