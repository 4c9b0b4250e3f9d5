// Member-list certificates (BLS committee without a public committee): the
// block proof names each member with its VRF proof, BLS key and proof of
// possession. A member counts only when it was drawn and signs under its
// registered BLS key; a certificate of drawn members under keys of someone
// else's making verifies as an aggregate but is refused, at the stake rules
// and end to end, while the honest copy of the same header connects.
#include <bls/bls.h>
#include <chain.h>
#include <chainparams.h>
#include <crypto/sha256.h>
#include <pos/block_challenge.h>
#include <pos/params.h>
#include <pos/stake_registry.h>
#include <validation_checks.h>

#include <test/util/chain/generated_pos_chain.h>
#include <test/validation/pos_chainstate_fixture.h>
#include <test/validation/pos_test_chain_util.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Result = BlockValidationResult;

/** BLS key material of nobody the chain knows. */
std::vector<unsigned char> ForeignMaterial(size_t i)
{
    const std::string text = "member list test foreign key " + std::to_string(i);
    std::vector<unsigned char> out(32);
    CSHA256().Write(reinterpret_cast<const unsigned char*>(text.data()), text.size()).Finalize(out.data());
    return out;
}

std::vector<size_t> FirstPositions(size_t n)
{
    std::vector<size_t> out;
    for (size_t i = 0; i < n; ++i) out.push_back(i);
    return out;
}

/** q drawn members, named with their real VRF proofs, signing under keys
 *  the forger made (each with a valid proof of possession). */
PosBlockFaults ForgedKeys(size_t q, size_t forged = SIZE_MAX)
{
    PosBlockFaults faults;
    faults.signers = FirstPositions(q);
    for (size_t p = 0; p < q; ++p) {
        if (forged == SIZE_MAX || p == forged) faults.signing_material[p] = ForeignMaterial(p);
    }
    return faults;
}

PosChainOptions MemberListOptions(int stakers, int committee_size)
{
    PosChainOptions options;
    options.mode = PosChainMode::VRF_BLS;
    options.stakers = stakers;
    options.committee_size = committee_size;
    options.height = 2;
    return options;
}

TEST(PosMemberList, EntriesCountOnlyUnderTheMembersRegisteredKeys)
{
    PosTestChain chain(MemberListOptions(7, 7));
    for (int h = 1; h <= 2; ++h) {
        EXPECT_TRUE(RunStakeRules(chain.Blocks()[size_t(h)], chain.Entry(h - 1)).ok) << "height " << h;
    }
    const size_t q = size_t(CommitteeQuorumSizeAt(GetStakeRegistry(), chain.Tip()->nHeight + 1));
    ASSERT_GE(chain.DrawnMembers(chain.Tip()).size(), q);

    struct Case {
        std::string name;
        PosBlockFaults faults;
    };
    const std::vector<Case> cases{
        {"every member under a key of the forger's", ForgedKeys(q)},
        {"one member under a key of the forger's", ForgedKeys(q, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CBlock block = chain.BuildBlock(c.faults);
        // The header's proof holds: the aggregate verifies under the keys
        // the entries carry, so only the stake rules can tell.
        BlockValidationState state;
        EXPECT_TRUE(CheckBlock(block, state, Params().GetConsensus())) << state.ToString();
        const RuleOutcome out = RunStakeRules(block, chain.Tip());
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.reason, "bad-posbls-member-key") << out;
        EXPECT_EQ(out.result, Result::BLOCK_MUTATED) << out;
        EXPECT_EQ(out.message, "BLS committee member key differs from its registration");
    }

    // The honest quorum passes; once a member's registration is gone its
    // own key no longer counts either.
    PosBlockFaults quorum;
    quorum.signers = FirstPositions(q);
    const CBlock honest = chain.BuildBlock(quorum);
    EXPECT_TRUE(RunStakeRules(honest, chain.Tip()).ok);
    const PosStaker& member = chain.Stakers().at(chain.DrawnMembers(chain.Tip()).at(0));
    GetStakeRegistry().SetConfiguredBls(member.pubkey, {});
    EXPECT_EQ(RunStakeRules(honest, chain.Tip()).reason, "bad-posbls-member-key");
    chain.RegisterStakers();
    EXPECT_TRUE(RunStakeRules(honest, chain.Tip()).ok);
}

TEST(PosMemberList, AMemberTheSortitionDidNotDrawDoesNotCount)
{
    // Twelve stakers and four expected members: some are drawn, some not.
    PosChainOptions options = MemberListOptions(12, 4);
    options.height = 0;
    PosTestChain chain(options);
    const size_t q = size_t(CommitteeQuorumSizeAt(GetStakeRegistry(), 1));
    ASSERT_EQ(q, 3u);
    // The chain is deterministic: extend it until the next height draws a
    // quorum and leaves someone out.
    std::vector<size_t> drawn = chain.DrawnMembers(chain.Tip());
    while (drawn.size() < q || drawn.size() == chain.Stakers().size()) {
        ASSERT_LT(chain.Tip()->nHeight, 50) << "no height with a quorum drawn and a staker left out";
        chain.Append(chain.BuildBlock());
        drawn = chain.DrawnMembers(chain.Tip());
    }
    size_t undrawn = 0;
    while (std::find(drawn.begin(), drawn.end(), undrawn) != drawn.end()) ++undrawn;

    PosBlockFaults honest;
    honest.signers = FirstPositions(q);
    EXPECT_TRUE(RunStakeRules(chain.BuildBlock(honest), chain.Tip()).ok);

    // One member short of the quorum, made up by a staker with stake, a
    // valid VRF proof and its registered key, but not drawn.
    PosBlockFaults padded;
    padded.signers = FirstPositions(q - 1);
    padded.undrawn_members = {undrawn};
    const CBlock block = chain.BuildBlock(padded);
    BlockValidationState state;
    EXPECT_TRUE(CheckBlock(block, state, Params().GetConsensus())) << "the aggregate itself verifies: " << state.ToString();
    const RuleOutcome out = RunStakeRules(block, chain.Tip());
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.reason, "bad-posbls-member-not-selected") << out;
    EXPECT_EQ(out.result, Result::BLOCK_MUTATED) << out;
}

class PosMemberListChainTest : public PosChainstateFixture
{
public:
    PosMemberListChainTest() { m_options.mode = PosChainMode::VRF_BLS; }
};

TEST_F(PosMemberListChainTest, ForgedKeysAreRefusedAsMutatedAndTheHonestCopyConnects)
{
    BlockValidationState state;
    CBlockIndex* first = nullptr;
    ASSERT_TRUE(Offer(Build(Genesis()), state, &first)) << state.ToString();
    Activate();
    ASSERT_EQ(Tip(), first);

    const size_t q = size_t(CommitteeQuorumSizeAt(GetStakeRegistry(), first->nHeight + 1));
    const CBlock good = Build(first);
    const CBlock forged = Build(first, ForgedKeys(q));
    ASSERT_EQ(forged.GetHash(), good.GetHash()) << "the certificate lies outside the header hash";

    state = {};
    CBlockIndex* second = nullptr;
    EXPECT_FALSE(Offer(forged, state, &second));
    EXPECT_EQ(state.GetRejectReason(), "bad-posbls-member-key") << state.ToString();
    EXPECT_EQ(state.GetResult(), Result::BLOCK_MUTATED);
    Activate();
    EXPECT_EQ(Tip(), first);
    {
        ChainLock lock(g_chain_lock);
        const CBlockIndex* entry = m_chainman->m_blockman.LookupBlockIndex(good.GetHash());
        if (entry != nullptr) {
            EXPECT_FALSE(entry->nStatus & BLOCK_FAILED_MASK) << "a mutated body says nothing about its header";
        }
    }

    state = {};
    ASSERT_TRUE(Offer(good, state, &second)) << state.ToString();
    Activate();
    EXPECT_EQ(Tip(), second);
}

} // namespace
