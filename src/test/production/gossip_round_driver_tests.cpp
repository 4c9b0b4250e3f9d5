// The committee gossip round on a real proof-of-stake node: the ranking of
// a height's proposals and its round schedule, backing a proposal with this
// node's BLS shares under the share lock, excluding a leader whose proposal
// cannot follow the tip, assembling the quorum certificate from shares of
// several producers, adopting a block whose certificate came first, and the
// faulty-leader test options.
//
// Every producer here holds one staker's key of a four-seat public committee
// whose quorum is three, so no producer certifies a block alone.

#include <test/production/pos_node_fixture.h>

#include <bls/bls.h>
#include <chainparamsbase.h>
#include <consensus/merkle.h>
#include <node/blockstorage.h>
#include <pos/block_challenge.h>
#include <pos/params.h>
#include <pos/stake_registry.h>
#include <pos_producer.h>
#include <pos_producer_keys.h>
#include <test/primitives/robustness.h>
#include <test/production/gossip_fabric.h>

#include <test/util/log_capture.h>
#include <test/util/wait_for_state.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

/** The round state a test looks at, copied under the round mutex. */
struct RoundView {
    int32_t round_height{0};
    std::vector<CPubKey> proposals;
    std::set<CPubKey> excluded;
    std::set<CPubKey> shares;
    uint256 share_target;
    int32_t share_round{-1};
    uint256 lock_hash;
    int32_t lock_height{0};
    int64_t lock_since_ms{0};
    bool cert_query_sent{false};
    int32_t restart_height{0};
    int64_t round_start_ms{0};
    size_t certified_headers{0};
};

/** The producer's private round state, for these tests. */
class GossipRoundAccess
{
public:
    static void Store(PosProducer& p, const CBlock& block, const CPubKey& leader, const uint256& out, int32_t height)
    {
        std::lock_guard lock(p.m_round_mutex);
        p.StoreProposal(std::make_shared<const CBlock>(block), leader, out, height);
    }
    static std::shared_ptr<const CBlock> ForRound(PosProducer& p, int32_t r)
    {
        std::lock_guard lock(p.m_round_mutex);
        return p.ProposalForRound(r);
    }
    static int64_t ScheduleEnd(PosProducer& p)
    {
        std::lock_guard lock(p.m_round_mutex);
        return p.RoundScheduleEnd();
    }
    static std::optional<uint256> Restart(PosProducer& p, int32_t height, int64_t now_ms)
    {
        std::lock_guard lock(p.m_round_mutex);
        return p.RestartCollection(height, now_ms);
    }
    static void Lock(PosProducer& p, const uint256& hash, int32_t height, int64_t since_ms)
    {
        std::lock_guard lock(p.m_round_mutex);
        p.m_share_lock_hash = hash;
        p.m_share_lock_height = height;
        p.m_share_lock_since_ms = since_ms;
        p.m_cert_query_sent = false;
    }
    static void Exclude(PosProducer& p, const CPubKey& leader)
    {
        std::lock_guard lock(p.m_round_mutex);
        p.m_excluded_leaders.insert(leader);
    }
    /** As the production step's hold for a known certificate at height,
     *  begun at since_ms (wall clock). */
    static void CertificateHold(PosProducer& p, int32_t height, int64_t since_ms)
    {
        std::lock_guard lock(p.m_round_mutex);
        p.m_cert_hold_height = height;
        p.m_cert_hold_since_ms = since_ms;
    }
    /** Moves the round schedule's clock; only while no thread drives p. */
    static void Skew(PosProducer& p, int64_t ms) { p.m_debug_round_skew_ms = ms; }
    static int64_t ScheduleNow(const PosProducer& p) { return p.ScheduleNowMs(); }
    static RoundView View(PosProducer& p)
    {
        std::lock_guard lock(p.m_round_mutex);
        RoundView v;
        v.round_height = p.m_round_height;
        for (const auto& [leader, stored] : p.m_proposals) v.proposals.push_back(leader);
        v.excluded = p.m_excluded_leaders;
        for (const auto& [key, share] : p.m_shares) v.shares.insert(key);
        v.share_target = p.m_share_target;
        v.share_round = p.m_share_round;
        v.lock_hash = p.m_share_lock_hash;
        v.lock_height = p.m_share_lock_height;
        v.lock_since_ms = p.m_share_lock_since_ms;
        v.cert_query_sent = p.m_cert_query_sent;
        v.restart_height = p.m_restart_height;
        v.round_start_ms = p.m_round_start_ms;
        v.certified_headers = p.m_certified_headers.size();
        return v;
    }
};

namespace {

/** A message as a producer queued it. */
struct Sent {
    int64_t peer;
    std::string command;
    std::vector<unsigned char> payload;
};

/** Peers that only keep what the producer sends them. */
class RecordingPeers : public PosPeers
{
public:
    explicit RecordingPeers(int peers = 3) : m_peers(peers) {}
    size_t GetNodeCountByDirection(PosPeerDirection direction) const override
    {
        return direction == PosPeerDirection::OUTBOUND ? size_t(m_peers) : 0;
    }
    void VisitPeers(const std::function<void(const PosPeer&)>& visit) override
    {
        for (int i = 0; i < m_peers; ++i) visit(PosPeer{i, NET_PROTOCOL_VERSION});
    }
    void PushMessage(const PosPeer& peer, const std::string& command, std::vector<unsigned char> payload) override
    {
        std::lock_guard lock(m_mutex);
        m_sent.push_back(Sent{peer.id, command, std::move(payload)});
    }
    /** The messages sent so far (to every peer), emptied. */
    std::vector<Sent> Take()
    {
        std::lock_guard lock(m_mutex);
        std::vector<Sent> out;
        out.swap(m_sent);
        return out;
    }
    static std::vector<Sent> Of(const std::vector<Sent>& sent, const std::string& command, std::optional<int64_t> peer = 0)
    {
        std::vector<Sent> out;
        for (const Sent& m : sent) {
            if (m.command == command && (!peer || m.peer == *peer)) out.push_back(m);
        }
        return out;
    }

private:
    const int m_peers;
    std::mutex m_mutex;
    std::vector<Sent> m_sent;
};

/** Reads a message as the receiving node's message handler would and hands
 *  it to the producer; the handler's result, or -1 when nothing reached it. */
int Deliver(const Sent& m, PosProducer& to, CTxMemPool& pool)
{
    if (m.command == PosMsg::COMPACT_PROPOSAL) {
        const std::optional<CompactProposal> compact = ReadCompactProposalPayload(m.payload, NET_PROTOCOL_VERSION);
        if (!compact || to.HasSeenProposal(compact->header)) return -1;
        const std::shared_ptr<CBlock> block = ReconstructCompactProposal(*compact, pool);
        return block ? to.OnProposal(block) : -1;
    }
    if (m.command == PosMsg::PROPOSAL) {
        std::optional<CBlock> block = ReadProposalPayload(m.payload, NET_PROTOCOL_VERSION);
        return block ? to.OnProposal(std::make_shared<const CBlock>(std::move(*block))) : -1;
    }
    if (m.command == PosMsg::SHARE) {
        const std::optional<PosShare> share = ReadSharePayload(m.payload, NET_PROTOCOL_VERSION);
        return share ? to.OnShare(*share) : -1;
    }
    if (m.command == PosMsg::CERTIFICATE) {
        const std::optional<CBlockHeader> header = ReadCertificatePayload(m.payload, NET_PROTOCOL_VERSION);
        return header ? to.OnCertificate(*header) : -1;
    }
    return -1;
}

/** The block a compact proposal of these messages stands for (first one). */
std::shared_ptr<CBlock> ProposalIn(const std::vector<Sent>& sent, CTxMemPool& pool)
{
    for (const Sent& m : RecordingPeers::Of(sent, PosMsg::COMPACT_PROPOSAL)) {
        const std::optional<CompactProposal> compact = ReadCompactProposalPayload(m.payload, NET_PROTOCOL_VERSION);
        if (compact) return ReconstructCompactProposal(*compact, pool);
    }
    return nullptr;
}

/** The leader signature alone as proof solution: a block as proposed. */
CBlock AsProposal(const CBlock& certified)
{
    CBlock block = certified;
    CScript::const_iterator pc = certified.proof.solution.begin();
    ScriptOpcode op;
    std::vector<unsigned char> signature;
    EXPECT_TRUE(certified.proof.solution.GetOp(pc, op, signature));
    block.proof.solution = CScript() << signature;
    return block;
}

std::vector<unsigned char> Bytes(const uint256& v) { return std::vector<unsigned char>(v.begin(), v.end()); }

uint256 Filled(unsigned char byte)
{
    uint256 v;
    std::fill(v.begin(), v.end(), byte);
    return v;
}

/** Chain parameters under another network name (the rules stay those of
 *  the selected chain; only the producer's chain-name test reads it). */
struct RenamedParams : CChainParameters {
    RenamedParams(const CChainParameters& base, const std::string& name) : CChainParameters(base) { network_id = name; }
};

} // namespace

class GossipRoundTest : public PosNodeTest
{
protected:
    PosNodeOptions NodeOptions() const override
    {
        PosNodeOptions options;
        options.chain.mode = PosChainMode::VRF_PUBLIC_BLS;
        options.chain.stakers = 4;
        options.chain.committee_size = 4;
        options.coins = 8;
        return options;
    }

    void SetUp() override
    {
        PosNodeTest::SetUp();
        // Leaders' slots one second apart instead of the fixture's thirty,
        // so that rounds follow each other at the pace of the gossip timers
        // (the chain's destructor restores the setting).
        g_pos_slot_interval = 1;
    }

    const PosStaker& Staker(size_t i) { return m_node->Chain().Stakers().at(i); }

    std::unique_ptr<PosProducer> Producer(const std::vector<size_t>& stakers, PosPeers* peers,
                                          const std::vector<std::pair<std::string, std::string>>& options = {},
                                          const CChainParameters* params = nullptr)
    {
        ArgsManager args;
        for (const auto& [name, value] : options) args.ForceSetArg(name, value);
        std::vector<CKey> keys;
        for (size_t i : stakers) keys.push_back(Staker(i).key);
        return std::make_unique<PosProducer>(m_node->Chainman(), m_node->Pool(), params ? *params : Params(), peers,
                                             std::move(keys), args);
    }

    /** n producers, producer i holding staker i's key alone and sending to
     *  a recording peer of its own. */
    void OneKeyProducers(size_t n, std::vector<std::unique_ptr<RecordingPeers>>& peers,
                         std::vector<std::unique_ptr<PosProducer>>& producers)
    {
        for (size_t i = 0; i < n; ++i) {
            peers.push_back(std::make_unique<RecordingPeers>(1));
            producers.push_back(Producer({i}, peers.back().get()));
        }
    }

    /** Puts p's round clock into round r of the collection whose top
     *  proposal is stamped t0 (seconds), offset ms into the round. */
    void IntoRound(PosProducer& p, uint32_t t0, int r, int64_t offset = 100)
    {
        GossipRoundAccess::Skew(p, 0);
        const int64_t target = int64_t{t0} * 1000 + p.WindowMs() + r * p.RoundMs() + offset;
        GossipRoundAccess::Skew(p, target - GossipRoundAccess::ScheduleNow(p));
    }
};

// ---------------------------------------------------------------------------
// Ranking and schedule
// ---------------------------------------------------------------------------

TEST_F(GossipRoundTest, RoundsBackProposalsByAnchorThenDrawThenLeaderKey)
{
    struct Entry {
        size_t leader;
        uint32_t anchor;
        unsigned char draw;
    };
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        /** Leaders backed by rounds 0, 1, 2 …; the rounds wrap. */
        std::vector<size_t> rounds;
    };
    // Staker keys in byte order, for the case that only the key decides.
    std::vector<size_t> by_key{0, 1, 2, 3};
    std::sort(by_key.begin(), by_key.end(), [&](size_t a, size_t b) {
        const CPubKey &ka = Staker(a).pubkey, &kb = Staker(b).pubkey;
        return std::lexicographical_compare(ka.begin(), ka.end(), kb.begin(), kb.end());
    });
    const std::vector<Case> cases{
        {"a higher anchor first, whatever the draw", {{0, 100, 0x01}, {1, 101, 0xfe}}, {1, 0, 1, 0}},
        {"the lowest draw at one anchor", {{0, 100, 0x90}, {1, 100, 0x10}, {2, 100, 0x50}}, {1, 2, 0, 1, 2}},
        {"anchor, then draw", {{0, 7, 0x10}, {1, 9, 0x80}, {2, 9, 0x20}, {3, 7, 0x05}}, {2, 1, 3, 0, 2}},
        {"equal anchor and draw: the leader key's bytes", {{3, 5, 0x44}, {2, 5, 0x44}, {1, 5, 0x44}, {0, 5, 0x44}}, by_key},
    };
    ASSERT_FALSE(IsExpRaceActive(Params().GetConsensus(), m_node->Height() + 1)) << "the cases rank by the VRF output";
    const CBlock base = m_node->Chain().BuildBlock();
    const int32_t height = m_node->Height() + 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto producer = Producer({0}, nullptr);
        std::map<uint256, size_t> leader_of;
        for (size_t i = 0; i < c.entries.size(); ++i) {
            CBlock block = base;
            block.nAnchorHeight = c.entries[i].anchor;
            // Neither the anchor nor the nonce is hashed on this chain.
            block.hashMerkleRoot = Filled(uint8_t(0xc0 + i));
            leader_of[block.GetHash()] = c.entries[i].leader;
            GossipRoundAccess::Store(*producer, block, Staker(c.entries[i].leader).pubkey, Filled(c.entries[i].draw), height);
        }
        for (size_t r = 0; r < c.rounds.size(); ++r) {
            const auto backed = GossipRoundAccess::ForRound(*producer, int32_t(r));
            ASSERT_TRUE(backed);
            EXPECT_EQ(leader_of.at(backed->GetHash()), c.rounds[r]) << "round " << r;
        }
        EXPECT_FALSE(GossipRoundAccess::ForRound(*producer, -1));
    }
}

TEST_F(GossipRoundTest, ScheduleRunsTheWindowThenOneRoundPerSeatOrProposal)
{
    // Committee 4: a 600 ms window and 840 ms rounds; at least four rounds.
    struct Case {
        int proposals;
        int64_t end_after_t0_ms;
    };
    const std::vector<Case> cases{{1, 3960}, {2, 3960}, {4, 3960}, {6, 5640}};
    const CBlock base = m_node->Chain().BuildBlock();
    const int32_t height = m_node->Height() + 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proposals);
        const auto producer = Producer({0}, nullptr);
        ASSERT_EQ(producer->WindowMs(), 600);
        ASSERT_EQ(producer->RoundMs(), 840);
        for (int i = 0; i < c.proposals; ++i) {
            CKey leader;
            leader.MakeNewKey(true);
            CBlock block = base;
            block.nNonce = uint32_t(i);
            GossipRoundAccess::Store(*producer, block, leader.GetPubKey(), Filled(uint8_t(0x10 + i)), height);
        }
        EXPECT_EQ(GossipRoundAccess::ScheduleEnd(*producer), int64_t{base.nTime} * 1000 + c.end_after_t0_ms);
    }
}

TEST_F(GossipRoundTest, RestartEmptiesTheCollectionAndQueriesOnlyForALockAtItsHeight)
{
    const CBlock base = m_node->Chain().BuildBlock();
    const int32_t height = m_node->Height() + 1;
    struct Case {
        const char* name;
        int32_t lock_height;
        bool returns_lock;
    };
    const std::vector<Case> cases{{"lock at the height", height, true}, {"lock at the height below", height - 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto producer = Producer({0}, nullptr);
        GossipRoundAccess::Store(*producer, base, Staker(1).pubkey, Filled(0x20), height);
        GossipRoundAccess::Exclude(*producer, Staker(2).pubkey);
        const uint256 locked = Filled(0xab);
        GossipRoundAccess::Lock(*producer, locked, c.lock_height, 0);
        const int64_t end = GossipRoundAccess::ScheduleEnd(*producer);
        const int64_t now = end + 12345;

        const std::optional<uint256> query = GossipRoundAccess::Restart(*producer, height, now);
        const RoundView v = GossipRoundAccess::View(*producer);
        EXPECT_EQ(query.has_value(), c.returns_lock);
        if (query) {
            EXPECT_EQ(*query, locked);
        }
        EXPECT_EQ(v.round_height, 0);
        EXPECT_EQ(v.restart_height, height);
        EXPECT_TRUE(v.proposals.empty());
        EXPECT_EQ(v.excluded.count(Staker(2).pubkey), 1u) << "exclusions last until the next collection";
        // The next proposal waits for the old schedule's end, on a whole second.
        EXPECT_EQ(v.round_start_ms % 1000, 0);
        EXPECT_GE(v.round_start_ms, end);
        EXPECT_LT(v.round_start_ms, end + 1000);
        EXPECT_EQ(v.lock_since_ms, c.returns_lock ? now : 0);
    }
}

// ---------------------------------------------------------------------------
// One node's round: backing, the share lock, exclusion, assembly
// ---------------------------------------------------------------------------

TEST_F(GossipRoundTest, WindowThenBackingGivesOwnSharesToEveryPeer)
{
    RecordingPeers peers(3);
    const auto producer = Producer({0}, &peers);
    EXPECT_EQ(producer->DriveRound(), 1000) << "no collection for the next height yet";

    producer->ProposeGossip(Staker(0).key);
    const std::vector<Sent> sent = peers.Take();
    ASSERT_EQ(RecordingPeers::Of(sent, PosMsg::COMPACT_PROPOSAL, std::nullopt).size(), 3u) << "one compact proposal per peer";
    const std::shared_ptr<CBlock> proposal = ProposalIn(sent, m_node->Pool());
    ASSERT_TRUE(proposal);
    const int32_t height = m_node->Height() + 1;
    ASSERT_EQ(GossipRoundAccess::View(*producer).round_height, height);

    // While the window is open nothing is backed.
    IntoRound(*producer, proposal->nTime, 0, -producer->WindowMs() + 50);
    EXPECT_EQ(producer->DriveRound(), 150);
    EXPECT_TRUE(GossipRoundAccess::View(*producer).share_target.IsNull());
    EXPECT_TRUE(peers.Take().empty());

    // Round 0 backs the only proposal with this node's one share.
    IntoRound(*producer, proposal->nTime, 0);
    EXPECT_EQ(producer->DriveRound(), 150);
    const RoundView v = GossipRoundAccess::View(*producer);
    EXPECT_EQ(v.share_target, proposal->GetHash());
    EXPECT_EQ(v.share_round, 0);
    EXPECT_EQ(v.lock_hash, proposal->GetHash());
    EXPECT_EQ(v.lock_height, height);
    EXPECT_EQ(v.shares, (std::set<CPubKey>{Staker(0).pubkey}));
    const std::vector<Sent> shares = RecordingPeers::Of(peers.Take(), PosMsg::SHARE, std::nullopt);
    ASSERT_EQ(shares.size(), 3u);
    const std::optional<PosShare> share = ReadSharePayload(shares[0].payload, NET_PROTOCOL_VERSION);
    ASSERT_TRUE(share);
    EXPECT_EQ(share->block_hash, proposal->GetHash());
    EXPECT_EQ(share->member_key, Staker(0).pubkey);
    EXPECT_EQ(share->bls_pubkey, Staker(0).bls_pubkey) << "the registered BLS key is the one derived from the staking key";
    EXPECT_TRUE(BlsVerifySignature(share->bls_pubkey, Bytes(proposal->GetHash()), share->bls_sig));
    EXPECT_TRUE(BlsVerify(share->bls_pubkey, share->bls_pop));

    // The same round does not back again; one share is no quorum.
    EXPECT_EQ(producer->DriveRound(), 150);
    EXPECT_TRUE(RecordingPeers::Of(peers.Take(), PosMsg::SHARE, std::nullopt).empty());
    EXPECT_EQ(m_node->Height(), height - 1);
}

TEST_F(GossipRoundTest, ThreeProducersSharesMakeTheCertificateAndTheBlockConnects)
{
    // Three producers, one key each; only their shares together reach the
    // quorum of three. Messages go from each to the others as their bytes.
    std::vector<std::unique_ptr<RecordingPeers>> peers;
    std::vector<std::unique_ptr<PosProducer>> producers;
    OneKeyProducers(3, peers, producers);
    const int32_t height = m_node->Height() + 1;
    auto exchange = [&] {
        for (size_t from = 0; from < producers.size(); ++from) {
            for (const Sent& m : peers[from]->Take()) {
                for (size_t to = 0; to < producers.size(); ++to) {
                    if (to != from) (void)Deliver(m, *producers[to], m_node->Pool());
                }
            }
        }
    };
    producers[0]->ProposeGossip(Staker(0).key);
    exchange();
    const std::shared_ptr<const CBlock> proposal = GossipRoundAccess::ForRound(*producers[1], 0);
    ASSERT_TRUE(proposal);
    for (auto& p : producers) ASSERT_EQ(GossipRoundAccess::View(*p).round_height, height);

    // Two producers back it: two shares, no certificate.
    for (size_t i = 0; i < 2; ++i) {
        IntoRound(*producers[i], proposal->nTime, 0);
        producers[i]->DriveRound();
    }
    exchange();
    for (size_t i = 0; i < 2; ++i) producers[i]->DriveRound();
    EXPECT_EQ(m_node->Height(), height - 1) << "two of three seats are no quorum";
    EXPECT_EQ(GossipRoundAccess::View(*producers[0]).shares.size(), 2u);
    EXPECT_TRUE(GossipRoundAccess::View(*producers[2]).shares.empty()) << "shares for a block not yet backed are not kept";

    // The third backs it; its share completes the quorum at the first two,
    // and the first to drive its round certifies the block.
    IntoRound(*producers[2], proposal->nTime, 0);
    producers[2]->DriveRound();
    EXPECT_EQ(m_node->Height(), height - 1) << "the third holds only its own share";
    exchange();
    EXPECT_EQ(GossipRoundAccess::View(*producers[0]).shares.size(), 3u);
    producers[0]->DriveRound();
    ASSERT_EQ(m_node->Height(), height);
    EXPECT_EQ(m_node->Tip()->GetBlockHash(), proposal->GetHash());
    const std::vector<Sent> sent = peers[0]->Take();
    const std::vector<Sent> certs = RecordingPeers::Of(sent, PosMsg::CERTIFICATE);
    ASSERT_EQ(certs.size(), 1u);
    const std::optional<CBlockHeader> header = ReadCertificatePayload(certs[0].payload, NET_PROTOCOL_VERSION);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->GetHash(), proposal->GetHash());
    const std::optional<CommitteeCertificate> certificate = ParseCommitteeCertificate(header->proof.solution);
    ASSERT_TRUE(certificate) << "a public-committee certificate";
    EXPECT_EQ(CountSetBits(certificate->signer_bitmap), 3u);
    EXPECT_EQ(GossipRoundAccess::View(*producers[0]).certified_headers, 1u);
    EXPECT_TRUE(producers[0]->GetCertifiedHeader(proposal->GetHash()));
    EXPECT_TRUE(GossipRoundAccess::View(*producers[0]).share_target.IsNull()) << "the shares are consumed";
    {
        ChainLock lock(g_chain_lock);
        const CBlockIndex* entry = m_node->Chainman().m_blockman.LookupBlockIndex(proposal->GetHash());
        ASSERT_NE(entry, nullptr);
        EXPECT_FALSE(entry->nStatus & BLOCK_FAILED_MASK);
    }
}

TEST_F(GossipRoundTest, ShareLockHoldsOneRoundAndQueriesOnceForItsCertificate)
{
    // Three proposals at one height; this node (staker 3) backs the block of
    // round 0, then must not back the block of round 1 until a round after
    // it first saw the conflict; meanwhile it asks once for the locked
    // block's certificate.
    RecordingPeers mine(2);
    const auto producer = Producer({3}, &mine);
    std::vector<std::shared_ptr<CBlock>> proposals;
    for (size_t leader = 0; leader < 3; ++leader) {
        RecordingPeers out(1);
        const auto proposer = Producer({leader}, &out);
        proposer->ProposeGossip(Staker(leader).key);
        proposals.push_back(ProposalIn(out.Take(), m_node->Pool()));
        ASSERT_TRUE(proposals.back());
        ASSERT_EQ(producer->OnProposal(proposals.back()), POS_GOSSIP_RELAY);
    }
    const auto round0 = GossipRoundAccess::ForRound(*producer, 0);
    const auto round1 = GossipRoundAccess::ForRound(*producer, 1);
    const auto round2 = GossipRoundAccess::ForRound(*producer, 2);
    ASSERT_TRUE(round0 && round1 && round2);
    const uint32_t t0 = round0->nTime;

    IntoRound(*producer, t0, 0);
    producer->DriveRound();
    ASSERT_EQ(GossipRoundAccess::View(*producer).lock_hash, round0->GetHash());
    ASSERT_EQ(RecordingPeers::Of(mine.Take(), PosMsg::SHARE).size(), 1u);

    // Round 1: the conflict is noticed, nothing backed, one query for A.
    IntoRound(*producer, t0, 1, 10);
    producer->DriveRound();
    IntoRound(*producer, t0, 1, 500);
    producer->DriveRound();
    std::vector<Sent> sent = mine.Take();
    EXPECT_TRUE(RecordingPeers::Of(sent, PosMsg::SHARE).empty()) << "the lock holds within a round of the conflict";
    const std::vector<Sent> queries = RecordingPeers::Of(sent, PosMsg::GET_CERTIFICATE);
    ASSERT_EQ(queries.size(), 1u) << "one certificate query per lock";
    EXPECT_EQ(ReadHashPayload(queries[0].payload), round0->GetHash());
    RoundView v = GossipRoundAccess::View(*producer);
    EXPECT_EQ(v.share_target, round0->GetHash());
    EXPECT_TRUE(v.cert_query_sent);

    // Round 2, a round after the conflict: the lock yields to its block.
    IntoRound(*producer, t0, 2, 20);
    producer->DriveRound();
    sent = mine.Take();
    const std::vector<Sent> shares = RecordingPeers::Of(sent, PosMsg::SHARE);
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(ReadSharePayload(shares[0].payload, NET_PROTOCOL_VERSION)->block_hash, round2->GetHash());
    v = GossipRoundAccess::View(*producer);
    EXPECT_EQ(v.lock_hash, round2->GetHash());
    EXPECT_EQ(v.lock_since_ms, 0);
    EXPECT_FALSE(v.cert_query_sent);
}

TEST_F(GossipRoundTest, ALockOnABlockThatLostHoldsTheNextHeightTwoRounds)
{
    // This node backed A at height H, but another block C became the tip
    // at H (its certificate never reached this node): before it backs
    // anything at H + 1 it waits two rounds and asks once for A's
    // certificate, in case A was certified elsewhere.
    RecordingPeers mine(1);
    const auto producer = Producer({3}, &mine);
    {
        RecordingPeers out(1);
        const auto proposer = Producer({1}, &out);
        proposer->ProposeGossip(Staker(1).key);
        const std::shared_ptr<CBlock> a = ProposalIn(out.Take(), m_node->Pool());
        ASSERT_TRUE(a);
        ASSERT_EQ(producer->OnProposal(a), POS_GOSSIP_RELAY);
        IntoRound(*producer, a->nTime, 0);
        producer->DriveRound();
        ASSERT_EQ(GossipRoundAccess::View(*producer).lock_hash, a->GetHash());
        (void)mine.Take();
        CBlock c = m_node->Chain().BuildBlock();
        ASSERT_NE(c.GetHash(), a->GetHash());
        ASSERT_TRUE(m_node->ProcessBlock(c));
    }
    RecordingPeers out(1);
    const auto proposer = Producer({2}, &out);
    proposer->ProposeGossip(Staker(2).key);
    const std::shared_ptr<CBlock> next = ProposalIn(out.Take(), m_node->Pool());
    ASSERT_TRUE(next);
    ASSERT_EQ(producer->OnProposal(next), POS_GOSSIP_RELAY);
    const uint256 locked = GossipRoundAccess::View(*producer).lock_hash;

    IntoRound(*producer, next->nTime, 0);
    producer->DriveRound();
    const int64_t noticed = GossipRoundAccess::View(*producer).lock_since_ms;
    EXPECT_NE(noticed, 0);
    IntoRound(*producer, next->nTime, 1, 50);
    producer->DriveRound();
    std::vector<Sent> sent = mine.Take();
    EXPECT_TRUE(RecordingPeers::Of(sent, PosMsg::SHARE).empty()) << "held for two rounds";
    const std::vector<Sent> queries = RecordingPeers::Of(sent, PosMsg::GET_CERTIFICATE);
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(ReadHashPayload(queries[0].payload), locked);

    // Two rounds after the conflict was noticed the lock is ignored.
    GossipRoundAccess::Skew(*producer, 0);
    GossipRoundAccess::Skew(*producer, noticed + 2 * producer->RoundMs() + 10 - GossipRoundAccess::ScheduleNow(*producer));
    producer->DriveRound();
    sent = mine.Take();
    const std::vector<Sent> shares = RecordingPeers::Of(sent, PosMsg::SHARE);
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(ReadSharePayload(shares[0].payload, NET_PROTOCOL_VERSION)->block_hash, next->GetHash());
    EXPECT_EQ(GossipRoundAccess::View(*producer).lock_hash, next->GetHash());
}

TEST_F(GossipRoundTest, AHealedTwoTwoSplitProposesAnewAndCertifies)
{
    // Four producers of one seat each (quorum three), cut into the halves
    // {0, 1} and {2, 3}: each half backs its own top proposal, the shares
    // split 2 | 2, every member's share lock is on its half's block, and all
    // rounds of the height pass without a certificate. Healed, the old
    // proposals sit in every peer's duplicate filter: only new proposals,
    // made by each leader's own production step once the restarted schedule
    // starts, can form a collection that all four back.
    struct MockTimeReset {
        ~MockTimeReset() { SetMockTime(0); }
    } reset_mock_time;
    // Proposals are stamped by the mockable clock, an hour back; the round
    // schedule's clock follows them through its skew, while the production
    // step's own clock finds every slot and schedule start long open.
    int64_t stamp = GetTimeSeconds() - 3600;
    SetMockTime(stamp);

    std::vector<std::unique_ptr<RecordingPeers>> peers;
    std::vector<std::unique_ptr<PosProducer>> producers;
    OneKeyProducers(4, peers, producers);
    const int32_t height = m_node->Height() + 1;
    bool healed = false;
    std::vector<std::vector<Sent>> sent(4);
    auto take = [&](size_t i) {
        for (Sent& m : peers[i]->Take()) sent[i].push_back(std::move(m));
    };
    // Everything sent so far reaches the producers linked to its sender;
    // across the cut it is lost, as on a closed connection.
    auto exchange = [&] {
        for (size_t from = 0; from < 4; ++from) {
            take(from);
            for (const Sent& m : sent[from]) {
                for (size_t to = 0; to < 4; ++to) {
                    if (to != from && (healed || (to < 2) == (from < 2))) (void)Deliver(m, *producers[to], m_node->Pool());
                }
            }
            sent[from].clear();
        }
    };
    auto proposal_of = [&](size_t i) { return ProposalIn(sent[i], m_node->Pool()); };
    auto drive_all = [&] {
        for (auto& p : producers) (void)p->DriveRound();
    };
    auto into_round = [&](int r) {
        for (auto& p : producers) {
            const auto top = GossipRoundAccess::ForRound(*p, 0);
            ASSERT_TRUE(top);
            IntoRound(*p, top->nTime, r);
        }
    };

    // Each leader's production step makes its first proposal of the height.
    ASSERT_TRUE(WaitForState([&]() -> std::string {
        std::string missing;
        for (size_t i = 0; i < 4; ++i) {
            if (proposal_of(i)) continue;
            (void)producers[i]->Step();
            take(i);
            if (!proposal_of(i)) missing += " " + std::to_string(i);
        }
        return missing.empty() ? std::string() : "no first proposal yet from producer(s)" + missing;
    }));
    std::set<uint256> first_proposals;
    for (size_t i = 0; i < 4; ++i) first_proposals.insert(proposal_of(i)->GetHash());
    exchange();

    // The split: round 0 of each half backs that half's top proposal.
    into_round(0);
    drive_all();
    exchange();
    drive_all();
    std::vector<RoundView> views;
    for (auto& p : producers) views.push_back(GossipRoundAccess::View(*p));
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(views[i].proposals.size(), 2u) << "each half sees its own two proposals";
        EXPECT_EQ(views[i].lock_height, height);
        EXPECT_EQ(views[i].shares.size(), 2u) << "two shares: no quorum";
    }
    EXPECT_EQ(views[0].lock_hash, views[1].lock_hash);
    EXPECT_EQ(views[2].lock_hash, views[3].lock_hash);
    ASSERT_NE(views[0].lock_hash, views[2].lock_hash) << "the halves lock different blocks";
    ASSERT_EQ(m_node->Height(), height - 1);

    // Every round passes: each producer restarts the collection and keeps
    // its share lock.
    into_round(producers[0]->RoundLimit());
    drive_all();
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const RoundView v = GossipRoundAccess::View(*producers[i]);
        EXPECT_EQ(v.round_height, 0);
        EXPECT_EQ(v.restart_height, height);
        EXPECT_EQ(v.lock_hash, views[i].lock_hash);
    }
    exchange(); // the certificate queries find no certificate

    // Healed, some seconds later: the next production step of every leader
    // proposes anew for the height.
    healed = true;
    stamp += 10;
    SetMockTime(stamp);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        (void)producers[i]->Step();
        take(i);
        const std::shared_ptr<CBlock> again = proposal_of(i);
        ASSERT_TRUE(again) << "no new proposal after the restart: the height is never certified";
        EXPECT_EQ(first_proposals.count(again->GetHash()), 0u) << "a new block, not the old proposal";
        EXPECT_EQ(again->nTime, uint32_t(stamp));
    }
    (void)producers[0]->Step();
    EXPECT_TRUE(RecordingPeers::Of(peers[0]->Take(), PosMsg::COMPACT_PROPOSAL).empty()) << "one proposal per schedule";
    exchange();
    const auto top = GossipRoundAccess::ForRound(*producers[0], 0);
    ASSERT_TRUE(top);
    for (auto& p : producers) {
        EXPECT_EQ(GossipRoundAccess::View(*p).proposals.size(), 4u) << "one collection of all four";
        ASSERT_EQ(GossipRoundAccess::ForRound(*p, 0)->GetHash(), top->GetHash()) << "every producer ranks the same block first";
    }

    // Round 0 of the new schedule: the old locks yield, all four back the
    // same block and the shares certify it.
    into_round(0);
    drive_all();
    exchange();
    drive_all();
    ASSERT_EQ(m_node->Height(), height);
    EXPECT_EQ(m_node->Tip()->GetBlockHash(), top->GetHash());
    const std::optional<CommitteeCertificate> certificate = ParseCommitteeCertificate(m_node->Tip()->get_proof().solution);
    ASSERT_TRUE(certificate);
    EXPECT_GE(CountSetBits(certificate->signer_bitmap), 3u) << "members of both halves signed";
}

TEST_F(GossipRoundTest, AProposalThatCannotFollowTheTipExcludesItsLeader)
{
    RecordingPeers mine(1);
    const auto producer = Producer({3}, &mine);
    RecordingPeers out(1);
    const auto proposer = Producer({1}, &out);
    proposer->ProposeGossip(Staker(1).key);
    const std::shared_ptr<CBlock> good = ProposalIn(out.Take(), m_node->Pool());
    ASSERT_TRUE(good);

    // The leader's own signature over a block whose coinbase pays one unit
    // too much: every check of the proposal passes, the block cannot connect.
    CBlock bad = *good;
    CMutableTransaction coinbase(*bad.vtx.front());
    coinbase.vout[0].nValue = CBlindableValue(coinbase.vout[0].nValue.GetAmount() + 1);
    bad.vtx.front() = MakeTransactionRef(CTransaction(coinbase));
    bad.hashMerkleRoot = BlockMerkleRoot(bad);
    std::vector<unsigned char> signature;
    ASSERT_TRUE(Staker(1).key.Sign(bad.GetHash(), signature));
    bad.proof.solution = CScript() << signature;
    ASSERT_EQ(producer->OnProposal(std::make_shared<const CBlock>(bad)), POS_GOSSIP_RELAY);

    IntoRound(*producer, bad.nTime, 0);
    EXPECT_EQ(producer->DriveRound(), 150);
    const RoundView v = GossipRoundAccess::View(*producer);
    EXPECT_EQ(v.excluded, (std::set<CPubKey>{Staker(1).pubkey}));
    EXPECT_TRUE(v.proposals.empty());
    EXPECT_TRUE(v.share_target.IsNull()) << "nothing was backed";
    EXPECT_TRUE(RecordingPeers::Of(mine.Take(), PosMsg::SHARE).empty());
    EXPECT_EQ(producer->OnProposal(good), POS_GOSSIP_IGNORE) << "the leader stays excluded at the height";
}

TEST_F(GossipRoundTest, ACertificateBeforeItsProposalAdoptsTheBlock)
{
    RecordingPeers mine(1);
    const auto producer = Producer({3}, &mine);
    const int32_t height = m_node->Height() + 1;
    // A block the rest of the committee certified: its certificate arrives
    // first, its body later.
    const CBlock certified = m_node->Chain().BuildBlock();
    ASSERT_EQ(producer->OnCertificate(certified.GetBlockHeader()), POS_GOSSIP_RELAY);
    EXPECT_EQ(m_node->Height(), height - 1);
    EXPECT_EQ(producer->DriveRound(), 150) << "a known certificate keeps the driver on the height";
    EXPECT_EQ(m_node->Height(), height - 1) << "no body yet";

    EXPECT_EQ(producer->OnProposal(std::make_shared<const CBlock>(AsProposal(certified))), POS_GOSSIP_IGNORE)
        << "adopted, not relayed";
    ASSERT_EQ(m_node->Height(), height);
    EXPECT_EQ(m_node->Tip()->GetBlockHash(), certified.GetHash());
    CBlock stored;
    ASSERT_TRUE(m_node->Chainman().m_blockman.ReadBlockFromDisk(stored, *m_node->Tip()));
    EXPECT_EQ(stored.proof.solution, certified.proof.solution) << "connected with the certificate's solution";
}

TEST_F(GossipRoundTest, ACertificateWhoseBlockNeverComesHoldsTheRoundOnlyAsLongAsTheStep)
{
    // A certificate for the next height whose body never arrives (after a
    // parent-chain reorganisation it may certify a block of the branch the
    // chain left): the round backs nothing while the production step holds
    // for it, and backs the round's proposal again once that hold expired.
    RecordingPeers mine(1);
    const auto producer = Producer({3}, &mine);
    const int32_t height = m_node->Height() + 1;
    const CBlock certified = m_node->Chain().BuildBlock();
    ASSERT_EQ(producer->OnCertificate(certified.GetBlockHeader()), POS_GOSSIP_RELAY);

    RecordingPeers out(1);
    const auto proposer = Producer({1}, &out);
    proposer->ProposeGossip(Staker(1).key);
    const std::shared_ptr<CBlock> proposal = ProposalIn(out.Take(), m_node->Pool());
    ASSERT_TRUE(proposal);
    ASSERT_NE(proposal->GetHash(), certified.GetHash());
    ASSERT_EQ(producer->OnProposal(proposal), POS_GOSSIP_RELAY);
    IntoRound(*producer, proposal->nTime, 0);

    struct Case {
        const char* name;
        std::optional<int64_t> hold_age_ms; //!< none: no hold begun yet
        bool backs;
    };
    const std::vector<Case> cases{
        {"no hold begun yet", std::nullopt, false},
        {"a hold just begun", 0, false},
        {"a hold a second short of its end", POS_CERTIFICATE_HOLD_MS - 1000, false},
        {"an expired hold", POS_CERTIFICATE_HOLD_MS, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GossipRoundAccess::CertificateHold(*producer, c.hold_age_ms ? height : 0,
                                           c.hold_age_ms ? GetTimeMillis() - *c.hold_age_ms : 0);
        EXPECT_EQ(producer->DriveRound(), 150);
        const std::vector<Sent> shares = RecordingPeers::Of(mine.Take(), PosMsg::SHARE);
        EXPECT_EQ(shares.size(), c.backs ? 1u : 0u);
        EXPECT_EQ(GossipRoundAccess::View(*producer).share_target, c.backs ? proposal->GetHash() : uint256());
    }
    EXPECT_EQ(m_node->Height(), height - 1) << "the certified block never came";
}

TEST_F(GossipRoundTest, MalformedLeaderSolutionsNeverCertify)
{
    // A stored proposal's solution comes from a peer; whatever its bytes,
    // assembly either finds a leading push or gives up cleanly.
    RecordingPeers mine(1);
    const auto producer = Producer({0, 1, 2}, &mine);
    producer->ProposeGossip(Staker(0).key);
    const std::shared_ptr<CBlock> proposal = ProposalIn(mine.Take(), m_node->Pool());
    ASSERT_TRUE(proposal);
    const int32_t height = m_node->Height() + 1;
    robustness::Rng rng(0x524f554e44ULL);
    for (int i = 0; i < 40; ++i) {
        const auto p = Producer({0, 1, 2}, &mine);
        CBlock block = *proposal;
        std::vector<unsigned char> bytes(rng.Below(12));
        for (auto& b : bytes) b = uint8_t(rng.Next());
        if (!bytes.empty() && rng.Below(2)) bytes[0] = uint8_t(0x4c + rng.Below(4)); // a push opcode cut short
        block.proof.solution = CScript(bytes.begin(), bytes.end());
        GossipRoundAccess::Store(*p, block, Staker(0).pubkey, Filled(1), height);
        IntoRound(*p, block.nTime, 0);
        EXPECT_NO_THROW(p->DriveRound());
    }
    // The valid proposal, with three keys' shares, certifies at once.
    const auto p = Producer({0, 1, 2}, &mine);
    GossipRoundAccess::Store(*p, *proposal, Staker(0).pubkey, Filled(1), height);
    IntoRound(*p, proposal->nTime, 0);
    p->DriveRound();
    EXPECT_EQ(m_node->Tip()->GetBlockHash(), proposal->GetHash());
}

/** The same committee on a chain whose blocks name parent-chain anchors. */
class GossipAnchoredTest : public GossipRoundTest
{
protected:
    PosNodeOptions NodeOptions() const override
    {
        PosNodeOptions options = GossipRoundTest::NodeOptions();
        options.chain.anchors = true;
        options.coins = 0;
        return options;
    }
};

TEST_F(GossipAnchoredTest, AnAnchorThreeAheadEscapesAStalledCommitteeWithOneShare)
{
    // A committee that cannot gather a quorum is escaped by a block whose
    // anchor rose by three or more parent blocks: one share certifies it.
    struct Case {
        uint32_t gain;
        bool certified;
    };
    for (const Case& c : std::vector<Case>{{1, false}, {2, false}, {3, true}, {5, true}}) {
        SCOPED_TRACE(c.gain);
        const int32_t height = m_node->Height() + 1;
        PosBlockFaults faults;
        faults.anchor_gain = c.gain;
        const CBlock proposal = AsProposal(m_node->Chain().BuildBlock(faults));
        RecordingPeers mine(1);
        const auto producer = Producer({3}, &mine);
        GossipRoundAccess::Store(*producer, proposal, Staker(m_node->Chain().ElectedLeader(m_node->Chain().Tip())).pubkey,
                                 Filled(1), height);
        IntoRound(*producer, proposal.nTime, 0);
        producer->DriveRound();
        EXPECT_EQ(GossipRoundAccess::View(*producer).shares.empty(), c.certified) << "the shares are consumed by a certificate";
        EXPECT_EQ(m_node->Height() == height, c.certified);
        if (!c.certified) {
            // Connect it as the committee would, for the next case.
            ASSERT_TRUE(m_node->ProcessBlock(m_node->Chain().BuildBlock(faults)));
        } else {
            ASSERT_EQ(m_node->Tip()->GetBlockHash(), proposal.GetHash());
            const std::optional<CommitteeCertificate> certificate = ParseCommitteeCertificate(m_node->Tip()->get_proof().solution);
            ASSERT_TRUE(certificate);
            EXPECT_EQ(CountSetBits(certificate->signer_bitmap), 1u);
            if (m_node->Chain().Tip()->GetBlockHash() != proposal.GetHash()) {
                CBlock connected;
                ASSERT_TRUE(m_node->Chainman().m_blockman.ReadBlockFromDisk(connected, *m_node->Tip()));
                m_node->Chain().Append(connected);
            }
        }
    }
}

TEST_F(GossipAnchoredTest, ALockOnABlockThatLostHoldsTheNextHeightUntilTheParentShowsAStall)
{
    // Under the anchor rule, a node that backed a block at the tip's height
    // which did not become the tip backs nothing at the next height, however
    // many rounds pass, until a proposal's anchor stands three or more
    // parent heights above the tip's parent's (and, where the parent is
    // watched, its median time past has moved by the escaping-stall gap):
    // its share may be part of a certificate of the lost block elsewhere.
    // Meanwhile one query asks peers for that certificate. (The tip's own
    // anchor rose by one over its parent's.)
    struct Case {
        uint32_t gain; //!< the proposal's anchor over the tip's
        bool backs;
    };
    for (const Case& c : std::vector<Case>{{1, false}, {2, true}}) {
        SCOPED_TRACE(c.gain);
        RecordingPeers mine(1);
        const auto producer = Producer({3}, &mine);
        const uint256 lost = Filled(0x5a);
        GossipRoundAccess::Lock(*producer, lost, m_node->Height(), 0);
        PosBlockFaults faults;
        faults.anchor_gain = c.gain;
        const CBlock proposal = AsProposal(m_node->Chain().BuildBlock(faults));
        GossipRoundAccess::Store(*producer, proposal, Staker(m_node->Chain().ElectedLeader(m_node->Chain().Tip())).pubkey,
                                 Filled(1), m_node->Height() + 1);
        std::vector<Sent> sent;
        for (int r = 0; r < producer->RoundLimit(); ++r) {
            IntoRound(*producer, proposal.nTime, r);
            (void)producer->DriveRound();
            for (Sent& m : mine.Take()) sent.push_back(std::move(m));
        }
        const std::vector<Sent> shares = RecordingPeers::Of(sent, PosMsg::SHARE);
        const std::vector<Sent> queries = RecordingPeers::Of(sent, PosMsg::GET_CERTIFICATE);
        if (c.backs) {
            ASSERT_FALSE(shares.empty());
            EXPECT_EQ(ReadSharePayload(shares[0].payload, NET_PROTOCOL_VERSION)->block_hash, proposal.GetHash());
            EXPECT_EQ(GossipRoundAccess::View(*producer).lock_hash, proposal.GetHash());
        } else {
            EXPECT_TRUE(shares.empty()) << "backed the next height with a lock on a block that lost";
            EXPECT_EQ(GossipRoundAccess::View(*producer).lock_hash, lost);
            ASSERT_EQ(queries.size(), 1u);
            EXPECT_EQ(ReadHashPayload(queries[0].payload), lost);
        }
    }
}

// ---------------------------------------------------------------------------
// The faulty-leader test options
// ---------------------------------------------------------------------------

TEST_F(GossipRoundTest, FaultyLeaderOptionsActOnlyOnTestChains)
{
    // The same chain rules under different network names: on a public
    // network a proposer given the faulty-leader options proposes honestly.
    struct Case {
        std::string chain;
        bool honoured;
    };
    const std::vector<Case> cases{
        {CBaseChainParams::REGTEST, true},    {"mysidechaintest", true},         {CBaseChainParams::MAIN, false},
        {CBaseChainParams::KORVANE, false},   {CBaseChainParams::TESTNET, false}, {CBaseChainParams::SIGNET, false},
        {CBaseChainParams::ZIZOVOVA1, false}, {CBaseChainParams::RERAREVI1VIDE, false},
        {CBaseChainParams::REDOREDAREVUZA, false},
    };
    auto count_ignored = [&] {
        size_t n = 0;
        n = TestLog().Count("are ignored on chain");
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chain);
        const RenamedParams params(Params(), c.chain);
        const size_t before = count_ignored();

        RecordingPeers peers(2);
        const auto liar = Producer({0}, &peers, {{"-posbyzantineequivocate", "1"}}, &params);
        liar->ProposeGossip(Staker(0).key);
        const std::vector<Sent> sent = peers.Take();
        EXPECT_EQ(RecordingPeers::Of(sent, PosMsg::PROPOSAL, std::nullopt).size(), c.honoured ? 2u : 0u) << "two blocks, split";
        EXPECT_EQ(RecordingPeers::Of(sent, PosMsg::COMPACT_PROPOSAL, std::nullopt).size(), c.honoured ? 0u : 2u);

        RecordingPeers peers2(1);
        const auto breaker = Producer({1}, &peers2, {{"-posbyzantineinvalid", "1"}}, &params);
        breaker->ProposeGossip(Staker(1).key);
        const std::vector<Sent> compact = RecordingPeers::Of(peers2.Take(), PosMsg::COMPACT_PROPOSAL);
        ASSERT_EQ(compact.size(), 1u);
        const std::optional<CompactProposal> read = ReadCompactProposalPayload(compact[0].payload, NET_PROTOCOL_VERSION);
        ASSERT_TRUE(read);
        const bool ends_with_coinbase = !read->txids.empty() && read->txids.back() == read->coinbase->GetHash();
        EXPECT_EQ(ends_with_coinbase, c.honoured) << "the invalid block repeats its coinbase";
        EXPECT_EQ(ReconstructCompactProposal(*read, m_node->Pool()) != nullptr, !c.honoured);
        // The proposer's own round state holds only a valid block.
        const auto own = GossipRoundAccess::ForRound(*breaker, 0);
        ASSERT_TRUE(own);
        EXPECT_EQ(own->vtx.size(), 1u);

        EXPECT_EQ(count_ignored() - before, c.honoured ? 0u : 2u) << "one line per producer given the options";
    }
}

TEST_F(GossipRoundTest, AnEquivocatingLeaderSendsTwoBlocksAndNeverBacks)
{
    RecordingPeers peers(4);
    const auto liar = Producer({0}, &peers, {{"-posbyzantineequivocate", "1"}});
    liar->ProposeGossip(Staker(0).key);
    const std::vector<Sent> sent = peers.Take();
    EXPECT_TRUE(RecordingPeers::Of(sent, PosMsg::COMPACT_PROPOSAL, std::nullopt).empty());
    std::vector<CBlock> blocks;
    for (int64_t peer = 0; peer < 4; ++peer) {
        const std::vector<Sent> full = RecordingPeers::Of(sent, PosMsg::PROPOSAL, peer);
        ASSERT_EQ(full.size(), 1u);
        blocks.push_back(*ReadProposalPayload(full[0].payload, NET_PROTOCOL_VERSION));
    }
    EXPECT_EQ(blocks[0].GetHash(), blocks[2].GetHash());
    EXPECT_EQ(blocks[1].GetHash(), blocks[3].GetHash());
    EXPECT_NE(blocks[0].GetHash(), blocks[1].GetHash());
    EXPECT_EQ(blocks[1].nTime, blocks[0].nTime + 1);

    // Honest nodes that see both exclude the leader.
    const auto honest = Producer({1}, nullptr);
    EXPECT_EQ(honest->OnProposal(std::make_shared<const CBlock>(blocks[0])), POS_GOSSIP_RELAY);
    EXPECT_EQ(honest->OnProposal(std::make_shared<const CBlock>(blocks[1])), POS_GOSSIP_RELAY);
    EXPECT_EQ(GossipRoundAccess::View(*honest).excluded, (std::set<CPubKey>{Staker(0).pubkey}));

    // The liar never backs anything, its own block included.
    IntoRound(*liar, blocks[0].nTime, 0);
    liar->DriveRound();
    EXPECT_TRUE(GossipRoundAccess::View(*liar).share_target.IsNull());
    EXPECT_TRUE(RecordingPeers::Of(peers.Take(), PosMsg::SHARE, std::nullopt).empty());
}

// ---------------------------------------------------------------------------
// Four producers over the gossip fabric, each on its own thread
// ---------------------------------------------------------------------------

/** Four producers of one staker key each, joined by the fabric; each runs
 *  the round on its own thread: it proposes once per height and drives the
 *  round as often as the driver asks. */
class GossipNetwork
{
public:
    GossipNetwork(GossipRoundTest& test, const std::vector<std::vector<std::pair<std::string, std::string>>>& options,
                  std::function<std::unique_ptr<PosProducer>(size_t, PosPeers*,
                                                             const std::vector<std::pair<std::string, std::string>>&)>
                      make,
                  PosNode& node)
        : m_node(node), m_fabric(4)
    {
        for (size_t i = 0; i < 4; ++i) {
            m_producers.push_back(make(i, m_fabric.Endpoint(int(i)), i < options.size() ? options[i] : std::vector<std::pair<std::string, std::string>>{}));
            m_keys.push_back(node.Chain().Stakers()[i].key);
        }
        for (size_t i = 0; i < 4; ++i) {
            m_fabric.SetDispatcher(int(i), DispatchToProducer(m_fabric, int(i), m_producers[i].get(), &node.Pool()));
        }
    }
    ~GossipNetwork() { Stop(); }

    void Start()
    {
        for (size_t i = 0; i < m_producers.size(); ++i) {
            m_threads.emplace_back([this, i] {
                int32_t proposed = 0;
                int64_t reproposed_at = 0;
                while (!m_stop) {
                    const int32_t next = m_node.Height() + 1;
                    const RoundView view = GossipRoundAccess::View(*m_producers[i]);
                    if (proposed < next) {
                        // As the production step does: a proposal goes out
                        // at a whole second, so that the window it opens
                        // has its full length.
                        const int64_t now = GossipRoundAccess::ScheduleNow(*m_producers[i]);
                        std::this_thread::sleep_for(std::chrono::milliseconds((now + 999) / 1000 * 1000 - now));
                        proposed = next;
                        m_producers[i]->ProposeGossip(m_keys[i]);
                    } else if (view.restart_height == next && view.round_height == 0 && view.round_start_ms != reproposed_at &&
                               GossipRoundAccess::ScheduleNow(*m_producers[i]) >= view.round_start_ms) {
                        // Every round passed without a certificate: propose
                        // again once the new schedule starts.
                        reproposed_at = view.round_start_ms;
                        m_producers[i]->ProposeGossip(m_keys[i]);
                    }
                    const int64_t wait = m_producers[i]->DriveRound();
                    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(wait, 40)));
                }
            });
        }
    }
    /** What keeps the chain from height (empty once it is there). */
    std::string MissingHeight(int height)
    {
        const int tip = m_node.Height();
        return tip >= height ? std::string() : "the chain is at height " + std::to_string(tip) + " of " + std::to_string(height);
    }
    /** Waits until the chain reaches height and `also` finds nothing missing. */
    template <typename Also>
    ::testing::AssertionResult WaitForHeight(int height, Also also)
    {
        return WaitForState([&] {
            std::string missing = MissingHeight(height);
            return missing.empty() ? also() : missing;
        });
    }
    ::testing::AssertionResult WaitForHeight(int height)
    {
        return WaitForHeight(height, [] { return std::string(); });
    }
    void Stop()
    {
        m_stop = true;
        for (std::thread& t : m_threads) t.join();
        m_threads.clear();
        m_fabric.Stop();
    }
    GossipFabric& Fabric() { return m_fabric; }

private:
    PosNode& m_node;
    GossipFabric m_fabric;
    std::vector<std::unique_ptr<PosProducer>> m_producers;
    std::vector<CKey> m_keys;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stop{false};
};

class GossipNetworkTest : public GossipRoundTest
{
protected:
    std::unique_ptr<GossipNetwork> Network(const std::vector<std::vector<std::pair<std::string, std::string>>>& options = {})
    {
        return std::make_unique<GossipNetwork>(
            *this, options,
            [this](size_t i, PosPeers* peers, const std::vector<std::pair<std::string, std::string>>& o) {
                return Producer({i}, peers, o);
            },
            *m_node);
    }

    /** The connected block at height, read back from disk. */
    CBlock BlockAt(int height)
    {
        const CBlockIndex* entry;
        {
            ChainLock lock(g_chain_lock);
            entry = m_node->Chainstate().m_chain[height];
        }
        CBlock block;
        EXPECT_NE(entry, nullptr);
        if (entry != nullptr) {
            EXPECT_TRUE(m_node->Chainman().m_blockman.ReadBlockFromDisk(block, *entry));
            EXPECT_FALSE(entry->nStatus & BLOCK_FAILED_MASK);
        }
        return block;
    }
};

TEST_F(GossipNetworkTest, FourProducersCertifyBlocksThroughSharesAndMineThePool)
{
    ASSERT_EQ(CommitteeQuorumSizeAt(GetStakeRegistry(), m_node->Height() + 1), 3) << "no single producer is a quorum";
    const int start = m_node->Height();
    // A transaction waiting in the pool goes into the first block.
    std::optional<CMutableTransaction> tx;
    if (m_node->CoinsLeft() > 0) {
        tx = m_node->Step(m_node->TakeCoins(1).front(), 20000).first;
        ASSERT_TRUE(m_node->Submit(*tx).m_result_type == MempoolAcceptResult::ResultType::ACCEPTED);
    }

    const auto network = Network();
    network->Start();
    // Three certified blocks, and the waiting transaction mined out of the
    // pool (a block made before it reached a template does not carry it).
    const ::testing::AssertionResult reached = network->WaitForHeight(start + 3, [&]() -> std::string {
        if (tx && m_node->InPool(*tx)) return "the waiting transaction still in the pool";
        return {};
    });
    network->Stop();
    ASSERT_TRUE(reached);

    bool mined = false;
    for (int h = start + 1; h <= m_node->Height(); ++h) {
        SCOPED_TRACE(h);
        const CBlock block = BlockAt(h);
        const std::optional<CommitteeCertificate> certificate = ParseCommitteeCertificate(block.proof.solution);
        ASSERT_TRUE(certificate) << "certified by the committee's shares";
        EXPECT_GE(CountSetBits(certificate->signer_bitmap), 3u);
        for (const auto& t : block.vtx) mined = mined || (tx && t->GetHash() == CTransaction(*tx).GetHash());
    }
    if (tx) {
        EXPECT_TRUE(mined);
        EXPECT_FALSE(m_node->InPool(*tx)) << "mined transactions leave the pool";
    }
    size_t shares = 0;
    for (const auto& m : network->Fabric().Sent()) shares += m.command == PosMsg::SHARE;
    EXPECT_GE(shares, 3u * 3u) << "every height needs shares of three producers";
}

TEST_F(GossipNetworkTest, AnEquivocatingLeaderIsExcludedAndTheOthersCarryOn)
{
    const int start = m_node->Height();
    const CPubKey liar = Staker(0).pubkey;
    auto excluded_lines = [&] {
        const std::string text = "equivocated at height";
        size_t n = 0;
        n = TestLog().Count(text);
        return n;
    };
    const size_t before = excluded_lines();
    const auto network = Network({{{"-posbyzantineequivocate", "1"}}});
    network->Start();
    const ::testing::AssertionResult reached = network->WaitForHeight(start + 2, [&]() -> std::string {
        return excluded_lines() > before ? std::string() : "no honest producer has excluded the equivocating leader";
    });
    network->Stop();
    ASSERT_TRUE(reached);
    for (int h = start + 1; h <= start + 2; ++h) {
        SCOPED_TRACE(h);
        const CBlock block = BlockAt(h);
        const std::optional<PosChallenge> challenge = ParsePosChallenge(block.proof.challenge);
        ASSERT_TRUE(challenge);
        EXPECT_NE(challenge->leader_key, liar) << "the equivocating leader's blocks are never certified";
        const std::optional<CommitteeCertificate> certificate = ParseCommitteeCertificate(block.proof.solution);
        ASSERT_TRUE(certificate);
        EXPECT_EQ(CountSetBits(certificate->signer_bitmap), 3u) << "the equivocating node gives no shares";
    }
}

/** The committee chosen by VRF sortition and certified by a member list. */
class GossipMemberListTest : public GossipNetworkTest
{
protected:
    PosNodeOptions NodeOptions() const override
    {
        PosNodeOptions options = GossipRoundTest::NodeOptions();
        options.chain.mode = PosChainMode::VRF_BLS;
        // The fixture cannot sign blocks of this form: the producers make
        // every block from the genesis on.
        options.blocks = 0;
        options.coins = 0;
        return options;
    }
};

TEST_F(GossipMemberListTest, FourProducersCertifyWithAMemberListFromTheirShares)
{
    ASSERT_EQ(CommitteeQuorumSizeAt(GetStakeRegistry(), m_node->Height() + 1), 3);
    const int start = m_node->Height();
    const auto network = Network();
    network->Start();
    const ::testing::AssertionResult reached = network->WaitForHeight(start + 2);
    network->Stop();
    ASSERT_TRUE(reached);
    for (int h = start + 1; h <= start + 2; ++h) {
        SCOPED_TRACE(h);
        const CBlock block = BlockAt(h);
        const std::optional<PosBlockProof> proof = ParsePosBlockProof(block.proof.solution);
        ASSERT_TRUE(proof) << "a member-list certificate";
        EXPECT_GE(proof->members.size(), 3u);
        std::set<std::vector<unsigned char>> members;
        for (const CommitteeMemberProof& member : proof->members) {
            members.insert(member.member_key);
            EXPECT_TRUE(m_node->Chain().StakerIndex(CPubKey(member.member_key)).has_value());
        }
        EXPECT_EQ(members.size(), proof->members.size()) << "one entry per member";
    }
}
