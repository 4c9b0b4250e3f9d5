// Member-list certificates count a member only under its registered BLS
// key. The producer therefore never lists a member whose registration
// differs from the key it derives, directly or from gossip: a share under
// another key is not collected, a certificate naming one is not relayed,
// and the blocks made without that member still connect.
#include <bls/bls.h>
#include <chain.h>
#include <chainparams.h>
#include <crypto/sha256.h>
#include <pos/block_challenge.h>
#include <pos/params.h>
#include <pos/stake_registry.h>
#include <pos_producer.h>
#include <pos_producer_direct.h>

#include <test/production/gossip_access.h>
#include <test/production/gossip_handlers_node.h>
#include <test/production/pos_node_fixture.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> OtherMaterial(unsigned char tag)
{
    const std::string text = "member key production test " + std::to_string(tag);
    std::vector<unsigned char> out(32);
    CSHA256().Write(reinterpret_cast<const unsigned char*>(text.data()), text.size()).Finalize(out.data());
    return out;
}

PosChainOptions MemberListChain(int height)
{
    PosChainOptions options;
    options.mode = PosChainMode::VRF_BLS;
    options.stakers = 7;
    options.committee_size = 7; // every staker drawn, quorum 4
    options.height = height;
    return options;
}

/** Every entry of a member-list block carries its member's registered key. */
void ExpectRegisteredKeys(const CBlock& block, const CPubKey& left_out)
{
    const std::optional<PosBlockProof> proof = ParsePosBlockProof(block.proof.solution);
    ASSERT_TRUE(proof) << "a member-list certificate";
    EXPECT_GE(proof->members.size(), size_t(CommitteeQuorumSizeAt(GetStakeRegistry(), int(block.nHeight))));
    for (const CommitteeMemberProof& member : proof->members) {
        const CPubKey key(member.member_key);
        EXPECT_NE(key, left_out) << "a member registered under another key is not listed";
        EXPECT_EQ(member.bls_pubkey, GetStakeRegistry().GetBlsPubKey(key));
    }
}

TEST(MemberKeyProduction, DirectBlocksLeaveOutAMemberRegisteredUnderAnotherKey)
{
    PosNodeOptions options;
    options.chain = MemberListChain(0);
    options.blocks = 0;
    options.coins = 0;
    PosNode node(options);
    const PosStaker& moved = node.Chain().Stakers().at(2);
    GetStakeRegistry().SetConfiguredBls(moved.pubkey, BlsPublicKeyFromSecret(OtherMaterial(2)));
    std::vector<CKey> keys;
    for (const PosStaker& staker : node.Chain().Stakers()) keys.push_back(staker.key);

    for (int i = 0; i < 2; ++i) {
        const int height = node.Height();
        const CKey& leader = node.Chain().Stakers().at(node.Chain().ElectedLeader(node.Tip())).key;
        PosBlockResult result;
        std::string error;
        PosProduceError code{PosProduceError::NONE};
        ASSERT_TRUE(ProducePosBlock(node.Chainman(), node.Pool(), Params(), leader, keys, result, error, code)) << error;
        SyncWithValidationInterfaceQueue();
        ASSERT_EQ(node.Height(), height + 1);
        ASSERT_EQ(node.Tip()->GetBlockHash(), result.hash);
        EXPECT_EQ(node.Tip()->nStatus & BLOCK_FAILED_MASK, 0u);
        CBlock block;
        {
            ChainLock lock(g_chain_lock);
            ASSERT_TRUE(node.Chainman().m_blockman.ReadBlockFromDisk(block, *node.Chainstate().m_chain.Tip()));
        }
        ExpectRegisteredKeys(block, moved.pubkey);
    }
}

TEST(MemberKeyProduction, GossipCollectsAndRelaysOnlyRegisteredKeys)
{
    GossipHandlerNode node(MemberListChain(2));
    ASSERT_FALSE(g_pos_public_committee);
    const CBlock proposal = node.Proposal();
    ASSERT_EQ(node.producer->OnProposal(std::make_shared<const CBlock>(proposal)), POS_GOSSIP_RELAY);
    const uint256 hash = proposal.GetHash();
    PosGossipHandlerAccess::BackBlock(*node.producer, node.TipHeight() + 1, hash);

    // Staker 2 now stands registered under another key: its share under
    // the key it derives is not collected.
    const PosStaker& moved = node.chain->Stakers().at(2);
    GetStakeRegistry().SetConfiguredBls(moved.pubkey, BlsPublicKeyFromSecret(OtherMaterial(2)));
    EXPECT_EQ(node.producer->OnShare(node.Share(2, hash)), POS_GOSSIP_IGNORE);
    EXPECT_EQ(PosGossipHandlerAccess::Shares(*node.producer).count(moved.pubkey), 0u);
    for (size_t i : {0, 1, 3, 4}) EXPECT_EQ(node.producer->OnShare(node.Share(i, hash)), POS_GOSSIP_RELAY) << i;
    EXPECT_EQ(PosGossipHandlerAccess::Shares(*node.producer).size(), 4u);

    // A producer holding every staker key gives no share for that member.
    std::vector<CKey> keys;
    for (const PosStaker& staker : node.chain->Stakers()) keys.push_back(staker.key);
    PosProducer holder(*node.chainman, *node.mempool, Params(), nullptr, keys);
    const std::vector<PosShare> own = PosGossipHandlerAccess::OwnShares(holder, proposal);
    EXPECT_EQ(own.size(), keys.size() - 1);
    for (const PosShare& share : own) {
        EXPECT_NE(share.member_key, moved.pubkey);
        EXPECT_EQ(share.bls_pubkey, GetStakeRegistry().GetBlsPubKey(share.member_key));
    }
    node.chain->RegisterStakers();

    // A certificate of drawn members under keys of someone else's making
    // is neither kept nor relayed; the honest one is.
    PosBlockFaults forged;
    forged.signers = std::vector<size_t>{0, 1, 2, 3};
    for (size_t p = 0; p < 4; ++p) forged.signing_material[p] = OtherMaterial(static_cast<unsigned char>(10 + p));
    EXPECT_EQ(node.producer->OnCertificate(CBlockHeader(node.Build(forged))), POS_GOSSIP_IGNORE);
    const CBlockHeader honest(node.Build());
    EXPECT_EQ(node.producer->OnCertificate(honest), POS_GOSSIP_RELAY);
    EXPECT_TRUE(node.producer->GetCertifiedHeader(honest.GetHash()));
}

} // namespace
