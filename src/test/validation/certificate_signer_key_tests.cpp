// A public committee's certificate names its signers by bit; each signer's
// seats count only when its registered BLS key takes part in the aggregate.
// A registered key that is not a valid point can take part in nothing: its
// bit must fail the certificate rather than add seats nobody signed for.
#include <bls/bls.h>
#include <chain.h>
#include <pos/block_challenge.h>
#include <pos/committee_certificate.h>
#include <pos/next_height_seed.h>
#include <pos/params.h>
#include <pos/sortition.h>
#include <pos/stake_registry.h>
#include <validation_certificate.h>
#include <validation_chainstate.h>

#include <test/util/chain/generated_pos_chain.h>
#include <test/validation/pos_test_chain_util.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(CommitteeCertificateSignerKeys, ABitOfAnUndecodableRegisteredKeyFailsTheCertificate)
{
    PosChainOptions options; // 7 stakers, 7 seats, quorum 5
    options.height = 1;
    PosTestChain chain(options);
    StakeRegistry& registry = GetStakeRegistry();
    const int height = chain.Tip()->nHeight + 1;
    const CommitteeSeats committee = ComputeCommitteeSeats(registry, NextHeightSeed(chain.Tip()), height);
    ASSERT_EQ(committee.members.size(), 7u);
    ASSERT_EQ(CommitteeQuorumSizeAt(registry, height), 5);

    // Four members sign; the fifth bit is set without a signature, as the
    // holder of an undecodable key would have to.
    PosBlockFaults four;
    four.signers = std::vector<size_t>{0, 1, 2, 3};
    CBlock block = chain.BuildBlock(four);
    std::optional<CommitteeCertificate> cert = ParseCommitteeCertificate(block.proof.solution);
    ASSERT_TRUE(cert);
    SetSignerBit(cert->signer_bitmap, 4);
    block.proof.solution = MakeCommitteeCertificate(cert->leader_signature, cert->aggregate_signature, cert->signer_bitmap, 5);

    const std::vector<unsigned char> undecodable(48, 0xff);
    ASSERT_FALSE(CBlsCheckedPubKey::FromBytes(undecodable));
    registry.SetConfiguredBls(committee.members[4], undecodable);
    std::string reason;
    {
        ChainLock lock(g_chain_lock);
        EXPECT_EQ(CheckBlsBitfieldCertificate(block, chain.Tip(), registry, reason), -1);
    }
    EXPECT_EQ(reason, "bad-posbls-agg-invalid");
    const RuleOutcome out = RunStakeRules(block, chain.Tip());
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.reason, "bad-posbls-agg-invalid") << out;

    // Under the member's real key the same certificate lacks its share, and
    // with the share it reaches the quorum.
    chain.RegisterStakers();
    EXPECT_EQ(RunStakeRules(block, chain.Tip()).reason, "bad-posbls-agg-invalid");
    PosBlockFaults five;
    five.signers = std::vector<size_t>{0, 1, 2, 3, 4};
    EXPECT_TRUE(RunStakeRules(chain.BuildBlock(five), chain.Tip()).ok);
}

} // namespace
