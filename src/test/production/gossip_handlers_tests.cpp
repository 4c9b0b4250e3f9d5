// The producer's committee-message handlers on a real chain state: which
// proposals, shares and certificates are relayed (1), ignored (0) or held
// against the sender (2), what each leaves in the round state, the bounded
// filters, and the handlers fed random and truncated payloads.
#include <bls/bls.h>
#include <chain.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <consensus/merkle.h>
#include <pos/block_challenge.h>
#include <pos/next_height_seed.h>
#include <pos/params.h>
#include <pos_producer.h>
#include <pos_producer_handlers.h>
#include <pos_producer_payloads.h>
#include <streams.h>
#include <timedata.h>
#include <util/time.h>
#include <validation_accept.h>
#include <validation_pos.h>
#include <vrf.h>

#include <test/primitives/robustness.h>
#include <test/production/gossip_handlers_node.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Drives the producer's message handlers directly and compares the returned code, and the state
// left behind, with tables of expected outcomes. A table's cases share one node and build their
// message when their turn comes, so their order is part of the test: what one case leaves in the
// filters and maps is still there for the next. A faulty message is usually a valid block,
// certificate or share of the generated chain with one thing changed. Round state is read through
// PosGossipHandlerAccess, which also marks a block as backed. The mock clock, the peer time
// samples and the certificate relay filter are process-wide, so tests that depend on them reset
// them.
constexpr int VERSION = NET_PROTOCOL_VERSION;

// The committee size stays 7 whatever the number of stakers. With the default seven stakers the
// tests can use any staker index from 0 to 6 as a member; the proposal limit test asks for 101
// stakers to get as many different leaders.
PosChainOptions SmallChain(int stakers = 7, int height = 3)
{
    PosChainOptions options;
    options.stakers = stakers;
    options.committee_size = 7;
    options.height = height;
    return options;
}

// Makes a fresh random key on each call, so it belongs to none of the chain's stakers. A test that
// needs the same stranger twice, for a public key and for a VRF proof, has to keep the returned
// key.
CKey StrangerKey()
{
    CKey key;
    key.MakeNewKey(true);
    return key;
}

/** Signs block as leader with key (its challenge naming key's public key). */
void SignAsLeader(CBlock& block, const CKey& key)
{
    // The challenge is set before the hash is taken, so the signature is made over the block in
    // its final form. The solution comes last because it holds the signature itself and is not
    // part of the signed hash; a caller that changes another header field must do so before this
    // call.
    block.proof.challenge = MakeBlsChallenge(key.GetPubKey());
    std::vector<unsigned char> signature;
    ASSERT_TRUE(key.Sign(block.GetHash(), signature));
    block.proof.solution = CScript() << signature;
}

// Copies the block, so a later change to the caller's object does not reach a proposal the
// producer has kept.
std::shared_ptr<const CBlock> Shared(const CBlock& block) { return std::make_shared<const CBlock>(block); }

} // namespace

// ---- Proposals --------------------------------------------------------------

TEST(GossipHandlersProposal, ResultByProposalFault)
{
    // One node serves the whole table. Its now is fixed at construction, so repeated calls of
    // node.Proposal() give the same block, which the duplicate cases rely on.
    GossipHandlerNode node(SmallChain());
    const size_t leader = node.chain->ElectedLeader(node.chain->Tip());
    const CKey& leader_key = node.chain->Stakers()[leader].key;
    struct Case {
        std::string name;
        std::function<CBlock()> make;
        int result;
        // Whether a proposal with this block's hash is held after the call. It is looked up by
        // hash, so it can be true for a message that was itself ignored.
        bool stored;
    };
    // The refused cases stand before the leader's own proposal for a reason. A block with only its
    // solution changed, such as the one without a signature, has the same hash as the good
    // proposal; placed after it, the lookup would find the stored one and the false in the last
    // column would fail.
    const std::vector<Case> cases{
        {"single-key challenge instead of the BLS leader form",
         [&] {
             CBlock b = node.Proposal();
             b.proof.challenge = MakeP2PKScript(leader_key.GetPubKey());
             return b;
         },
         POS_GOSSIP_INVALID, false},
        {"challenge that is no challenge", [&] {
             CBlock b = node.Proposal();
             b.proof.challenge = CScript() << OP_TRUE;
             return b;
         },
         POS_GOSSIP_INVALID, false},
        {"leader without stake",
         [&] {
             CBlock b = node.Proposal();
             // The stranger signs correctly and the challenge names its key, so signature and
             // challenge agree and the missing stake is what remains to refuse.
             SignAsLeader(b, StrangerKey());
             return b;
         },
         POS_GOSSIP_INVALID, false},
        {"no VRF proof in the coinbase", [&] {
             PosBlockFaults f;
             f.omit_vrf_proof = true;
             return node.Proposal(f);
         },
         POS_GOSSIP_INVALID, false},
        {"VRF proof of another input", [&] {
             PosBlockFaults f;
             f.corrupt_vrf_proof = true;
             return node.Proposal(f);
         },
         POS_GOSSIP_INVALID, false},
        {"no leader signature", [&] {
             CBlock b = node.Proposal();
             b.proof.solution = CScript();
             return b;
         },
         POS_GOSSIP_INVALID, false},
        {"an empty push for the signature", [&] {
             CBlock b = node.Proposal();
             b.proof.solution = CScript() << std::vector<unsigned char>{};
             return b;
         },
         POS_GOSSIP_INVALID, false},
        {"signature by another staker", [&] {
             CBlock b = node.Proposal();
             std::vector<unsigned char> signature;
             // Takes the next staker, wrapping round at seven: leader 6 gives staker 0. The
             // signature is genuine, but the challenge still names the elected leader.
             EXPECT_TRUE(node.chain->Stakers()[(leader + 1) % 7].key.Sign(b.GetHash(), signature));
             b.proof.solution = CScript() << signature;
             return b;
         },
         POS_GOSSIP_INVALID, false},
        {"transactions that do not match the merkle root", [&] {
             CBlock b = node.Proposal();
             b.hashMerkleRoot = uint256::ONE;
             // Signed again after the root was changed, since the header hash is now different.
             // Without this the case would fail on the leader's signature and say nothing about
             // the merkle root.
             SignAsLeader(b, leader_key);
             return b;
         },
         POS_GOSSIP_INVALID, false},
        {"a block on the tip's parent", [&] {
             // A well-formed block for a height that already has a block here. It is ignored and
             // not held against the sender.
             return node.Proposal({}, node.chain->Entry(node.chain->Tip()->nHeight - 1));
         },
         POS_GOSSIP_IGNORE, false},
        {"the leader's proposal", [&] { return node.Proposal(); }, POS_GOSSIP_RELAY, true},
        {"the same proposal again", [&] { return node.Proposal(); }, POS_GOSSIP_IGNORE, true},
        {"the same block with its certificate: not a new proposal",
         [&] { return node.Build(); }, POS_GOSSIP_IGNORE, true},
    };
    for (const Case& c : cases) {
        const CBlock block = c.make();
        EXPECT_EQ(node.producer->OnProposal(Shared(block)), c.result) << c.name;
        EXPECT_EQ(node.producer->FindProposal(block.GetHash()) != nullptr, c.stored) << c.name;
    }
    // Thirteen messages leave one proposal: the refused ones, the duplicate and the certified copy
    // add nothing.
    EXPECT_EQ(PosGossipHandlerAccess::Proposals(*node.producer), 1u);
    EXPECT_TRUE(node.producer->HasSeenProposal(node.Proposal()));
    // Built on height 1 because the block on height 2, the tip's parent in this chain of height 3,
    // was already delivered by a case above and could count as seen.
    EXPECT_FALSE(node.producer->HasSeenProposal(node.Build({}, node.chain->Entry(1))));
}

// Two different blocks by one leader for one height prove equivocation. The second is still
// relayed so that peers can see the proof too, then both are dropped and whatever else that leader
// sends for the height is ignored.
TEST(GossipHandlersProposal, EquivocatingLeaderIsExcludedAndItsSecondBlockRelayed)
{
    GossipHandlerNode node(SmallChain());
    const size_t leader = node.chain->ElectedLeader(node.chain->Tip());
    const CPubKey leader_key = node.chain->Stakers()[leader].pubkey;
    const CBlock first = node.Proposal();
    PosBlockFaults later;
    // One second more is enough for another hash. The three blocks carry now, now + 1 and now + 2
    // and otherwise come from the same leader and parent.
    later.time = node.now + 1;
    const CBlock second = node.Proposal(later);
    later.time = node.now + 2;
    const CBlock third = node.Proposal(later);
    ASSERT_NE(first.GetHash(), second.GetHash());

    EXPECT_EQ(node.producer->OnProposal(Shared(first)), POS_GOSSIP_RELAY);
    EXPECT_NE(node.producer->FindProposal(first.GetHash()), nullptr);
    EXPECT_EQ(node.producer->OnProposal(Shared(second)), POS_GOSSIP_RELAY) << "the second block shows the equivocation";
    EXPECT_TRUE(PosGossipHandlerAccess::Excluded(*node.producer, leader_key));
    // The first block was stored two steps earlier; the exclusion has to take it out again, not
    // merely refuse the second.
    EXPECT_EQ(node.producer->FindProposal(first.GetHash()), nullptr);
    EXPECT_EQ(node.producer->FindProposal(second.GetHash()), nullptr);
    // The third block gets no relay: the pair already sent shows the equivocation, and relaying
    // more would let one leader flood the network with variants.
    EXPECT_EQ(node.producer->OnProposal(Shared(third)), POS_GOSSIP_IGNORE);
    EXPECT_EQ(PosGossipHandlerAccess::Proposals(*node.producer), 0u);

    // Another leader of the same height is still collected.
    PosBlockFaults other;
    other.leader = (leader + 1) % node.chain->Stakers().size();
    const CBlock rival = node.Proposal(other);
    EXPECT_EQ(node.producer->OnProposal(Shared(rival)), POS_GOSSIP_RELAY);
    EXPECT_NE(node.producer->FindProposal(rival.GetHash()), nullptr);
}

// A relayed block can be altered in parts that its header hash does not cover. If such a copy were
// filed as seen, the real proposal with the same key would be dropped as a duplicate, so a refusal
// for these faults must leave the key free.
TEST(GossipHandlersProposal, BrokenCopyDoesNotShadowTheHonestProposal)
{
    GossipHandlerNode node(SmallChain());
    const CBlock honest = node.Proposal();
    struct Case {
        std::string name;
        std::function<void(CBlock&)> spoil;
    };
    // Both changes leave the header alone. Doubling the coinbase changes the transaction list but
    // not the stored root, while added witness data changes neither the txid nor the root.
    const std::vector<Case> cases{
        {"the coinbase twice: transactions the merkle root does not commit to",
         [](CBlock& b) { b.vtx.push_back(b.vtx.back()); }},
        {"witness data the block does not commit to",
         [](CBlock& b) {
             // Transactions in a block are shared and immutable, so the coinbase is copied,
             // changed and put back as a new object. The honest block keeps its own.
             CMutableTransaction coinbase(*b.vtx[0]);
             coinbase.witness.vtxinwit.resize(coinbase.vin.size());
             coinbase.witness.vtxinwit[0].scriptWitness.stack = {std::vector<unsigned char>(32, 0x5a)};
             b.vtx[0] = MakeTransactionRef(std::move(coinbase));
         }},
    };
    for (const Case& c : cases) {
        CBlock copy = honest;
        c.spoil(copy);
        ASSERT_EQ(copy.GetHash(), honest.GetHash()) << c.name;
        // The key is compared as well as the hash, because it is the key that decides whether a
        // later message is a duplicate. If the two differed, the test would pass without showing
        // anything.
        ASSERT_EQ(HeaderGossipKey(copy), HeaderGossipKey(honest)) << c.name;
        EXPECT_EQ(node.producer->OnProposal(Shared(copy)), POS_GOSSIP_INVALID) << c.name;
        // Contrast with a proposal that has an unrecognised challenge, which stays filed after its
        // refusal and is ignored the second time.
        EXPECT_FALSE(node.producer->HasSeenProposal(copy)) << c.name;
    }
    EXPECT_EQ(node.producer->OnProposal(Shared(honest)), POS_GOSSIP_RELAY);
    const auto stored = node.producer->FindProposal(honest.GetHash());
    ASSERT_NE(stored, nullptr);
    // The spoilt copy with the doubled coinbase had one transaction more, so the size tells which
    // of the two was stored.
    EXPECT_EQ(stored->vtx.size(), honest.vtx.size());
}

TEST(GossipHandlersProposal, StampedAheadOfATrustedClockIsNotBacked)
{
    struct Case {
        std::string name;
        int samples;         // peer clock samples (this node's own clock is one more)
        int64_t offset;      // each sample's offset, seconds
        int64_t ahead;       // block time minus this node's clock
        int result;
    };
    // The first two rows put the limit between 300 and 301 seconds. The others keep 301 and vary
    // the clock samples: with four in all, or with peers 61 seconds off, the block is relayed
    // after all, while peers 60 seconds off still get it ignored.
    const std::vector<Case> cases{
        {"301 s ahead of a trusted clock", 5, 0, 301, POS_GOSSIP_IGNORE},
        {"300 s ahead of a trusted clock", 5, 0, 300, POS_GOSSIP_RELAY},
        {"301 s ahead, four samples in all (three peers and this node's own)", 3, 0, 301, POS_GOSSIP_RELAY},
        {"301 s ahead, peers 61 s off", 5, 61, 301, POS_GOSSIP_RELAY},
        {"301 s ahead, peers 60 s off", 5, -60, 301, POS_GOSSIP_IGNORE},
    };
    GossipHandlerNode node(SmallChain());
    const int64_t now = GetTimeSeconds();
    // The clock is frozen because one second decides the outcome: if real time moved on between
    // building and handling, a block 301 seconds ahead would be only 300 ahead.
    SetMockTime(now);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Drops the samples of the case before. Otherwise the three peers of the third row would
        // be added to the ten already there, and there would be no case with four samples.
        ResetTimeData();
        // Gives every sample its own source number: case 0 uses 0 to 4, case 1 uses 100 to 104,
        // and so on.
        for (int s = 0; s < c.samples; ++s) AddTimeData(int(i * 100 + s), c.offset);
        // A different leader each time, so that no case is an equivocation.
        PosBlockFaults faults;
        faults.leader = i % node.chain->Stakers().size();
        // Set explicitly, since Build would otherwise stamp the block with the node's own now.
        faults.time = uint32_t(now + c.ahead);
        const CBlock block = node.Proposal(faults);
        EXPECT_EQ(node.producer->OnProposal(Shared(block)), c.result) << c.name;
        EXPECT_EQ(node.producer->FindProposal(block.GetHash()) != nullptr, c.result == POS_GOSSIP_RELAY) << c.name;
    }
    SetMockTime(0);
}

// The limit bounds what this node stores, not what it passes on. A proposal that finds the store
// full is still checked and relayed, so other nodes are not cut off from it.
TEST(GossipHandlersProposal, HundredAndFirstLeaderIsDroppedYetRelayed)
{
    GossipHandlerNode node(SmallChain(/*stakers=*/101, /*height=*/1));
    std::vector<CBlock> blocks;
    for (size_t i = 0; i < 101; ++i) {
        PosBlockFaults faults;
        // A different staker leads each block, so the blocks share a height without any leader
        // equivocating, which would remove proposals instead of filling the store.
        faults.leader = i;
        blocks.push_back(node.Proposal(faults));
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(node.producer->OnProposal(Shared(blocks[i])), POS_GOSSIP_RELAY) << i;
    }
    EXPECT_EQ(PosGossipHandlerAccess::Proposals(*node.producer), POS_MAX_PROPOSALS);
    // The store keeps the earliest arrivals: index 99 is the hundredth block and fits, index 100
    // is turned away and displaces nothing.
    EXPECT_NE(node.producer->FindProposal(blocks[99].GetHash()), nullptr);
    EXPECT_EQ(node.producer->FindProposal(blocks[100].GetHash()), nullptr);
}

// ---- Certificates -----------------------------------------------------------

TEST(GossipHandlersCertificate, CertificateBeforeItsProposalAdoptsTheBlock)
{
    GossipHandlerNode node(SmallChain());
    const CBlock certified = node.Build();
    // Both forms have the same hash, because the solution is not hashed. That is how a certificate
    // and a proposal arriving separately are matched to each other.
    const CBlock proposal = GossipHandlerNode::AsProposal(certified);
    const int32_t height = node.TipHeight() + 1;

    // The handler takes a header, so the transactions of certified do not reach it. The node knows
    // now that the block is certified but cannot connect it.
    EXPECT_EQ(node.producer->OnCertificate(certified), POS_GOSSIP_RELAY);
    EXPECT_EQ(node.producer->OnCertificate(certified), POS_GOSSIP_IGNORE) << "a duplicate";
    ASSERT_TRUE(node.producer->GetCertifiedHeader(certified.GetHash()));
    // The full solution must be kept, not just the hash: the proposal that arrives later carries
    // the leader's signature alone, and the certificate has to be supplied from here.
    EXPECT_EQ(node.producer->GetCertifiedHeader(certified.GetHash())->proof.solution, certified.proof.solution);
    const std::map<uint256, int64_t> seen = GetCertifiedSightingsAt(height);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.begin()->first, certified.GetHash());
    EXPECT_NE(node.TipHash(), certified.GetHash()) << "no body yet";

    // The proposal brings the missing transactions. Joined with the kept certificate it becomes a
    // complete block and the new tip, so it is not stored as a proposal for this round either.
    EXPECT_EQ(node.producer->OnProposal(Shared(proposal)), POS_GOSSIP_IGNORE) << "adopted, not relayed";
    EXPECT_EQ(node.TipHash(), certified.GetHash());
    EXPECT_EQ(node.producer->FindProposal(certified.GetHash()), nullptr);
    // Stored now: a second copy of the certificate is not for this node.
    int32_t out_height = 0;
    EXPECT_EQ(CheckCertificateHeader(certified, *node.chainman, Params().GetConsensus(), out_height), POS_GOSSIP_IGNORE);
}

TEST(GossipHandlersCertificate, ResultByCertificateFault)
{
    GossipHandlerNode node(SmallChain());
    struct Case {
        std::string name;
        std::function<CBlockHeader()> make;
        int result;
    };
    // The good certificate comes first here, so later faulty headers with the same hash meet an
    // entry that already exists and must not replace it.
    const std::vector<Case> cases{
        {"the committee's certificate", [&] { return CBlockHeader(node.Build()); }, POS_GOSSIP_RELAY},
        {"no certificate challenge",
         [&] {
             CBlockHeader h = node.Build();
             h.proof.challenge = CScript() << OP_TRUE;
             return h;
         },
         POS_GOSSIP_INVALID},
        {"a proposal's bare leader signature", [&] { return CBlockHeader(node.Proposal()); }, POS_GOSSIP_INVALID},
        {"aggregate over another message", [&] {
             PosBlockFaults f;
             f.corrupt_aggregate = true;
             return CBlockHeader(node.Build(f));
         },
         POS_GOSSIP_INVALID},
        {"four of seven members sign: below the quorum", [&] {
             PosBlockFaults f;
             f.signers = std::vector<size_t>{0, 1, 2, 3};
             // Another time gives this block a hash of its own, as the seat count case does with 6
             // seconds. Its entry can then not be confused with the certificate accepted in the
             // first row.
             f.time = node.now + 5;
             return CBlockHeader(node.Build(f));
         },
         POS_GOSSIP_IGNORE},
        {"a seat count above 1000", [&] {
             PosBlockFaults f;
             f.seat_count = 1001;
             f.time = node.now + 6;
             return CBlockHeader(node.Build(f));
         },
         POS_GOSSIP_INVALID},
        {"unknown parent", [&] {
             CBlockHeader h = node.Build();
             // Changing the parent also changes the hash, so the signatures no longer fit. The
             // result is nevertheless to ignore: a node that does not know the parent cannot judge
             // the certificate and must not blame the sender.
             h.hashPrevBlock = uint256::ONE;
             return h;
         },
         POS_GOSSIP_IGNORE},
        {"a block already stored", [&] { return CBlockHeader(node.chain->Blocks()[1]); }, POS_GOSSIP_IGNORE},
    };
    for (const Case& c : cases) {
        const CBlockHeader header = c.make();
        EXPECT_EQ(node.producer->OnCertificate(header), c.result) << c.name;
        const std::optional<CBlockHeader> kept = node.producer->GetCertifiedHeader(header.GetHash());
        // Compares solutions and not mere presence. The bare leader signature, for instance, has
        // the hash of the certificate accepted first, so a header is found for it, but with the
        // committee's solution and not its own.
        EXPECT_EQ(kept && kept->proof.solution == header.proof.solution, c.result == POS_GOSSIP_RELAY) << c.name;
    }
}

TEST(GossipHandlersCertificate, MemberListCertificateWithoutPublicCommittee)
{
    GossipHandlerNode node(SmallChain());
    g_pos_public_committee = false; // restored by the test chain
    // Made after the switch, so the block is built under the same rule as the certificates below.
    const CBlock proposal = node.Proposal();
    const std::vector<unsigned char> leader_signature = GossipHandlerNode::LeaderSignature(proposal);
    const uint256 hash = proposal.GetHash();
    // Takes from a share what a member list has to show: the staking key, the VRF proof, the BLS
    // key and its proof of possession. The signature is left out because it goes into the
    // aggregate.
    auto member = [&](size_t i) {
        const PosShare share = node.Share(i, hash);
        return CommitteeMemberProof{std::vector<unsigned char>(share.member_key.begin(), share.member_key.end()), share.vrf_proof,
                                    share.bls_pubkey, share.bls_pop};
    };
    // Members and signers are passed separately so that the aggregate can be made to match the
    // list exactly. Where member 3 is listed twice it also signs twice: five entries, four
    // different members, and an aggregate that fits them. Replacing the solution leaves the hash
    // as it was, so the signatures stay valid for all the cases.
    auto certificate = [&](const std::vector<CommitteeMemberProof>& members, const std::vector<size_t>& signers) {
        std::vector<std::vector<unsigned char>> signatures;
        for (size_t i : signers) signatures.push_back(node.Share(i, hash).bls_sig);
        CBlockHeader header = proposal;
        header.proof.solution = MakePosBlockProof(leader_signature, BlsAggregateSignatures(signatures), members);
        return header;
    };
    CKey stranger = StrangerKey();
    struct Case {
        std::string name;
        std::function<CBlockHeader()> make;
        int result;
    };
    const std::vector<Case> cases{
        {"a member listed twice", [&] { return certificate({member(0), member(1), member(2), member(3), member(3)}, {0, 1, 2, 3, 3}); },
         POS_GOSSIP_INVALID},
        {"three members: below the quorum of four", [&] { return certificate({member(0), member(1), member(2)}, {0, 1, 2}); },
         POS_GOSSIP_IGNORE},
        {"a member's VRF proof of another input",
         [&] {
             std::vector<CommitteeMemberProof> members{member(0), member(1), member(2), member(3)};
             // The right key proves over the block hash instead of the seed for the height, so the
             // proof is well formed but says nothing about selection.
             members[2].vrf_proof = VrfProve(node.chain->Stakers()[2].key, std::span<const unsigned char>(hash.begin(), hash.size()));
             return certificate(members, {0, 1, 2, 3});
         },
         POS_GOSSIP_INVALID},
        {"a member without stake",
         [&] {
             std::vector<CommitteeMemberProof> members{member(0), member(1), member(2), member(3)};
             // The stranger proves over the correct seed, and staker 3's BLS key and signature
             // stay in place so that the aggregate still fits. What differs is the stake. Here
             // that gives ignore, whereas a single share from a stranger is refused as invalid.
             const uint256 seed = NextHeightSeed(node.chain->Tip());
             const CPubKey pub = stranger.GetPubKey();
             members[3].member_key.assign(pub.begin(), pub.end());
             members[3].vrf_proof = VrfProve(stranger, std::span<const unsigned char>(seed.begin(), seed.size()));
             return certificate(members, {0, 1, 2, 3});
         },
         POS_GOSSIP_IGNORE},
        {"four selected members", [&] { return certificate({member(0), member(1), member(2), member(3)}, {0, 1, 2, 3}); },
         POS_GOSSIP_RELAY},
    };
    for (const Case& c : cases) {
        const CBlockHeader header = c.make();
        EXPECT_EQ(node.producer->OnCertificate(header), c.result) << c.name;
    }
    // All five certificates bear this one hash, so the relay of the last also shows that a refused
    // certificate does not block a different one for the same block.
    ASSERT_TRUE(node.producer->GetCertifiedHeader(hash));
}

TEST(GossipHandlersCertificate, KeepsAHundredCertifiedHeightsDroppingTheLowest)
{
    GossipHandlerNode node(SmallChain(7, 1));
    // 101 more blocks known by their headers only, each certified.
    std::vector<CBlockHeader> headers;
    for (int i = 0; i < 101; ++i) {
        // Built by the chain itself and not by node.Build, which would stamp all 101 with the same
        // time. Appending each block makes it the parent of the next.
        const CBlock block = node.chain->BuildBlock();
        node.chain->Append(block);
        headers.push_back(block);
    }
    BlockValidationState state;
    // The headers go in first because a certificate whose parent is unknown is ignored. The blocks
    // themselves are not delivered, so the node's tip stays at height 1.
    ASSERT_TRUE(ProcessNewBlockHeaders(*node.chainman, headers, state, Params())) << state.ToString();
    for (const CBlockHeader& header : headers) ASSERT_EQ(node.producer->OnCertificate(header), POS_GOSSIP_RELAY);
    // The three maps describe the same certificates and must shrink together; an entry left behind
    // in one of them would outlive the limit.
    const auto maps = PosGossipHandlerAccess::Certificates(*node.producer);
    EXPECT_EQ(maps.certificates.size(), MAX_KEPT_CERTIFICATES);
    EXPECT_EQ(maps.heights.size(), MAX_KEPT_CERTIFICATES);
    EXPECT_EQ(maps.certified.size(), MAX_KEPT_CERTIFICATES);
    const uint256 lowest = headers.front().GetHash();
    EXPECT_EQ(maps.certificates.count(lowest), 0u);
    EXPECT_EQ(maps.certified.count(lowest), 0u);
    // The chain starts at height 1, so the certificates cover heights 2 to 102. The last one
    // pushes out height 2, and the lowest left is 3, the height of headers[1].
    EXPECT_EQ(maps.heights.begin()->first, int32_t(headers[1].nHeight));
    EXPECT_FALSE(node.producer->GetCertifiedHeader(lowest));
    EXPECT_TRUE(node.producer->GetCertifiedHeader(headers.back().GetHash()));
}

TEST(GossipHandlersCertificate, NodeWithoutProducerRelaysACertificateOnce)
{
    GossipHandlerNode node(SmallChain());
    const CBlock certified = node.Build();
    const int32_t expected_height = node.TipHeight() + 1;
    // What the message handler runs for a "poscert" without a producer.
    struct Outcome {
        // Stays at -1 when the relay filter stops the message before any check, which sets that
        // case apart from the three result codes.
        int check{-1};
        bool first_sighting{false};
    };
    auto receive = [&](const CBlockHeader& header) {
        Outcome outcome;
        // The filter comes before the check, so a repeated certificate costs no signature
        // verification. It files the header on this first call, whatever the check says
        // afterwards.
        if (MarkCertificateSeen(header)) return outcome;
        int32_t height = 0;
        outcome.check = CheckCertificateHeader(header, *node.chainman, Params().GetConsensus(), height);
        if (outcome.check == POS_GOSSIP_RELAY) {
            EXPECT_EQ(height, expected_height);
            // Runs only for a certificate that passed, so an invalid one cannot make the node ask
            // its peers for a block.
            outcome.first_sighting = NoteCertifiedBlock(header.GetHash(), height);
        }
        return outcome;
    };
    const Outcome first = receive(certified);
    EXPECT_EQ(first.check, POS_GOSSIP_RELAY);
    EXPECT_TRUE(first.first_sighting) << "the block is asked for";
    const Outcome again = receive(certified);
    EXPECT_EQ(again.check, -1) << "caught by the relay filter";
    PosBlockFaults bad;
    bad.corrupt_aggregate = true;
    EXPECT_EQ(receive(node.Build(bad)).check, POS_GOSSIP_INVALID);
}

// ---- Shares -----------------------------------------------------------------

TEST(GossipHandlersShare, ResultByShareFault)
{
    GossipHandlerNode node(SmallChain());
    const CBlock proposal = node.Proposal();
    ASSERT_EQ(node.producer->OnProposal(Shared(proposal)), POS_GOSSIP_RELAY);
    const uint256 hash = proposal.GetHash();
    // Shares are kept just for the block this node backs in the round. Without this call the good
    // share below would be relayed but not stored, and the final count would be 0.
    PosGossipHandlerAccess::BackBlock(*node.producer, node.TipHeight() + 1, hash);
    // A share read from a "posshare" payload whose key has length len.
    auto with_key_length = [&](size_t len, size_t member) {
        const PosShare share = node.Share(member, hash);
        std::vector<unsigned char> payload(share.block_hash.begin(), share.block_hash.end());
        payload.push_back(uint8_t(len));
        for (size_t i = 0; i < len; ++i) payload.push_back(i == 0 ? 0x02 : uint8_t(i));
        CDataStream tail(SER_NETWORK, VERSION);
        tail << share.vrf_proof << share.bls_pubkey << share.bls_pop << share.bls_sig;
        for (size_t i = 0; i < tail.size(); ++i) payload.push_back(uint8_t(tail.data()[i]));
        // The reader has to accept the payload, so that the refusal is shown to come from the
        // handler. If it does not, the check fails and the untouched share is returned to let the
        // test go on.
        const std::optional<PosShare> read = ReadSharePayload(payload, VERSION);
        EXPECT_TRUE(read.has_value()) << len;
        return read.value_or(share);
    };
    struct Case {
        std::string name;
        std::function<PosShare()> make;
        int result;
    };
    // The first four rows are one byte off the proper sizes of 48, 96, 96 and 81 bytes. The good
    // share comes near the end, so the count of one below also shows that no faulty row stored
    // anything.
    const std::vector<Case> cases{
        {"a 47-byte BLS key", [&] { PosShare s = node.Share(1, hash); s.bls_pubkey.pop_back(); return s; }, POS_GOSSIP_INVALID},
        {"a 97-byte proof of possession", [&] { PosShare s = node.Share(1, hash); s.bls_pop.push_back(0); return s; }, POS_GOSSIP_INVALID},
        {"a 97-byte signature", [&] { PosShare s = node.Share(1, hash); s.bls_sig.push_back(0); return s; }, POS_GOSSIP_INVALID},
        {"an 80-byte VRF proof", [&] { PosShare s = node.Share(1, hash); s.vrf_proof.pop_back(); return s; }, POS_GOSSIP_INVALID},
        {"a key of length 0", [&] { return with_key_length(0, 0); }, POS_GOSSIP_INVALID},
        {"a key of length 70", [&] { return with_key_length(70, 2); }, POS_GOSSIP_INVALID},
        {"a BLS key other than the registered one",
         [&] {
             PosShare s = node.Share(1, hash);
             s.bls_pubkey = node.chain->Stakers()[2].bls_pubkey;
             return s;
         },
         POS_GOSSIP_IGNORE},
        {"a stranger's share: no registered BLS key",
         [&] {
             PosShare s = node.Share(1, hash);
             s.member_key = StrangerKey().GetPubKey();
             return s;
         },
         POS_GOSSIP_IGNORE},
        {"a share of an unknown block", [&] { return node.Share(1, uint256::ONE); }, POS_GOSSIP_IGNORE},
        {"a signature of another block", [&] {
             PosShare s = node.Share(1, hash);
             // Everything else in the share is right for this block, including the registered key,
             // so the signature check alone decides.
             s.bls_sig = node.Share(1, uint256::ONE).bls_sig;
             return s;
         },
         POS_GOSSIP_INVALID},
        {"a member's share", [&] { return node.Share(1, hash); }, POS_GOSSIP_RELAY},
        {"the same share again", [&] { return node.Share(1, hash); }, POS_GOSSIP_IGNORE},
    };
    for (const Case& c : cases) EXPECT_EQ(node.producer->OnShare(c.make()), c.result) << c.name;
    const auto shares = PosGossipHandlerAccess::Shares(*node.producer);
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares.begin()->first, node.chain->Stakers()[1].pubkey);
}

TEST(GossipHandlersShare, ShareBeforeItsProposalAndForAProposalNotBacked)
{
    GossipHandlerNode node(SmallChain());
    const CBlock proposal = node.Proposal();
    const uint256 hash = proposal.GetHash();
    const PosShare early = node.Share(0, hash);
    // The early share is filed as seen although it could not be checked. Delivered again once the
    // proposal is known, it is therefore ignored as a duplicate and does not count.
    EXPECT_EQ(node.producer->OnShare(early), POS_GOSSIP_IGNORE) << "no such proposal yet";
    ASSERT_EQ(node.producer->OnProposal(Shared(proposal)), POS_GOSSIP_RELAY);
    EXPECT_EQ(node.producer->OnShare(early), POS_GOSSIP_IGNORE) << "a duplicate by now";

    // Known but not backed here: verified and relayed, not kept.
    const PosShare known = node.Share(1, hash);
    EXPECT_EQ(node.producer->OnShare(known), POS_GOSSIP_RELAY);
    EXPECT_TRUE(PosGossipHandlerAccess::Shares(*node.producer).empty());

    // Once backed, the other members' shares count.
    PosGossipHandlerAccess::BackBlock(*node.producer, node.TipHeight() + 1, hash);
    // Starts at member 2 because the shares of 0 and 1 are already in the filter. That leaves
    // members 2 to 6, the five shares expected below.
    for (size_t i = 2; i < 7; ++i) EXPECT_EQ(node.producer->OnShare(node.Share(i, hash)), POS_GOSSIP_RELAY) << i;
    EXPECT_EQ(PosGossipHandlerAccess::Shares(*node.producer).size(), 5u);
}

TEST(GossipHandlersShare, ProofsOfPossessionAndSortitionWithoutPublicCommittee)
{
    GossipHandlerNode node(SmallChain());
    g_pos_public_committee = false; // restored by the test chain
    const CBlock proposal = node.Proposal();
    ASSERT_EQ(node.producer->OnProposal(Shared(proposal)), POS_GOSSIP_RELAY);
    const uint256 hash = proposal.GetHash();
    PosGossipHandlerAccess::BackBlock(*node.producer, node.TipHeight() + 1, hash);
    const CKey stranger = StrangerKey();
    const uint256 seed = NextHeightSeed(node.chain->Tip());
    struct Case {
        std::string name;
        std::function<PosShare()> make;
        int result;
        // Whether a share is held under the member's key afterwards. The lookup is by key, so
        // staker 0's faulty shares have to come before its good one, or they would seem to have
        // been kept.
        bool kept;
    };
    const std::vector<Case> cases{
        {"a proof of possession of another key",
         [&] {
             PosShare s = node.Share(0, hash);
             s.bls_pop = node.chain->Stakers()[1].bls_pop;
             return s;
         },
         POS_GOSSIP_INVALID, false},
        {"a VRF proof of another input",
         [&] {
             PosShare s = node.Share(0, hash);
             // A valid proof by the right key over the wrong input: the block hash in place of the
             // seed for the next height.
             s.vrf_proof = VrfProve(node.chain->Stakers()[0].key, std::span<const unsigned char>(hash.begin(), hash.size()));
             return s;
         },
         POS_GOSSIP_INVALID, false},
        {"a member without stake",
         [&] {
             PosShare s = node.Share(0, hash);
             s.member_key = stranger.GetPubKey();
             s.vrf_proof = VrfProve(stranger, std::span<const unsigned char>(seed.begin(), seed.size()));
             return s;
         },
         POS_GOSSIP_INVALID, false},
        {"a selected member", [&] { return node.Share(0, hash); }, POS_GOSSIP_RELAY, true},
        {"another member with that member's BLS key and proof: not its registered key",
         [&] {
             PosShare s = node.Share(0, hash);
             s.member_key = node.chain->Stakers()[1].pubkey;
             // Staker 1 proves its own selection correctly but brings the BLS key and proof of
             // possession of staker 0. Those two match each other, so it takes the comparison with
             // the registered key to stop one BLS key from counting for two members.
             s.vrf_proof = VrfProve(node.chain->Stakers()[1].key, std::span<const unsigned char>(seed.begin(), seed.size()));
             return s;
         },
         POS_GOSSIP_IGNORE, false},
    };
    for (const Case& c : cases) {
        const PosShare share = c.make();
        EXPECT_EQ(node.producer->OnShare(share), c.result) << c.name;
        EXPECT_EQ(PosGossipHandlerAccess::Shares(*node.producer).count(share.member_key) != 0, c.kept) << c.name;
    }
}

// The look-up in the filter and the entry of a new share must be one step under a lock. If two
// threads could both find a share missing, it would be relayed twice and the count per share would
// be 2.
TEST(GossipHandlersShare, CopiesArrivingOnSeveralThreadsAreRelayedOnce)
{
    GossipHandlerNode node(SmallChain());
    const CBlock proposal = node.Proposal();
    ASSERT_EQ(node.producer->OnProposal(Shared(proposal)), POS_GOSSIP_RELAY);
    PosGossipHandlerAccess::BackBlock(*node.producer, node.TipHeight() + 1, proposal.GetHash());
    // All shares are made before the threads start, which then only read them.
    std::vector<PosShare> shares;
    for (size_t i = 0; i < node.chain->Stakers().size(); ++i) shares.push_back(node.Share(i, proposal.GetHash()));
    // Four peers deliver every share at once, each in its own order.
    constexpr int PEERS = 4;
    // Each thread writes to its own row, so the results need no lock. A -1 left over would count
    // as neither relayed nor ignored and fail the sums.
    std::vector<std::vector<int>> results(PEERS, std::vector<int>(shares.size(), -1));
    std::vector<std::thread> threads;
    for (int p = 0; p < PEERS; ++p) {
        threads.emplace_back([&, p] {
            for (size_t k = 0; k < shares.size(); ++k) {
                // Shifts each peer's starting point by three. With seven shares the peers begin at
                // 0, 3, 6 and 2, so they meet on the same share at different moments.
                const size_t i = (k + size_t(p) * 3) % shares.size();
                results[p][i] = node.producer->OnShare(shares[i]);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < shares.size(); ++i) {
        int relayed = 0, ignored = 0;
        for (int p = 0; p < PEERS; ++p) {
            relayed += results[p][i] == POS_GOSSIP_RELAY;
            ignored += results[p][i] == POS_GOSSIP_IGNORE;
        }
        EXPECT_EQ(relayed, 1) << i;
        EXPECT_EQ(ignored, PEERS - 1) << i;
    }
    EXPECT_EQ(PosGossipHandlerAccess::Shares(*node.producer).size(), shares.size());
}

// ---- Filters ----------------------------------------------------------------

TEST(GossipHandlersFilters, ProposalRequestsAreRateLimitedAndBounded)
{
    GossipHandlerNode node(SmallChain(7, 1));
    const int64_t start = 1700000000;
    SetMockTime(start);
    const uint256 hash = uint256::ONE;
    struct Step {
        int64_t at;
        bool request;
    };
    // Ten seconds must pass since the last request that was granted. A refused one does not
    // restart the wait: asking at 9 leaves 10 open, and 19 is refused because it is 9 seconds
    // after 10.
    for (const Step& step : std::vector<Step>{{0, true}, {1, false}, {9, false}, {10, true}, {19, false}, {20, true}}) {
        SetMockTime(start + step.at);
        EXPECT_EQ(node.producer->ShouldRequestProposal(hash), step.request) << step.at;
    }
    // Past 1000 remembered requests the map starts again empty.
    SetMockTime(start + 21);
    // The hash was granted at second 20 and it is now 21, so it would be refused if it were still
    // remembered. That it is granted after the loop shows that the map was emptied.
    for (uint32_t i = 0; i < MAX_REQUESTED_PROPOSALS + 1; ++i) {
        uint256 other;
        other.begin()[0] = uint8_t(i);
        other.begin()[1] = uint8_t(i >> 8);
        // Keeps the filler hashes apart from uint256::ONE. Without this byte i = 1 would give
        // exactly that hash, requested one second ago, and the check in the loop would fail.
        other.begin()[31] = 0x77;
        EXPECT_TRUE(node.producer->ShouldRequestProposal(other));
    }
    EXPECT_TRUE(node.producer->ShouldRequestProposal(hash)) << "forgotten with the rest";
    SetMockTime(0);
}

/** Brings the process-wide certificate relay filter, which earlier tests
 *  (or earlier runs of a test) fill, to one known entry: distinct keys go in
 *  until the one put in first is forgotten, which happens only when the
 *  filter is emptied; that key then goes in again. */
void RestartCertificateFilter()
{
    CBlockHeader first;
    // A version of its own keeps these headers distinct from the version 1 header of the test
    // below.
    first.nVersion = 0x5eed;
    (void)MarkCertificateSeen(first);
    // The bound ends the loop if the filter is never emptied, so that such a fault shows as a
    // failure and not as a hang.
    for (uint32_t i = 0; i <= MAX_SEEN_CERTIFICATES + 1; ++i) {
        CBlockHeader next = first;
        next.nTime = 1 + i;
        (void)MarkCertificateSeen(next);
        // Asking also files: a false answer means that first had been forgotten and is now entered
        // again, so the function can return at once.
        if (!MarkCertificateSeen(first)) return;
    }
    ADD_FAILURE() << "the certificate relay filter was never emptied";
}

TEST(GossipHandlersFilters, RelayFilterIsBounded)
{
    // The fill level has to be known here. If the filter were nearly full from earlier tests, it
    // could be emptied between the next two calls, and the second would not report a duplicate.
    RestartCertificateFilter();
    CBlockHeader header;
    header.nVersion = 1;
    header.nTime = 1;
    ASSERT_FALSE(MarkCertificateSeen(header));
    ASSERT_TRUE(MarkCertificateSeen(header));
    CBlockHeader other = header;
    // The header hash stays the same, so the filter must look at the solution too. Otherwise a
    // worthless certificate sent first would block the real one.
    other.proof.solution = CScript() << OP_1;
    EXPECT_FALSE(MarkCertificateSeen(other)) << "another solution is another certificate";
    // Together with the restart entry, header and other, these fillers are three more than the
    // limit, so the filter is emptied on the way. Their times start at 2 and so differ from the
    // header's 1.
    for (uint32_t i = 0; i < MAX_SEEN_CERTIFICATES; ++i) {
        CBlockHeader filler = header;
        filler.nTime = 2 + i;
        (void)MarkCertificateSeen(filler);
    }
    EXPECT_FALSE(MarkCertificateSeen(header)) << "emptied past its limit";
}

TEST(GossipHandlersFilters, DuplicateFiltersAreEmptiedPastTheirLimits)
{
    GossipHandlerNode node(SmallChain(7, 1));
    // Proposals with no recognised challenge: filed, then refused.
    CBlock base = node.Proposal();
    base.proof.challenge = CScript() << OP_TRUE;
    ASSERT_EQ(node.producer->OnProposal(Shared(base)), POS_GOSSIP_INVALID);
    ASSERT_EQ(node.producer->OnProposal(Shared(base)), POS_GOSSIP_IGNORE);
    // With base already filed, this many fillers bring the filter one past its limit. Being
    // refused does not keep them out, which is why the size has to be bounded.
    for (uint32_t i = 0; i < MAX_SEEN_PROPOSALS; ++i) {
        CBlock filler = base;
        filler.nTime = base.nTime + 1 + i;
        ASSERT_EQ(node.producer->OnProposal(Shared(filler)), POS_GOSSIP_INVALID);
    }
    EXPECT_EQ(node.producer->OnProposal(Shared(base)), POS_GOSSIP_INVALID) << "handled as new after the reset";

    PosShare share = node.Share(0, uint256::ONE);
    // A 47-byte BLS key makes the share invalid without needing a proposal for its block, so the
    // two answers tell a new share from a repeated one.
    share.bls_pubkey.pop_back();
    ASSERT_EQ(node.producer->OnShare(share), POS_GOSSIP_INVALID);
    ASSERT_EQ(node.producer->OnShare(share), POS_GOSSIP_IGNORE);
    for (uint32_t i = 0; i < MAX_SEEN_SHARES; ++i) {
        PosShare filler = share;
        std::memcpy(filler.block_hash.begin(), &i, sizeof(i));
        // The counter overwrites the first four bytes of uint256::ONE, and on a little-endian
        // machine i = 1 would restore that very hash. This byte keeps the filler from being a
        // duplicate of share.
        filler.block_hash.begin()[31] = 0xaa;
        (void)node.producer->OnShare(filler);
    }
    EXPECT_EQ(node.producer->OnShare(share), POS_GOSSIP_INVALID) << "handled as new after the reset";

    // The same header was already filed as a proposal, yet the next call answers invalid and not
    // ignore: certificates have a filter of their own.
    CBlockHeader header = base;
    ASSERT_EQ(node.producer->OnCertificate(header), POS_GOSSIP_INVALID);
    ASSERT_EQ(node.producer->OnCertificate(header), POS_GOSSIP_IGNORE);
    for (uint32_t i = 0; i < MAX_SEEN_CERTIFICATES; ++i) {
        CBlockHeader filler = header;
        filler.nTime = header.nTime + 1 + i;
        ASSERT_EQ(node.producer->OnCertificate(filler), POS_GOSSIP_INVALID);
    }
    EXPECT_EQ(node.producer->OnCertificate(header), POS_GOSSIP_INVALID) << "handled as new after the reset";
}

// ---- Compact proposals ------------------------------------------------------

TEST(GossipHandlersCompact, ReconstructionNeedsEveryTransactionAndTheMerkleRoot)
{
    GossipHandlerNode node(SmallChain(7, 1));
    const CBlock proposal = node.Proposal();
    const CompactProposal compact = MakeCompactProposal(proposal);
    // The node's mempool is empty, so this succeeds because the proposal has no transaction
    // besides the coinbase, which the compact form carries in full.
    const auto rebuilt = ReconstructCompactProposal(compact, *node.mempool);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->GetHash(), proposal.GetHash());
    EXPECT_EQ(rebuilt->vtx.size(), proposal.vtx.size());

    CompactProposal missing = compact;
    missing.txids.push_back(uint256::ONE);
    EXPECT_EQ(ReconstructCompactProposal(missing, *node.mempool), nullptr);
    CompactProposal no_coinbase = compact;
    no_coinbase.coinbase = nullptr;
    EXPECT_EQ(ReconstructCompactProposal(no_coinbase, *node.mempool), nullptr);
    // A huge list of unknown txids fails at the first without growing the
    // block ahead of what the mempool gives.
    CompactProposal huge = compact;
    huge.txids.assign(400000, uint256::ONE);
    EXPECT_EQ(ReconstructCompactProposal(huge, *node.mempool), nullptr);
    CompactProposal other_root = compact;
    // All transactions can be found here, so the rebuilt block is complete and it is the
    // comparison with the header's root that rejects it.
    other_root.header.hashMerkleRoot = uint256::ONE;
    EXPECT_EQ(ReconstructCompactProposal(other_root, *node.mempool), nullptr);
}

// ---- Outside bytes ----------------------------------------------------------

TEST(GossipHandlersRobustness, HandlersOverRandomAndTruncatedPayloads)
{
    GossipHandlerNode node(SmallChain(7, 2));
    const CBlock certified = node.Build();
    const CBlock proposal = GossipHandlerNode::AsProposal(certified);
    const PosShare share = node.Share(0, proposal.GetHash());
    // Altered bytes may still decode to something acceptable, so no particular result can be
    // demanded. The requirement is one of the three codes, without a crash.
    auto valid = [](int r) { return r == POS_GOSSIP_IGNORE || r == POS_GOSSIP_RELAY || r == POS_GOSSIP_INVALID; };

    // The reader returns nothing for bytes it cannot decode, so the handler sees only what has
    // passed it, as with the other three message kinds.
    robustness::ExerciseWith(WriteProposalPayload(proposal, VERSION), [&](const std::vector<unsigned char>& bytes) {
        if (auto block = ReadProposalPayload(bytes, VERSION)) {
            EXPECT_TRUE(valid(node.producer->OnProposal(Shared(*block))));
        }
    }, 200);
    robustness::ExerciseWith(WriteSharePayload(share, VERSION), [&](const std::vector<unsigned char>& bytes) {
        if (auto read = ReadSharePayload(bytes, VERSION)) {
            EXPECT_TRUE(valid(node.producer->OnShare(*read)));
        }
    }, 200);
    // Has to follow the proposals: the certificate then finds its block already held and can
    // connect it, the reverse of the order tested in CertificateBeforeItsProposalAdoptsTheBlock.
    // The tip check at the end depends on it.
    robustness::ExerciseWith(WriteCertificatePayload(certified, VERSION), [&](const std::vector<unsigned char>& bytes) {
        if (auto header = ReadCertificatePayload(bytes, VERSION)) {
            EXPECT_TRUE(valid(node.producer->OnCertificate(*header)));
            int32_t height = 0;
            (void)MarkCertificateSeen(*header);
            // The path of a node without a producer, run over the same headers. It comes after
            // OnCertificate, so it also meets blocks that have just been adopted.
            EXPECT_TRUE(valid(CheckCertificateHeader(*header, *node.chainman, Params().GetConsensus(), height)));
        }
    }, 200);
    robustness::ExerciseWith(WriteCompactProposalPayload(MakeCompactProposal(proposal), VERSION),
                             [&](const std::vector<unsigned char>& bytes) {
                                 if (auto compact = ReadCompactProposalPayload(bytes, VERSION)) {
                                     if (auto block = ReconstructCompactProposal(*compact, *node.mempool)) {
                                         EXPECT_TRUE(valid(node.producer->OnProposal(block)));
                                     }
                                 }
                             },
                             200);
    // Among all that, the honest proposal was stored and its certificate
    // then adopted the block.
    EXPECT_EQ(node.TipHash(), certified.GetHash());
}
