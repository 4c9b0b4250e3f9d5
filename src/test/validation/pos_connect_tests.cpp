// The stake rules where blocks enter the chain state: block connection
// refuses a wrong leader proof, a fee payout to anyone but the drawn payee
// and a certificate short of the quorum (the last as a mutated body), and
// acceptance of a block on the tip marks it failed only for a fault of the
// block itself.
#include <chain.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <common/args.h>
#include <consensus/merkle.h>
#include <pos/params.h>
#include <pos/payout.h>
#include <validation_accept.h>
#include <validation_chainstate.h>
#include <validation_pos.h>

#include <test/validation/pos_chainstate_fixture.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace {

class PosConnectTest : public PosChainstateFixture
{
protected:
    /** Stores the block under the tip and connects it to a scratch view. */
    bool Connect(const CBlock& block, BlockValidationState& state)
    {
        ChainLock lock(g_chain_lock);
        node::BlockManager& blockman = m_chainman->m_blockman;
        const FlatFilePos pos = blockman.SaveBlockToDisk(block, int(block.nHeight), m_chainstate->m_chain, nullptr);
        EXPECT_FALSE(pos.IsNull());
        CBlockIndex* pindex = blockman.AddToBlockIndex(block);
        RecordBlockData(*m_chainstate, block, pindex, pos);
        CCoinsViewCache view(&m_chainstate->CoinsTip());
        return m_chainstate->ConnectBlock(block, state, pindex, view, nullptr);
    }

    /** A block on the genesis block with its coinbase edited, signed again. */
    CBlock Edited(const std::function<void(CMutableTransaction&)>& edit, const PosBlockFaults& faults = {})
    {
        CBlock block = m_chain->BuildBlock(faults);
        CMutableTransaction coinbase(*block.vtx[0]);
        edit(coinbase);
        block.vtx[0] = MakeTransactionRef(std::move(coinbase));
        block.hashMerkleRoot = BlockMerkleRoot(block);
        m_chain->Sign(block, m_chain->Tip(), faults.leader.value_or(m_chain->ElectedLeader(m_chain->Tip())), faults);
        return block;
    }
};

TEST_F(PosConnectTest, ConnectionRunsTheStakeRulesAndThePayeeRule)
{
    struct Case {
        std::string name;
        std::function<CBlock()> make;
        std::string reason; // empty: connects
        BlockValidationResult result{BlockValidationResult::BLOCK_CONSENSUS};
    };
    const size_t leader = m_chain->ElectedLeader(m_chain->Tip());
    const CPubKey other = m_chain->Stakers()[(leader + 1) % m_chain->Stakers().size()].pubkey;
    PosBlockFaults bad_vrf, short_cert;
    bad_vrf.corrupt_vrf_proof = true;
    short_cert.signers = std::vector<size_t>{0, 1, 2, 3};
    const std::vector<Case> cases{
        {"the leader's block", [&] { return m_chain->BuildBlock(); }, ""},
        {"VRF proof of another input", [&] { return m_chain->BuildBlock(bad_vrf); }, "bad-posvrf-invalid"},
        {"fees paid to another staker",
         [&] { return Edited([&](CMutableTransaction& cb) { cb.vout[0].scriptPubKey = MakeP2PKHScript(other); }); },
         "bad-coinbase-not-leader"},
        {"a zero-value data output beside the payout",
         [&] {
             return Edited([&](CMutableTransaction& cb) {
                 cb.vout.emplace_back(CBlindableAsset(Params().GetConsensus().pegged_asset), CBlindableValue(0),
                                   CScript() << OP_RETURN << std::vector<unsigned char>{0x6b, 0x72, 0x76});
             });
         },
         ""},
        {"certificate of four of seven seats",
         [&] {
             // Stamped later than the leader's block, so that it is another block.
             PosBlockFaults later = short_cert;
             later.time = m_chain->BuildBlock().nTime + 5;
             return m_chain->BuildBlock(later);
         },
         "bad-posbls-agg-quorum",
         BlockValidationResult::BLOCK_MUTATED},
    };
    for (const Case& c : cases) {
        const CBlock block = c.make();
        BlockValidationState state;
        const bool ok = Connect(block, state);
        EXPECT_EQ(ok, c.reason.empty()) << c.name << ": " << state.ToString();
        if (!c.reason.empty()) {
            EXPECT_EQ(state.GetRejectReason(), c.reason) << c.name;
            EXPECT_EQ(state.GetResult(), c.result) << c.name;
        }
    }
}

TEST_F(PosConnectTest, AcceptanceMarksOnlyTheBlocksOwnFaults)
{
    PosBlockFaults bad_vrf, short_cert;
    bad_vrf.corrupt_vrf_proof = true;
    short_cert.signers = std::vector<size_t>{0, 1, 2, 3};
    struct Case {
        std::string name;
        PosBlockFaults faults;
        std::string reason;
        bool marked_failed;
    };
    const std::vector<Case> cases{
        {"VRF proof of another input", bad_vrf, "bad-posvrf-invalid", true},
        {"certificate short of the quorum", short_cert, "bad-posbls-agg-quorum", false},
        {"the leader's block", {}, "", false},
    };
    for (const Case& c : cases) {
        auto block = std::make_shared<const CBlock>(m_chain->BuildBlock(c.faults));
        ChainLock lock(g_chain_lock);
        BlockValidationState state;
        CBlockIndex* pindex = nullptr;
        const bool ok = AcceptBlock(*m_chainstate, block, state, &pindex, true, nullptr, nullptr);
        EXPECT_EQ(ok, c.reason.empty()) << c.name << ": " << state.ToString();
        EXPECT_EQ(state.GetRejectReason(), c.reason) << c.name;
        ASSERT_NE(pindex, nullptr) << c.name;
        EXPECT_EQ((pindex->nStatus & BLOCK_FAILED_VALID) != 0, c.marked_failed) << c.name;
        EXPECT_EQ((pindex->nStatus & BLOCK_HAVE_DATA) != 0, ok) << c.name;
        if (ok) {
            // The entry keeps what its proof says: every member signed, and
            // the leader's VRF output breaks ties.
            EXPECT_EQ(pindex->m_pos_countersigs, uint16_t(ExpectedCommitteeSize())) << c.name;
            EXPECT_NE(pindex->m_vrf_priority, ~uint64_t{0}) << c.name;
            EXPECT_TRUE(pindex->m_pos_certified_known && pindex->m_pos_certified) << c.name;
        }
    }
}

TEST_F(PosConnectTest, VerdictsAreRebuiltAtLoad)
{
    // Two stored blocks: the first with a recorded certificate verdict in
    // its status bits, the second without one.
    const CBlock first = m_chain->BuildBlock();
    BlockValidationState state;
    ASSERT_TRUE(Connect(first, state)) << state.ToString();
    ChainLock lock(g_chain_lock);
    CBlockIndex* a = m_chainman->m_blockman.LookupBlockIndex(first.GetHash());
    CBlockIndex* genesis = a->pprev;
    a->m_pos_countersigs = 2;
    a->nStatus |= BLOCK_CERT_KNOWN | BLOCK_CERTIFIED;
    m_chainstate->m_chain.SetTip(a);
    const size_t candidates = m_chainstate->setBlockIndexCandidates.size();

    // Without VRF election the public committee's verdict rests on the
    // certificate: the stored bits decide for a, and the quorum the tip
    // hands down is the one its child will need.
    g_pos_vrf = false;
    const uint64_t generation = CertificationGeneration();
    m_chainman->RecomputeCertificateVerdicts(a);
    EXPECT_TRUE(a->m_pos_certified);
    EXPECT_TRUE(a->m_pos_certified_known);
    EXPECT_EQ(a->m_next_quorum, 5) << "seven registered members";
    EXPECT_FALSE(genesis->m_pos_certified) << "no parent: decided, not certified";
    EXPECT_TRUE(genesis->m_pos_certified_known);
    EXPECT_EQ(CertificationGeneration(), generation + 1);
    EXPECT_EQ(m_chainstate->setBlockIndexCandidates.size(), candidates);

    // Without recorded bits and with an unknown quorum the verdict is
    // undecided, which sorts as certified.
    a->nStatus &= ~uint32_t{BLOCK_CERT_KNOWN | BLOCK_CERTIFIED};
    m_chainman->RecomputeCertificateVerdicts(nullptr);
    EXPECT_TRUE(a->m_pos_certified);
    EXPECT_FALSE(a->m_pos_certified_known);
    g_pos_vrf = true;
    m_chainstate->m_chain.SetTip(genesis);
}

} // namespace
