// Proof-of-stake production over RPC on the stake test chain with a real
// chain state: generateposblock by the direct producer, and the aggregate-
// committee flow across the commands: members prove over the slot seed, the
// leader's template, both MuSig2 rounds, the aggregate and submitposblock.
#include <test/rpc/mining/mining_fixture.h>

#include <chain.h>
#include <consensus/merkle.h>
#include <node/miner.h>
#include <pos/next_height_seed.h>
#include <pos/params.h>
#include <pos/stake_registry.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Walks a block of the aggregate-committee chain from eligibility proofs to a connected tip, one
// command at a time, then bends single inputs to check refusals. MusigChainTest starts from an
// empty five-staker chain; its helpers collect proofs over the slot seed and run both signing
// rounds over whatever signhash a template carries. Template, proofs and leader belong to the
// current tip, so they have to be made and submitted before another block connects. Member keys,
// nonces and partial signatures travel in the template's member order. A last suite calls three of
// the commands on plain regtest, where the chain check refuses them.
std::string KeyHex(const CPubKey& key) { return ToHexString(std::span<const unsigned char>(key.begin(), key.size())); }

PosNodeOptions MusigOptions(int stakers = 5, int committee = 5)
{
    // Height, blocks and coins of zero leave the tip at height 0, so the first block a test
    // submits is height 1.
    PosNodeOptions options;
    options.chain.mode = PosChainMode::VRF_MUSIG;
    options.chain.height = 0;
    options.chain.stakers = stakers;
    options.chain.committee_size = committee;
    options.blocks = 0;
    options.coins = 0;
    return options;
}

class MusigChainTest : public PosMiningTest
{
protected:
    PosNodeOptions NodeOptions() const override { return MusigOptions(); }

    // Worked out from the current tip on every call. Once a block connects the answer may change,
    // so tests that need one leader throughout keep it in a variable.
    size_t Leader() { return m_node->Chain().ElectedLeader(m_node->Tip()); }

    /** The slot seed as a member reads it: stored byte order. */
    std::string SeedHex()
    {
        // The bytes go out as stored in memory; GetHex would print them reversed, and proofs over
        // that text would cover another message.
        const uint256 seed = NextHeightSeed(m_node->Tip());
        return ToHexString(std::span<const unsigned char>(seed.begin(), seed.size()));
    }

    /** Each staker's eligibility proof over the seed, made on "its node"
     *  with vrfprove; only those the sortition selects. */
    UniValue EligibleMembers(std::vector<size_t>* indices = nullptr)
    {
        const StakeRegistry& registry = GetStakeRegistry();
        const uint64_t total = registry.TotalEligibleStake();
        UniValue members(UniValue::VARR);
        for (size_t i = 0; i < m_node->Chain().Stakers().size(); ++i) {
            const UniValue proof = CallOk("vrfprove", Params(Wif(i), SeedHex()));
            const std::vector<unsigned char> output = ParseHexBytes(proof["output"].get_str());
            const uint256 beta = uint256S(proof["output"].get_str());
            (void)output;
            // A staker's proof counts only if its output wins against its share of the total
            // stake. The list can therefore be shorter than the staker set or empty, which is why
            // tests assert on indices first.
            if (!IsSortitionSelected(beta, registry.GetSignerWeight(Staker(i).pubkey), total)) continue;
            UniValue entry(UniValue::VOBJ);
            entry.pushKV("pubkey", proof["pubkey"]);
            entry.pushKV("vrfproof", proof["proof"]);
            members.push_back(entry);
            // Filled in step with members, so members[j] belongs to Staker(indices[j]); the
            // signing helper and the order check rely on this.
            if (indices) indices->push_back(i);
        }
        return members;
    }

    /** Both MuSig2 rounds by every member on the signhash; the aggregate. */
    std::string CommitteeSignature(const UniValue& tmpl, const std::vector<size_t>& indices)
    {
        // The key order is the template's. The nonces and partial signatures below are gathered in
        // the order of indices and have to line up with it.
        const UniValue& keys = tmpl["members"];
        const std::string& msg = tmpl["signhash"].get_str();
        UniValue nonces(UniValue::VARR);
        // Round one. The name "blk" plus the staker index keeps the members' sessions apart, since
        // all of them live in this one process; round two finds each secret nonce again under the
        // same name.
        for (size_t i : indices) nonces.push_back(CallOk("musignonce", Params("blk" + std::to_string(i), Wif(i), keys, msg))["pubnonce"]);
        UniValue partials(UniValue::VARR);
        // Round two needs the full list of nonces, so it cannot be merged into the loop above.
        for (size_t i : indices) {
            partials.push_back(CallOk("musigpartialsign", Params("blk" + std::to_string(i), Wif(i), keys, nonces, msg))["partialsig"]);
        }
        return CallOk("musigaggregate", Params(keys, nonces, partials, msg))["signature"].get_str();
    }
};

TEST_F(MusigChainTest, CommitteeBlockAcrossTheCommands)
{
    std::vector<size_t> indices;
    const UniValue members = EligibleMembers(&indices);
    ASSERT_FALSE(indices.empty());
    const size_t leader = Leader();
    const UniValue tmpl = CallOk("getposblocktemplate", Params(Wif(leader), members));
    EXPECT_EQ(tmpl.getKeys(), (std::vector<std::string>{"block", "signhash", "aggregate_pubkey", "members", "height"}));
    EXPECT_EQ(tmpl["height"].getInt<int>(), 1);
    ASSERT_EQ(tmpl["members"].size(), indices.size());
    // The template keeps the members in the order supplied, which CommitteeSignature depends on.
    for (size_t j = 0; j < indices.size(); ++j) EXPECT_EQ(tmpl["members"][j].get_str(), KeyHex(Staker(indices[j]).pubkey));
    EXPECT_EQ(tmpl["aggregate_pubkey"].get_str(), CallOk("musigaggregatepubkey", Params(tmpl["members"]))["aggregate_pubkey"].get_str());

    const std::string sig = CommitteeSignature(tmpl, indices);
    EXPECT_TRUE(CallOk("musigverify", Params(tmpl["members"], tmpl["signhash"], sig))["valid"].get_bool());

    // A stale or wrong aggregate signature submits nothing.
    std::string wrong = sig;
    // Changes one hex digit whatever it was. The length stays 64 bytes, so the call gets past the
    // length check and fails on the challenge itself.
    wrong[10] = wrong[10] == '0' ? '1' : '0';
    RpcOutcome out = Call("submitposblock", Params(tmpl["block"], Wif(leader), wrong));
    EXPECT_EQ(out.code(), -1);
    EXPECT_EQ(out.message(), "Leader signature or committee aggregate signature did not satisfy the challenge");
    EXPECT_EQ(m_node->Height(), 0);
    out = Call("submitposblock", Params(tmpl["block"], Wif(leader), sig.substr(2)));
    EXPECT_EQ(out.code(), -8);
    EXPECT_EQ(out.message(), "aggregatesig must be 64 bytes");
    out = Call("submitposblock", Params(tmpl["block"], Wif(leader), sig + "00"));
    EXPECT_EQ(out.message(), "aggregatesig must be 64 bytes");
    // The next staker's key is valid and registered but is not the leader named in the challenge.
    out = Call("submitposblock", Params(tmpl["block"], Wif((leader + 1) % 5), sig));
    EXPECT_EQ(out.code(), -5);
    EXPECT_EQ(out.message(), "leaderkey does not match the block challenge's leader");
    out = Call("submitposblock", Params(tmpl["block"].get_str() + "00", Wif(leader), sig));
    EXPECT_EQ(out.code(), -22);

    // The refusals above consumed nothing: the same template and signature still go through.
    const UniValue submitted = CallOk("submitposblock", Params(tmpl["block"], Wif(leader), sig));
    EXPECT_EQ(submitted["height"].getInt<int>(), 1);
    const std::vector<unsigned char> signhash = ParseHexBytes(tmpl["signhash"].get_str());
    // The signhash is the block hash in stored byte order, so reversing its 32 bytes gives the
    // form that block hashes are shown in.
    EXPECT_EQ(submitted["hash"].get_str(), ToHexString(std::vector<unsigned char>(signhash.rbegin(), signhash.rend())));
    EXPECT_EQ(m_node->Tip()->GetBlockHash().GetHex(), submitted["hash"].get_str());
}

TEST_F(MusigChainTest, TemplatesStayWholeUnderTheOldSerialization)
{
    // -rpcserialversion=0 drops witness data and the proof solution from
    // serialized blocks, a form submitposblock cannot read back: templates
    // are always written in full.
    m_rpc->SetArg("-rpcserialversion", "0");
    std::vector<size_t> indices;
    const UniValue members = EligibleMembers(&indices);
    ASSERT_FALSE(indices.empty());
    const UniValue tmpl = CallOk("getposblocktemplate", Params(Wif(Leader()), members));
    const std::string sig = CommitteeSignature(tmpl, indices);
    const UniValue submitted = CallOk("submitposblock", Params(tmpl["block"], Wif(Leader()), sig));
    EXPECT_EQ(submitted["height"].getInt<int>(), 1);
}

TEST_F(MusigChainTest, ABlockRefusedWhenConnectedIsNoSuccess)
{
    std::vector<size_t> indices;
    const UniValue members = EligibleMembers(&indices);
    ASSERT_FALSE(indices.empty());
    const size_t leader = Leader();
    UniValue tmpl = CallOk("getposblocktemplate", Params(Wif(leader), members));
    // The coinbase pays one atom more than the block may: the header and
    // the proof are sound, connecting the block fails. The committee signs
    // the changed block's hash.
    CBlock block;
    {
        const std::vector<unsigned char> bytes = ParseHexBytes(tmpl["block"].get_str());
        CDataStream ss(std::span<const uint8_t>(bytes), SER_NETWORK, NET_PROTOCOL_VERSION);
        ss >> block;
    }
    CMutableTransaction coinbase(*block.vtx[0]);
    coinbase.vout.push_back(CTxOut(CBlindableAsset(m_node->Pegged()), CBlindableValue(1), CScript() << OP_TRUE));
    block.vtx[0] = MakeTransactionRef(std::move(coinbase));
    // Has to follow the coinbase change and come before the hash is taken. With stale commitments
    // the block would be refused for those and not for the excess amount.
    node::RebuildCoinbaseCommitments(block, m_node->Chainman());
    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
    ss << block;
    tmpl.pushKV("block", ToHexString(ss.unread()));
    const uint256 hash = block.GetHash();
    // pushKV replaces the value already under the key, so CommitteeSignature signs the new hash
    // while the member list stays as it was.
    tmpl.pushKV("signhash", ToHexString(std::span<const unsigned char>(hash.begin(), hash.size())));
    const std::string sig = CommitteeSignature(tmpl, indices);

    const RpcOutcome out = Call("submitposblock", Params(tmpl["block"], Wif(leader), sig));
    // Signature and challenge hold, so the failure comes only at connection and is reported as an
    // internal error rather than as a bad argument.
    EXPECT_EQ(out.code(), -32603);
    EXPECT_EQ(out.message(), "the block was rejected when it was connected; see debug.log for the reason") << PosNode::LastLogLines(6);
    EXPECT_EQ(m_node->Height(), 0);
}

TEST_F(MusigChainTest, TemplateRefusals)
{
    std::vector<size_t> indices;
    const UniValue members = EligibleMembers(&indices);
    ASSERT_FALSE(indices.empty());
    const size_t leader = Leader();

    RpcOutcome out = Call("getposblocktemplate", Params(Wif(leader), UniValue(UniValue::VARR)));
    EXPECT_EQ(out.code(), -1);
    EXPECT_EQ(out.message(), "No eligible members supplied; quorum is 3 (or one member under escaping-stall)");

    UniValue twice = members;
    twice.push_back(members[0]);
    out = Call("getposblocktemplate", Params(Wif(leader), twice));
    EXPECT_EQ(out.code(), -8);
    EXPECT_EQ(out.message(), "Member " + members[0]["pubkey"].get_str() + " listed more than once");

    UniValue many(UniValue::VARR);
    // All 101 entries are the same member, yet the count is what gets reported: the limit is
    // checked before duplicates.
    for (int i = 0; i < 101; ++i) many.push_back(members[0]);
    out = Call("getposblocktemplate", Params(Wif(leader), many));
    EXPECT_EQ(out.code(), -8);
    EXPECT_EQ(out.message(), "At most 100 committee members may be named");

    UniValue no_proof(UniValue::VARR);
    UniValue entry(UniValue::VOBJ);
    entry.pushKV("pubkey", members[0]["pubkey"]);
    no_proof.push_back(entry);
    out = Call("getposblocktemplate", Params(Wif(leader), no_proof));
    EXPECT_EQ(out.code(), -8);
    EXPECT_EQ(out.message(), "vrfproof must be hexadecimal string (not '')");

    // The uncompressed form of a staker's key: VRF proofs verify only under
    // compressed keys.
    CKey loose;
    // Same secret, but the false flag makes GetPubKey return the 65-byte form.
    loose.Set(Staker(indices[0]).key.begin(), Staker(indices[0]).key.end(), false);
    UniValue uncompressed(UniValue::VARR);
    UniValue loose_entry(UniValue::VOBJ);
    loose_entry.pushKV("pubkey", KeyHex(loose.GetPubKey()));
    loose_entry.pushKV("vrfproof", members[0]["vrfproof"]);
    uncompressed.push_back(loose_entry);
    out = Call("getposblocktemplate", Params(Wif(leader), uncompressed));
    EXPECT_EQ(out.code(), -5) << out.message();

    UniValue bad_key(UniValue::VARR);
    UniValue bad_entry(UniValue::VOBJ);
    // The length of 33 bytes is right, but compressed keys start with 02 or 03, so 05 is no key.
    bad_entry.pushKV("pubkey", "05" + std::string(64, '1'));
    bad_entry.pushKV("vrfproof", members[0]["vrfproof"]);
    bad_key.push_back(bad_entry);
    out = Call("getposblocktemplate", Params(Wif(leader), bad_key));
    EXPECT_EQ(out.code(), -5);
    EXPECT_EQ(out.message(), "Invalid member pubkey");

    UniValue wrong_proof(UniValue::VARR);
    UniValue wrong_entry(UniValue::VOBJ);
    wrong_entry.pushKV("pubkey", members[0]["pubkey"]);
    // A genuine proof by the same staker, made over the single byte 00 instead of the slot seed:
    // well formed, but for another message.
    wrong_entry.pushKV("vrfproof", CallOk("vrfprove", Params(Wif(indices[0]), "00"))["proof"]);
    wrong_proof.push_back(wrong_entry);
    out = Call("getposblocktemplate", Params(Wif(leader), wrong_proof));
    EXPECT_EQ(out.code(), -8);
    EXPECT_EQ(out.message(), "Member " + members[0]["pubkey"].get_str() + " VRF proof does not verify");

    // A valid key outside the registry; text that is no key at all shares the code -5 and differs
    // by message.
    CKey stranger = p2wpkh_spends::KeyOf(0xabc);
    out = Call("getposblocktemplate", Params(EncodeSecret(stranger), members));
    EXPECT_EQ(out.code(), -5);
    EXPECT_EQ(out.message(), "The leader key is not a registered staker, or its stake is below the -posminstake minimum");
    out = Call("getposblocktemplate", Params("nokey", members));
    EXPECT_EQ(out.code(), -5);
    EXPECT_EQ(out.message(), "Invalid leader private key");
}

TEST_F(MusigChainTest, GenerateposblockAndItsRefusals)
{
    std::vector<std::string> all;
    for (size_t i = 0; i < 5; ++i) all.push_back(Wif(i));
    UniValue committee(UniValue::VARR);
    for (const std::string& wif : all) committee.push_back(wif);

    // One call holds all five secret keys, so no template or signing round is needed and the block
    // is connected at once.
    const UniValue block = CallOk("generateposblock", Params(Wif(Leader()), committee));
    EXPECT_EQ(block.getKeys(), (std::vector<std::string>{"hash", "height", "rank", "countersignatures", "vrf_output", "vrf_slot"}));
    EXPECT_EQ(block["height"].getInt<int>(), 1);
    EXPECT_EQ(block["hash"].get_str(), m_node->Tip()->GetBlockHash().GetHex());
    EXPECT_GT(block["countersignatures"].getInt<int>(), 0);

    UniValue too_many(UniValue::VARR);
    for (int i = 0; i < 101; ++i) too_many.push_back(all[size_t(i) % all.size()]);
    RpcOutcome out = Call("generateposblock", Params(Wif(Leader()), too_many));
    EXPECT_EQ(out.code(), -8);
    EXPECT_EQ(out.message(), "At most 100 committee keys may be supplied");

    UniValue with_bad = committee;
    with_bad.push_back("bad");
    out = Call("generateposblock", Params(Wif(Leader()), with_bad));
    EXPECT_EQ(out.code(), -5);
    EXPECT_EQ(out.message(), "Invalid committee private key");

    out = Call("generateposblock", Params(EncodeSecret(p2wpkh_spends::KeyOf(0xabc)), committee));
    EXPECT_EQ(out.code(), -5);
    EXPECT_EQ(out.message(), "This key is not a registered staker for the current slot");
    out = Call("generateposblock", Params("bad"));
    EXPECT_EQ(out.code(), -5);
    EXPECT_EQ(out.message(), "Invalid private key");
    EXPECT_EQ(m_node->Height(), 1);

    // The proof-of-stake chain signs its blocks: no difficulty, and the
    // rate counts blocks.
    const UniValue info = CallOk("getmininginfo");
    EXPECT_FALSE(info.exists("difficulty"));
    EXPECT_FALSE(info.exists("networkhashps"));
    EXPECT_TRUE(CallOk("getnetworkhashps").isNum());
}

TEST_F(MusigChainTest, StakersRegisterTheBlsKeysTheChainKnows)
{
    // The command sees only the staking key, yet has to return the same BLS key and pop that the
    // test chain holds for that staker.
    for (size_t i = 0; i < 2; ++i) {
        const UniValue reg = CallOk("getblsregistration", Params(Wif(i)));
        EXPECT_EQ(reg["blspubkey"].get_str(), ToHexString(Staker(i).bls_pubkey));
        EXPECT_EQ(reg["pop"].get_str(), ToHexString(Staker(i).bls_pop));
    }
}

// Adds nothing to the base; it gives the test below a suite name of its own on a chain without
// proof of stake.
class RegtestPosCommandsTest : public RegtestMiningTest
{
};

TEST_F(RegtestPosCommandsTest, ProofOfStakeCommandsNeedTheirChain)
{
    const std::string wif = EncodeSecret(p2wpkh_spends::KeyOf(1));
    // The chain check runs before any argument is decoded: text that is no key, an empty member
    // list and a one-byte block all get the chain's message.
    RpcOutcome out = Call("generateposblock", Params("not even a key"));
    EXPECT_EQ(out.code(), -1);
    EXPECT_EQ(out.message(), "Proof-of-Stake (con_pos) is not enabled on this chain");
    out = Call("getposblocktemplate", Params(wif, UniValue(UniValue::VARR)));
    EXPECT_EQ(out.code(), -1);
    EXPECT_EQ(out.message(), "getposblocktemplate requires a -posaggcommittee (MuSig2) chain");
    out = Call("submitposblock", Params("00", wif, std::string(128, '0')));
    EXPECT_EQ(out.code(), -1);
    EXPECT_EQ(out.message(), "submitposblock requires a -posaggcommittee (MuSig2) chain");
}

} // namespace
