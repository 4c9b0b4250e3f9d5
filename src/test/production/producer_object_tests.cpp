// The producer object on a proof-of-stake chain state over real storage:
// option clamping and the derived gossip timings, keys added at run time,
// the proposal collection's limits and resets, adoption of a stored
// proposal that a known certificate certifies, the faulty-leader switches
// honoured only on test chains, and lookups of the running producer that
// race its withdrawal and destruction.
#include <pos_producer.h>

#include <chainparams.h>
#include <chainparams_globals.h>
#include <common/args.h>
#include <key_io.h>
#include <logging.h>
#include <script/script.h>

#include <test/production/pos_node_fixture.h> // the curve contexts, started once per program
#include <test/production/gossip_fabric.h>
#include <test/util/chain/generated_pos_chain.h>

#include <test/util/log_capture.h>
#include <test/util/wait_for_state.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Access = PosProducerTestAccess;

size_t CountLogLines(const std::string& needle)
{
    return TestLog().Count(needle);
}

class ProducerObjectTest : public ::testing::Test
{
protected:
    std::unique_ptr<PosTestChain> m_chain;
    std::unique_ptr<ValidationBus> m_bus;
    std::unique_ptr<ProducerNode> m_node;

    void SetUp() override
    {
        PosChainOptions options;
        options.stakers = 4;
        options.committee_size = 4;
        options.height = 0; // the node's chain state starts at the same genesis block
        m_chain = std::make_unique<PosTestChain>(options);
        m_bus = std::make_unique<ValidationBus>();
        m_node = std::make_unique<ProducerNode>("object");
        ASSERT_TRUE(m_node->Ok());
    }
    void TearDown() override
    {
        m_node.reset();
        m_bus.reset();
        m_chain.reset();
    }

    std::unique_ptr<PosProducer> Make(const std::vector<std::pair<std::string, std::string>>& options = {},
                                      std::vector<CKey> keys = {})
    {
        ArgsManager args;
        for (const auto& [name, value] : options) args.ForceSetArg(name, value);
        return std::make_unique<PosProducer>(m_node->Chainman(), m_node->Mempool(), Params(), nullptr, std::move(keys), args);
    }

    /** The block the chain fixture builds on genesis, as a proposal: only the
     *  leader's signature in its solution. */
    std::shared_ptr<const CBlock> Proposal(const CBlock& certified) const
    {
        auto block = std::make_shared<CBlock>(certified);
        std::vector<unsigned char> sig;
        CScript::const_iterator pc = certified.proof.solution.begin();
        ScriptOpcode op;
        EXPECT_TRUE(certified.proof.solution.GetOp(pc, op, sig));
        block->proof.solution = CScript() << sig;
        return block;
    }

    /** A key for a stranger: valid, holding no stake. */
    static CKey Stranger(unsigned char fill, bool compressed = true)
    {
        std::vector<unsigned char> secret(32, fill);
        CKey key;
        key.Set(secret.begin(), secret.end(), compressed);
        return key;
    }
};

TEST_F(ProducerObjectTest, OptionsAreClampedAndTimingsDerived)
{
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> options;
        int committee;
        int64_t window, round, anchor_wait;
    };
    const std::vector<Case> cases{
        {"defaults, committee 4", {}, 4, 600, 840, 30000},
        {"defaults, committee 250", {}, 250, 6750, 9450, 30000},
        {"window above its range", {{"-poswindowms", "70000"}}, 4, 60000, 840, 30000},
        {"negative round is the formula", {{"-posroundms", "-5"}}, 4, 600, 840, 30000},
        {"round set", {{"-posroundms", "1234"}}, 4, 600, 1234, 30000},
        {"anchor hold off", {{"-posanchorrecoverywait", "-5"}}, 4, 600, 840, 0},
        {"anchor hold at most an hour", {{"-posanchorrecoverywait", "5000"}}, 4, 600, 840, 3600000},
        {"anchor hold far above its range", {{"-posanchorrecoverywait", "9223372036854775807"}}, 4, 600, 840, 3600000},
    };
    const int saved = g_pos_committee_size;
    for (const Case& c : cases) {
        g_pos_committee_size = c.committee;
        auto producer = Make(c.options);
        EXPECT_EQ(producer->WindowMs(), c.window) << c.name;
        EXPECT_EQ(producer->RoundMs(), c.round) << c.name;
        EXPECT_EQ(producer->AnchorRecoveryWaitMs(), c.anchor_wait) << c.name;
        EXPECT_EQ(producer->RoundLimit(), c.committee) << c.name;
    }
    g_pos_committee_size = saved;
}

TEST_F(ProducerObjectTest, KeysAreAddedOncePerPublicKey)
{
    const CKey a = m_chain->Stakers()[0].key;
    const CKey b = m_chain->Stakers()[1].key;
    auto producer = Make({}, {a});
    const size_t logged = CountLogLines("staking key(s) added at runtime");

    struct Case {
        std::string name;
        std::vector<CKey> keys;
        int added;
        size_t total;
    };
    CKey a_uncompressed;
    a_uncompressed.Set(a.begin(), a.end(), /*fCompressedIn=*/false);
    const std::vector<Case> cases{
        {"a key already loaded", {a}, 0, 1},
        {"an invalid key", {CKey()}, 0, 1},
        {"a new key given twice", {b, b}, 1, 2},
        {"the same secret uncompressed is another public key", {a_uncompressed}, 1, 3},
        {"nothing", {}, 0, 3},
    };
    size_t expected_log = logged;
    for (const Case& c : cases) {
        Access::TakeWake(*producer);
        EXPECT_EQ(producer->AddKeys(c.keys), c.added) << c.name;
        EXPECT_EQ(producer->GetKeys().size(), c.total) << c.name;
        // Only a change is announced: a log line and a wake of the thread.
        EXPECT_EQ(Access::TakeWake(*producer), c.added > 0) << c.name;
        if (c.added > 0) ++expected_log;
        EXPECT_EQ(CountLogLines("staking key(s) added at runtime"), expected_log) << c.name;
    }
    // The keys keep their order; none of their secrets reaches the log.
    const std::vector<CKey> keys = producer->GetKeys();
    EXPECT_EQ(keys[0].GetPubKey(), a.GetPubKey());
    EXPECT_EQ(keys[1].GetPubKey(), b.GetPubKey());
    for (const CKey& key : keys) EXPECT_EQ(CountLogLines(EncodeSecret(key)), 0u);
}

TEST_F(ProducerObjectTest, ProposalCollectionLimitsAndResets)
{
    auto producer = Make();
    auto& proposals = Access::Proposals(*producer);
    const auto block = Proposal(m_chain->BuildBlock());
    auto leader = [](int i) { return Stranger(static_cast<unsigned char>(i + 1)).GetPubKey(); };
    std::lock_guard lock(Access::RoundMutex(*producer));

    for (int i = 0; i < 100; ++i) producer->StoreProposal(block, leader(i), uint256::ONE, 7);
    EXPECT_EQ(Access::RoundHeight(*producer), 7);
    EXPECT_EQ(proposals.size(), 100u);
    producer->StoreProposal(block, leader(100), uint256::ONE, 7);
    EXPECT_EQ(proposals.size(), 100u) << "the 101st leader is dropped";
    EXPECT_FALSE(proposals.count(leader(100)));

    // A leader keeps its first proposal; a lower height is ignored.
    auto other = std::make_shared<CBlock>(*block);
    other->nTime += 1;
    proposals.erase(leader(0));
    producer->StoreProposal(block, leader(0), uint256::ZERO, 7);
    producer->StoreProposal(other, leader(0), uint256::ONE, 7);
    EXPECT_EQ(proposals.at(leader(0)).block, block);
    EXPECT_EQ(proposals.at(leader(0)).vrf_out, uint256::ZERO);
    producer->StoreProposal(other, leader(200), uint256::ONE, 6);
    EXPECT_FALSE(proposals.count(leader(200)));

    // An excluded leader is not stored at its height...
    Access::ExcludedLeaders(*producer).insert(leader(250));
    Access::Shares(*producer)[leader(1)] = PosShare{};
    Access::ShareTarget(*producer) = block->GetHash();
    Access::ShareRound(*producer) = 2;
    proposals.erase(leader(1));
    producer->StoreProposal(block, leader(250), uint256::ONE, 7);
    EXPECT_FALSE(proposals.count(leader(250)));

    // ...and a higher height starts a new collection: proposals, excluded
    // leaders, shares and the share target are all forgotten first.
    producer->StoreProposal(other, leader(250), uint256::ONE, 8);
    EXPECT_EQ(Access::RoundHeight(*producer), 8);
    ASSERT_EQ(proposals.size(), 1u);
    EXPECT_EQ(proposals.begin()->first, leader(250));
    EXPECT_TRUE(Access::ExcludedLeaders(*producer).empty());
    EXPECT_TRUE(Access::Shares(*producer).empty());
    EXPECT_TRUE(Access::ShareTarget(*producer).IsNull());
    EXPECT_EQ(Access::ShareRound(*producer), -1);
}

TEST_F(ProducerObjectTest, FindProposalAndRoundLimit)
{
    auto producer = Make();
    const auto block = Proposal(m_chain->BuildBlock());
    EXPECT_EQ(producer->FindProposal(block->GetHash()), nullptr);
    {
        std::lock_guard lock(Access::RoundMutex(*producer));
        for (int i = 0; i < 6; ++i) producer->StoreProposal(block, Stranger(static_cast<unsigned char>(i + 1)).GetPubKey(), uint256::ONE, 1);
    }
    EXPECT_EQ(producer->FindProposal(block->GetHash()), block);
    EXPECT_EQ(producer->FindProposal(uint256::ONE), nullptr);
    EXPECT_EQ(producer->RoundLimit(), 6) << "more proposals than the committee size of 4";
}

TEST_F(ProducerObjectTest, AdoptsAStoredProposalThatACertificateCertifies)
{
    auto producer = Make();
    const CBlock certified = m_chain->BuildBlock();
    const auto proposal = Proposal(certified);
    const CPubKey leader = m_chain->Stakers()[m_chain->ElectedLeader(m_chain->Tip())].pubkey;

    // Nothing stored, or a certificate for another block: nothing submitted.
    EXPECT_FALSE(producer->TryConnectCertified());
    {
        std::lock_guard lock(Access::RoundMutex(*producer));
        producer->StoreProposal(proposal, leader, uint256::ONE, 1);
        CBlockHeader stranger = certified;
        stranger.nTime += 1;
        Access::Certificates(*producer)[stranger.GetHash()] = stranger;
    }
    EXPECT_FALSE(producer->TryConnectCertified());
    EXPECT_EQ(m_node->Tip()->nHeight, 0);

    // With the certificate's solution the stored proposal is the certified block.
    const std::string adopted = "adopted certified block " + certified.GetHash().ToString();
    const size_t adopted_before = CountLogLines(adopted);
    {
        std::lock_guard lock(Access::RoundMutex(*producer));
        Access::Certificates(*producer)[certified.GetHash()] = certified;
    }
    EXPECT_TRUE(producer->TryConnectCertified()) << TestLog().Tail(8);
    EXPECT_EQ(m_node->Tip()->GetBlockHash(), certified.GetHash());
    EXPECT_EQ(CountLogLines(adopted), adopted_before + 1);
}

TEST_F(ProducerObjectTest, FaultyLeaderSwitchesOnlyOnTestChains)
{
    struct Case {
        std::string chain;
        bool honoured;
    };
    const std::vector<Case> cases{
        {"regtest", true}, {"mytestchain", true}, {"main", false}, {"korvane", false},
        {"test", false},   {"signet", false},     {"zizovova1", false},
    };
    for (const Case& c : cases) EXPECT_EQ(PosProducer::ChainAllowsFaultyLeader(c.chain), c.honoured) << c.chain;

    // This chain is a custom test chain: the switches are honoured.
    auto producer = Make({{"-posbyzantineequivocate", "1"}, {"-posbyzantineinvalid", "1"}});
    EXPECT_TRUE(Access::ByzantineEquivocate(*producer));
    EXPECT_TRUE(Access::ByzantineInvalid(*producer));
}

TEST_F(ProducerObjectTest, LookupsRaceWithdrawalAndDestruction)
{
    // Readers keep looking the producer up and using it while the owner
    // withdraws and destroys it; a reader that got a pointer may use it to
    // the end (ASan would report any use after destruction).
    for (int round = 0; round < 20; ++round) {
        auto producer = Make({}, {Stranger(9)});
        Access::Publish(*producer);
        ASSERT_EQ(GetPosProducer().get(), producer.get());
        std::atomic<bool> done{false};
        std::atomic<int> uses{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 3; ++t) {
            readers.emplace_back([&] {
                while (!done) {
                    if (std::shared_ptr<PosProducer> p = GetPosProducer()) {
                        if (p->GetKeys().size() == 1 && p->WindowMs() > 0 && p->FindProposal(uint256::ONE) == nullptr) ++uses;
                        std::this_thread::yield();
                    }
                }
            });
        }
        EXPECT_TRUE(WaitForState([&] { return uses >= 10 ? std::string() : "the readers used the published producer " + std::to_string(uses) + " of 10 times"; },
                                 STATE_WAIT_LIMIT, std::chrono::milliseconds(1)));
        Access::Withdraw(*producer);
        EXPECT_EQ(GetPosProducer(), nullptr);
        producer.reset();
        done = true;
        for (auto& r : readers) r.join();
    }
}

} // namespace
