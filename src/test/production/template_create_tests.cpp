// Block templates on a real proof-of-stake chain state: a leader's template,
// once signed, connects through block acceptance and empties the pool; the
// coinbase's output order and fee outputs; the weight and fee-rate options;
// the leader errors (VRF proof, slot) and the parent-chain anchor against
// the loopback daemon; and the coinbase-only fallback when a pool
// transaction breaks the block.
#include <chain.h>
#include <chainparams.h>
#include <common/args.h>
#include <logging.h>
#include <node/miner.h>
#include <pos/block_challenge.h>
#include <pos/next_height_seed.h>
#include <pos/payout.h>
#include <txmempool_fee_state.h>
#include <vrf.h>

#include <test/primitives/robustness.h>
#include <test/production/pos_node_fixture.h>
#include <test/util/http/loopback_http_server.h>

#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using node::BlockTemplate;
using node::BlockTemplateBuilder;

/** Whether a buffered log line since mark contains text. */
bool Logged(uint64_t mark, const std::string& text) { return LogCapture(mark).Has(text); }
// Take the mark before the action under test: Logged() searches the lines buffered after it, so
// lines left by earlier tests in the same process cannot satisfy a check.
uint64_t LogMark() { return GetLogger().BufferedLineMark(); }

/** What the elected leader hands to template creation. */
struct LeaderInputs {
    // Position in Chain().Stakers(). Sign() and SlotOpenTime() take this index, not the key, so it
    // has to stay paired with the key below.
    size_t index;
    CPubKey key;
    // Proof over the seed derived from the tip at the time Leader() ran. Once another block
    // connects, the seed and perhaps the leader differ, so the whole struct must be built again.
    std::vector<unsigned char> vrf_proof;
    CScript payout;
};

// Shared steps for the template tests, used in the order Leader(), Create(), SignAndConnect(). All
// three work on the node's current tip, so no block may connect between them; after a connected
// block the sequence starts again with Leader().
class TemplateCreateTest : public PosNodeTest
{
protected:
    LeaderInputs Leader()
    {
        PosTestChain& chain = m_node->Chain();
        const size_t index = chain.ElectedLeader(chain.Tip());
        const PosStaker& staker = chain.Stakers()[index];
        // The VRF input is the seed for the height after the tip, and the proof is made over its
        // raw bytes with the key of the elected staker. A proof by another staker or over another
        // tip's seed would not match the block being built.
        const uint256 seed = NextHeightSeed(chain.Tip());
        return LeaderInputs{index, staker.pubkey, VrfProve(staker.key, std::span<const unsigned char>(seed.begin(), seed.size())),
                            MakeP2PKHScript(staker.pubkey)};
    }

    // Builds a template on the current tip. The proof goes in twice: as a coinbase output script
    // that the block carries, and as the argument that CreateNewBlock demands for VRF sortition.
    // With min_age left at zero, transactions submitted a moment earlier are expected in the
    // block.
    std::unique_ptr<BlockTemplate> Create(const LeaderInputs& leader, std::vector<CScript> extra_commitments = {},
                                          std::chrono::seconds min_age = std::chrono::seconds{0})
    {
        // The VRF script comes first and the extra scripts follow in the order given; the tests
        // below rely on that order when they index the coinbase outputs.
        std::vector<CScript> commitments{MakeCoinbaseVrfScript(leader.vrf_proof)};
        for (CScript& s : extra_commitments) commitments.push_back(std::move(s));
        BlockTemplateBuilder builder(m_node->Chainstate(), m_node->Pool(), Params());
        return builder.CreateNewBlock(leader.payout, min_age, std::nullopt, commitments, leader.key, leader.vrf_proof);
    }

    /** Signs a template's block as the leader and offers it to the chain. */
    bool SignAndConnect(CBlock block, const LeaderInputs& leader)
    {
        // The bump rewrites the coinbase, which the merkle root covers, so it has to come before
        // the signature. The block is a by-value copy, so the caller's template keeps its original
        // coinbase.
        m_node->BumpExtraNonce(block);
        m_node->Chain().Sign(block, m_node->Chain().Tip(), leader.index);
        const bool ok = m_node->ProcessBlock(block);
        // The refusal reason is recorded here, so a caller that merely expects true still shows
        // why the chain turned the block down.
        if (!ok) ADD_FAILURE() << m_node->LastRefusal();
        return ok;
    }

    std::vector<uint256> Txids(const CBlock& block)
    {
        std::vector<uint256> out;
        // Starts at 1 to leave out the coinbase, so positions in the result are one lower than in
        // block.vtx.
        for (size_t i = 1; i < block.vtx.size(); ++i) out.push_back(block.vtx[i]->GetHash());
        return out;
    }
};

TEST_F(TemplateCreateTest, LeaderTemplatesConnectAndTakeThePool)
{
    // Three blocks in a row from templates: pool spends in each (one a
    // two-transaction chain), signed by the leader, connected, gone from
    // the pool.
    for (int round = 0; round < 3; ++round) {
        auto coins = m_node->TakeCoins(3);
        std::vector<CMutableTransaction> txs;
        // Step() returns the spend and the coin it creates; spending that coin in the next
        // transaction makes the two-transaction chain. The child pays 3000 against its parent's
        // 500, so an order by fee alone would put the child first, where it could not connect.
        auto [parent, next] = m_node->Step(coins[0], 500);
        txs.push_back(parent);
        txs.push_back(m_node->Step(next, 3000).first);
        txs.push_back(m_node->Step(coins[1], 1500).first);
        txs.push_back(m_node->Step(coins[2], 800).first);
        // Submitted in creation order, since the child spends an output that exists nowhere but in
        // its parent.
        for (const auto& tx : txs) ASSERT_EQ(m_node->Submit(tx).m_result_type, MempoolAcceptResult::ResultType::ACCEPTED);

        const int height = m_node->Height();
        // Taken anew in each round, because the previous round's block moved the tip and with it
        // the seed.
        const LeaderInputs leader = Leader();
        std::unique_ptr<BlockTemplate> tmpl = Create(leader);
        ASSERT_NE(tmpl, nullptr);
        const CBlock& block = tmpl->block;
        // Four pool transactions plus the coinbase. The two per-transaction vectors have an entry
        // for the coinbase as well, so they can be indexed like block.vtx.
        EXPECT_EQ(block.vtx.size(), 5u);
        EXPECT_EQ(tmpl->vTxFees.size(), block.vtx.size());
        EXPECT_EQ(tmpl->vTxSigOpsCost.size(), block.vtx.size());
        // The coinbase entry holds the collected fees negated: 500 + 3000 + 1500 + 800 = 5800,
        // stored as -5800. The subsidy is not part of it, although the fee output checked below
        // pays both.
        EXPECT_EQ(tmpl->vTxFees[0], -(500 + 3000 + 1500 + 800));
        EXPECT_EQ(block.nHeight, uint32_t(height + 1));
        EXPECT_EQ(block.hashPrevBlock, m_node->Tip()->GetBlockHash());
        EXPECT_EQ(block.proof.challenge, MakeBlsChallenge(leader.key));
        // A lower bound, not an equality: the block time may be later than the opening of the
        // leader's slot but not before it.
        EXPECT_GE(int64_t(block.nTime), m_node->Chain().SlotOpenTime(m_node->Chain().Tip(), leader.index));
        // The coinbase: height then OP_0; fee output, VRF proof, commitment.
        const CTransaction& cb = *block.vtx[0];
        EXPECT_EQ(cb.vin[0].scriptSig, CScript() << int64_t(height + 1) << OP_0);
        ASSERT_EQ(cb.vout.size(), 3u);
        EXPECT_EQ(cb.vout[0].scriptPubKey, MakeCoinbaseVrfScript(leader.vrf_proof));
        EXPECT_EQ(cb.vout[1].scriptPubKey, leader.payout);
        EXPECT_EQ(cb.vout[1].nValue.GetAmount(), BlockSubsidyAtHeight(height + 1, Params().GetConsensus()) + 5800);
        EXPECT_EQ(std::vector<unsigned char>(cb.vout[2].scriptPubKey.begin(), cb.vout[2].scriptPubKey.end()), tmpl->vchCoinbaseCommitment);
        // The chained pair in order.
        const std::vector<uint256> ids = Txids(block);
        // Gives the position among the non-coinbase transactions; a txid that is not in the block
        // gives ids.size(), which is 4 here.
        const auto at = [&](const CMutableTransaction& m) { return std::find(ids.begin(), ids.end(), CTransaction(m).GetHash()) - ids.begin(); };
        EXPECT_LT(at(txs[0]), at(txs[1]));
        // This global counts pool transactions without the coinbase, hence 4 for a block of 5.
        ASSERT_EQ(node::g_last_template_tx_count, std::optional<int64_t>(4));

        ASSERT_TRUE(SignAndConnect(block, leader)) << round;
        EXPECT_EQ(m_node->Height(), height + 1);
        EXPECT_EQ(m_node->Pool().size(), 0u);
    }
}

// With a single fee asset the one fee output is also the last, so the VRF script and both extra
// scripts come before it and the witness commitment closes the list: VRF, a, b, payout,
// commitment.
TEST_F(TemplateCreateTest, CommitmentOutputsGoBeforeTheLastFeeOutput)
{
    const CScript a = CScript() << OP_RETURN << std::vector<unsigned char>{0xa1};
    const CScript b = CScript() << OP_RETURN << std::vector<unsigned char>{0xb2};
    const LeaderInputs leader = Leader();
    std::unique_ptr<BlockTemplate> tmpl = Create(leader, {a, b});
    const CTransaction& cb = *tmpl->block.vtx[0];
    ASSERT_EQ(cb.vout.size(), 5u);
    EXPECT_EQ(cb.vout[0].scriptPubKey, MakeCoinbaseVrfScript(leader.vrf_proof));
    EXPECT_EQ(cb.vout[1].scriptPubKey, a);
    EXPECT_EQ(cb.vout[2].scriptPubKey, b);
    EXPECT_EQ(cb.vout[3].scriptPubKey, leader.payout);
    EXPECT_EQ(GetWitnessCommitmentIndex(tmpl->block), 4);
    // Output 3 is skipped because it is the fee output, the one that carries the subsidy.
    for (int i : {0, 1, 2, 4}) EXPECT_EQ(cb.vout[size_t(i)].nValue.GetAmount(), 0) << i;
    EXPECT_TRUE(SignAndConnect(tmpl->block, leader));
}

TEST_F(TemplateCreateTest, NoFeesStillGiveOnePolicyAssetOutput)
{
    // With the policy asset the subsidy asset the output carries the
    // subsidy; with another policy asset the confidential layout pays
    // nothing and the output's script is OP_RETURN alone.
    CAsset other;
    other.id.data()[0] = 0x42;
    const CAsset pegged = m_node->Pegged();
    struct Case {
        std::string name;
        CAsset policy;
        CAmount value;
        bool op_return;
    };
    // The expected subsidy is worked out for the height after the tip. No block connects in this
    // test, so the height and the leader's proof hold for both cases.
    const std::vector<Case> cases{
        {"policy asset pays the subsidy", pegged, BlockSubsidyAtHeight(m_node->Height() + 1, Params().GetConsensus()), false},
        {"another policy asset", other, 0, true},
    };
    const LeaderInputs leader = Leader();
    for (const Case& c : cases) {
        g_policy_asset = c.policy;
        std::unique_ptr<BlockTemplate> tmpl;
        // The policy asset is a process-wide global, so an exception must not leave the foreign
        // asset in place. Both the catch branch and the normal path put it back before anything
        // else is checked, and the catch branch skips the checks because there is no template to
        // read.
        try {
            tmpl = Create(leader);
        } catch (const std::runtime_error& e) {
            ADD_FAILURE() << c.name << ": " << e.what();
            g_policy_asset = pegged;
            continue;
        }
        g_policy_asset = pegged;
        const CTransaction& cb = *tmpl->block.vtx[0];
        ASSERT_EQ(cb.vout.size(), 3u) << c.name; // VRF proof, fee output, witness commitment
        EXPECT_EQ(cb.vout[1].nAsset.GetAsset(), c.policy) << c.name;
        EXPECT_EQ(cb.vout[1].nValue.GetAmount(), c.value) << c.name;
        EXPECT_EQ(cb.vout[1].scriptPubKey, c.op_return ? CScript() << OP_RETURN : leader.payout) << c.name;
        // The pool is empty, so the fee total is zero in both cases, even where the output pays
        // the subsidy.
        EXPECT_EQ(tmpl->vTxFees[0], 0) << c.name;
    }
    g_policy_asset = pegged;
}

TEST_F(TemplateCreateTest, FeesInTwoAssetsGiveTwoOutputsInAssetOrder)
{
    // Coins of a second accepted fee asset, and one pool spend paying its
    // fee in each asset.
    CAsset second;
    second.id.data()[31] = 0x01; // sorts apart from the pegged asset either way
    const CAsset pegged = m_node->Pegged();
    // Both assets get the same rate, so the fees of 4000 and 2500 are valued on one scale. The
    // table is replaced as a whole, which is why the pegged asset is listed next to the new one.
    ExchangeRateMap::GetInstance().ReplaceAll({{pegged, 100'000'000}, {second, 100'000'000}});
    std::vector<p2wpkh_spends::Funded> other;
    {
        ChainLock lock(g_chain_lock);
        // These coins are written straight into the chain state's coin view instead of being
        // mined, so the chain lock is held while it changes.
        other = p2wpkh_spends::Fund(m_node->Chainstate().CoinsTip(), second, {0x9001}, 0x61, 1'000'000);
    }
    // The input of 1'000'000 is split into an output of 996'000 and a fee of 4000, all in the
    // second asset, so the transaction balances without any pegged coins.
    const CMutableTransaction in_second = m_node->Spend(other, {m_node->Pay(1'000'000 - 4000, second)}, 4000, second);
    const CMutableTransaction in_pegged = m_node->Step(m_node->TakeCoins(1)[0], 2500).first;
    for (const auto& tx : {in_second, in_pegged}) {
        const MempoolAcceptResult r = m_node->Submit(tx);
        ASSERT_EQ(r.m_result_type, MempoolAcceptResult::ResultType::ACCEPTED) << r.m_state.ToString();
    }
    // The expected outputs are stated by sort order and not by asset name, so the checks below
    // hold whichever of the two ids sorts first.
    const CAsset low = std::min(pegged, second), high = std::max(pegged, second);
    const CAmount subsidy = BlockSubsidyAtHeight(m_node->Height() + 1, Params().GetConsensus());
    // The subsidy is added to the pegged asset's fees alone; the second asset's output pays its
    // 4000 and nothing more.
    const auto value_of = [&](const CAsset& a) { return a == pegged ? 2500 + subsidy : 4000; };
    const LeaderInputs leader = Leader();

    const bool saved = g_con_any_asset_fees;
    // With the flag off, the coinbase has one fee output, in the policy asset, worth 2500 plus the
    // subsidy. The flag is restored before the ASSERT lines because a failing ASSERT leaves the
    // function at once and would carry the changed global into later tests.
    g_con_any_asset_fees = false;
    std::unique_ptr<BlockTemplate> only_policy = Create(leader);
    g_con_any_asset_fees = saved;
    ASSERT_NE(only_policy, nullptr);
    const CTransaction& one = *only_policy->block.vtx[0];
    ASSERT_EQ(one.vout.size(), 3u); // VRF proof, the policy-asset fee output, commitment
    EXPECT_EQ(one.vout[1].nAsset.GetAsset(), pegged);
    EXPECT_EQ(one.vout[1].nValue.GetAmount(), 2500 + subsidy);

    g_con_any_asset_fees = true;
    // The first template was never connected, so the tip has not moved and the same leader inputs
    // serve again.
    std::unique_ptr<BlockTemplate> both = Create(leader);
    g_con_any_asset_fees = saved;
    ASSERT_NE(both, nullptr);
    const CTransaction& cb = *both->block.vtx[0];
    // First fee output, VRF proof (before the last fee output), last fee
    // output, commitment.
    ASSERT_EQ(cb.vout.size(), 4u);
    EXPECT_EQ(cb.vout[0].nAsset.GetAsset(), low);
    EXPECT_EQ(cb.vout[0].nValue.GetAmount(), value_of(low));
    EXPECT_EQ(cb.vout[1].scriptPubKey, MakeCoinbaseVrfScript(leader.vrf_proof));
    EXPECT_EQ(cb.vout[2].nAsset.GetAsset(), high);
    EXPECT_EQ(cb.vout[2].nValue.GetAmount(), value_of(high));
    // The coinbase entry follows the first fee output's asset alone: -2500 if the pegged asset
    // sorts first, -4000 if the second does. It is not a sum over both assets, and the subsidy is
    // left out.
    EXPECT_EQ(both->vTxFees[0], -(low == pegged ? 2500 : 4000));
    EXPECT_TRUE(SignAndConnect(both->block, leader));
    EXPECT_EQ(m_node->Pool().size(), 0u);
}

TEST_F(TemplateCreateTest, LeaderErrorsComeBeforeAnyTemplate)
{
    const LeaderInputs leader = Leader();
    std::vector<unsigned char> garbage(81, 0xff);
    struct Case {
        std::string name;
        std::optional<std::vector<unsigned char>> proof;
        std::string error;
    };
    // A missing proof and an unreadable one give different messages. The short proof is the
    // leader's real one without its last byte, so its length alone makes it malformed.
    const std::vector<Case> cases{
        {"no proof", std::nullopt, "CreateNewBlock: VRF sortition requires the proposer's VRF proof"},
        {"a proof of no point", garbage, "CreateNewBlock: malformed VRF proof"},
        {"a short proof", std::vector<unsigned char>(leader.vrf_proof.begin(), leader.vrf_proof.end() - 1), "CreateNewBlock: malformed VRF proof"},
    };
    for (const Case& c : cases) {
        BlockTemplateBuilder builder(m_node->Chainstate(), m_node->Pool(), Params());
        try {
            (void)builder.CreateNewBlock(leader.payout, std::chrono::seconds{0}, std::nullopt, std::nullopt, leader.key, c.proof);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.error) << c.name;
        }
    }
    // The builder stays usable after an error.
    BlockTemplateBuilder builder(m_node->Chainstate(), m_node->Pool(), Params());
    EXPECT_NO_THROW((void)Create(leader));
}

TEST_F(TemplateCreateTest, AnyVrfProofBytesGiveATemplateOrAnError)
{
    // The proof comes from the caller: truncated, altered and random bytes
    // give a template, the malformed-proof error, or a refused block; never
    // anything else.
    const LeaderInputs leader = Leader();
    robustness::ExerciseWith(
        leader.vrf_proof,
        [&](const std::vector<unsigned char>& proof) {
            // The coinbase script keeps the genuine proof while the argument varies. Bytes that
            // cannot be read as a proof stop early with the malformed error; bytes that can be
            // read but do not fit are left to the block's validity test, whose message is matched
            // by prefix because the reason after it varies.
            BlockTemplateBuilder builder(m_node->Chainstate(), m_node->Pool(), Params());
            try {
                (void)builder.CreateNewBlock(leader.payout, std::chrono::seconds{0}, std::nullopt,
                                             std::vector<CScript>{MakeCoinbaseVrfScript(leader.vrf_proof)}, leader.key, proof);
            } catch (const std::runtime_error& e) {
                const std::string what = e.what();
                EXPECT_TRUE(what == "CreateNewBlock: malformed VRF proof" || what.rfind("CreateNewBlock: TestBlockValidity failed: ", 0) == 0)
                    << what;
            }
        },
        /*mutations=*/60);
}

TEST_F(TemplateCreateTest, ChallengeFormFollowsTheCommitteeSettings)
{
    // BLS certificate form by default; with the aggregated committee form
    // and no committee to aggregate, no template and no error.
    const LeaderInputs leader = Leader();
    std::vector<CPubKey> committee;
    for (const PosStaker& s : m_node->Chain().Stakers()) committee.push_back(s.pubkey);
    const bool saved_bls = g_pos_bls, saved_agg = g_pos_agg_committee;
    struct Case {
        std::string name;
        bool bls, agg;
        std::optional<std::vector<CPubKey>> committee;
        // An empty value stands for a null template returned without an exception, which is a
        // different outcome from the errors the leader tests catch.
        std::optional<CScript> challenge; // none: no template
    };
    const std::vector<Case> cases{
        {"certificate", true, false, committee, MakeBlsChallenge(leader.key)},
        {"aggregated, no committee", false, true, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        g_pos_bls = c.bls;
        g_pos_agg_committee = c.agg;
        BlockTemplateBuilder builder(m_node->Chainstate(), m_node->Pool(), Params());
        std::unique_ptr<BlockTemplate> tmpl;
        try {
            tmpl = builder.CreateNewBlock(leader.payout, std::chrono::seconds{0}, std::nullopt,
                                          std::vector<CScript>{MakeCoinbaseVrfScript(leader.vrf_proof)}, leader.key, leader.vrf_proof,
                                          c.committee);
        } catch (const std::runtime_error& e) {
            // The block itself may be refused under a form the chain does
            // not use; the challenge is what is checked here.
            ADD_FAILURE() << c.name << ": " << e.what();
        }
        // Reached with or without an exception, since the catch above does not leave the loop;
        // both globals are therefore back before the next case and before any ASSERT can return.
        g_pos_bls = saved_bls;
        g_pos_agg_committee = saved_agg;
        if (!c.challenge) {
            EXPECT_EQ(tmpl, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(tmpl, nullptr) << c.name;
        EXPECT_EQ(tmpl->block.proof.challenge, *c.challenge) << c.name;
    }
}

TEST_F(TemplateCreateTest, BadPoolTransactionFallsBackToTheCoinbaseAlone)
{
    // A pool entry whose signature is broken (put in behind acceptance's
    // back): the block fails its consensus test, and the template comes
    // back with the coinbase alone and says so.
    auto coins = m_node->TakeCoins(2);
    const CMutableTransaction good = m_node->Step(coins[0], 2000).first;
    ASSERT_EQ(m_node->Submit(good).m_result_type, MempoolAcceptResult::ResultType::ACCEPTED);
    CMutableTransaction bad = m_node->Step(coins[1], 5000).first;
    // One flipped bit in the first witness item, the signature of a P2WPKH spend, makes script
    // verification fail. The txid does not cover the witness, so the id stays the same.
    bad.witness.vtxinwit[0].scriptWitness.stack[0][10] ^= 0x01;
    {
        // The chain lock is taken before the pool lock. Direct insertion skips the acceptance
        // checks, which would have refused the broken signature, so the fault first shows when the
        // template is validated.
        ChainLock lock(g_chain_lock);
        std::lock_guard<std::recursive_mutex> pool_lock(m_node->Pool().m_pool_lock);
        const SharedTransaction tx = MakeTransactionRef(CTransaction(bad));
        m_node->Pool().InsertEntry(CTxMemPoolEntry(tx, 5000, m_node->Pegged(), 5000, GetTimeSecondsMockable(), uint32_t(m_node->Height()),
                                                   false, 4, EntryLockPoints{}));
    }
    const uint64_t mark = LogMark();
    const LeaderInputs leader = Leader();
    std::unique_ptr<BlockTemplate> tmpl = Create(leader);
    ASSERT_NE(tmpl, nullptr);
    // The fallback drops all pool transactions, not just the broken one: the good spend paying
    // 2000 is left out too. The log line below counts both, without the coinbase.
    EXPECT_EQ(tmpl->block.vtx.size(), 1u);
    EXPECT_EQ(tmpl->vTxFees.size(), 1u);
    EXPECT_TRUE(Logged(mark, "CreateNewBlock: the template with 2 transactions failed validation (")) ;
    EXPECT_TRUE(Logged(mark, "producing a block without transactions instead"));
    // Zero and not an empty optional: a template was made, and it held no pool transactions.
    EXPECT_EQ(node::g_last_template_tx_count, std::optional<int64_t>(0));
    // The fallback has to be a complete block in its own right, with coinbase value and witness
    // commitment fitting the empty transaction list, or the chain would refuse it here.
    EXPECT_TRUE(SignAndConnect(tmpl->block, leader));
}

struct OptionCase {
    std::string name;
    // Option names with their leading dash, as ForceSetArg takes them; the cleanup strips the dash
    // again.
    std::vector<std::pair<std::string, std::string>> args;
    uint64_t max_weight;
    CAmount min_fee_per_k;
};

TEST_F(TemplateCreateTest, WeightAndFeeRateOptionsAreClamped)
{
    // Zero is raised to the floor of 4000, while -1 counts as unset and gives the default instead
    // of the floor. A fee rate that does not parse also falls back to its default of 100. The rate
    // is given in whole coins, so 0.00000500 becomes 500 of the smallest units.
    const std::vector<OptionCase> cases{
        {"defaults", {}, 3996000, 100},
        {"weight 0", {{"-blockmaxweight", "0"}}, 4000, 100},
        {"weight -1", {{"-blockmaxweight", "-1"}}, 3996000, 100},
        {"weight 5000", {{"-blockmaxweight", "5000"}}, 5000, 100},
        {"fee rate no amount", {{"-blockmintxfee", "lots"}}, 3996000, 100},
        {"fee rate 0.00000500", {{"-blockmintxfee", "0.00000500"}}, 3996000, 500},
    };
    for (const OptionCase& c : cases) {
        // Options are set before the builder is constructed, and a new builder is made for each
        // case, so the limits read below come from this case's settings.
        for (const auto& [name, value] : c.args) g_args.ForceSetArg(name, value);
        BlockTemplateBuilder builder(m_node->Chainstate(), m_node->Pool(), Params());
        EXPECT_EQ(builder.MaxWeight(), c.max_weight) << c.name;
        EXPECT_EQ(builder.MinFeeRate().GetFeePerK(), c.min_fee_per_k) << c.name;
        // Forced settings are process-wide and would carry over into the next case. They are
        // stored without the dash, hence substr(1).
        g_args.LockSettings([&](util::Settings& s) {
            for (const auto& arg : c.args) s.forced_values.erase(arg.first.substr(1));
        });
    }
}

class SmallBlockTemplateTest : public TemplateCreateTest
{
protected:
    PosNodeOptions NodeOptions() const override
    {
        PosNodeOptions options;
        // Sets the chain's own maximum, a consensus value fixed when the node starts, as opposed
        // to -blockmaxweight, which the cases change between builders.
        options.chain_args = {{"-con_maxblockweight", "1000000"}};
        return options;
    }
};

TEST_F(SmallBlockTemplateTest, ConsensusMaximumLowersTheLimit)
{
    // The ceiling is the chain's maximum less 4000: 1'000'000 - 4000 = 996'000. An unset, negative
    // or larger option ends there, and 500'000 is below it and passes unchanged.
    const std::vector<OptionCase> cases{
        {"unset", {}, 996000, 100},
        {"above the chain", {{"-blockmaxweight", "3000000"}}, 996000, 100},
        {"weight -1", {{"-blockmaxweight", "-1"}}, 996000, 100},
        {"below the chain", {{"-blockmaxweight", "500000"}}, 500000, 100},
    };
    for (const OptionCase& c : cases) {
        for (const auto& [name, value] : c.args) g_args.ForceSetArg(name, value);
        BlockTemplateBuilder builder(m_node->Chainstate(), m_node->Pool(), Params());
        EXPECT_EQ(builder.MaxWeight(), c.max_weight) << c.name;
        g_args.LockSettings([&](util::Settings& s) {
            for (const auto& arg : c.args) s.forced_values.erase(arg.first.substr(1));
        });
    }
}

class ScheduledTemplateTest : public TemplateCreateTest
{
protected:
    PosNodeOptions NodeOptions() const override
    {
        PosNodeOptions options;
        // In this mode the leader comes from a schedule, so templates are requested below without
        // a VRF proof or VRF output, which the default fixture's chain answers with an error.
        options.chain.mode = PosChainMode::SCHEDULED;
        options.chain.committee_size = 1;
        return options;
    }
};

TEST_F(ScheduledTemplateTest, ScheduledLeaderGetsItsSlotAndAStrangerNone)
{
    PosTestChain& chain = m_node->Chain();
    const size_t index = chain.ElectedLeader(chain.Tip());
    const PosStaker& staker = chain.Stakers()[index];
    BlockTemplateBuilder builder(m_node->Chainstate(), m_node->Pool(), Params());
    std::unique_ptr<BlockTemplate> tmpl =
        builder.CreateNewBlock(MakeP2PKHScript(staker.pubkey), std::chrono::seconds{0}, std::nullopt, std::nullopt, staker.pubkey);
    ASSERT_NE(tmpl, nullptr);
    // The expected challenge names the leader's key with an empty member list and a threshold of
    // zero, unlike the BLS form that the VRF tests expect.
    EXPECT_EQ(tmpl->block.proof.challenge, MakePosChallengeScript(staker.pubkey, {}, 0));
    EXPECT_GE(int64_t(tmpl->block.nTime), chain.SlotOpenTime(chain.Tip(), index));
    CBlock block = tmpl->block;
    m_node->BumpExtraNonce(block);
    // Signed after the bump and with the index of the staker the template was made for; another
    // staker's signature would not satisfy the challenge.
    chain.Sign(block, chain.Tip(), index);
    EXPECT_TRUE(m_node->ProcessBlock(block));

    // A key outside the staker set. The block above has connected, so this request is for the
    // following height, and the same builder works on the new tip. The refusal is an exception,
    // not a null template.
    CKey stranger_key = p2wpkh_spends::KeyOf(999);
    try {
        (void)builder.CreateNewBlock(MakeP2PKHScript(stranger_key.GetPubKey()), std::chrono::seconds{0}, std::nullopt, std::nullopt,
                                     stranger_key.GetPubKey());
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "CreateNewBlock: proposer is not a registered staker for this slot");
    }
}

} // namespace
