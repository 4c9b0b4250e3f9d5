// The producer thread end to end: a node holding every staker's key runs
// the real "posproducer" thread over a real chain state; the thread makes
// block after block, each connected to the active chain (not failed), mining
// what wallets put into the pool meanwhile, in every challenge form the stake
// test chain offers. Then production is switched on through producer
// control, stopped as shutdown does, and started again from the settings
// file the way start-up reads it: the producer resumes with the keys read
// back as -posproducerkey.
#include <chain.h>
#include <common/args.h>
#include <common/settings.h>
#include <key_io.h>
#include <logging.h>
#include <node/pos_control.h>
#include <pos/block_challenge.h>
#include <pos_producer.h>
#include <txmempool.h>
#include <util/time.h>
#include <validation_finality.h>
#include <validation_chainstate.h>

#include <test/production/pos_node_fixture.h>
#include <test/util/process_state.h>
#include <test/util/wait_for_state.h>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

enum class Form { PUBLIC_BLS, MEMBER_BLS, MUSIG, MULTISIG, SINGLE };

const char* FormName(Form form)
{
    switch (form) {
    case Form::PUBLIC_BLS: return "public-committee BLS certificate";
    case Form::MEMBER_BLS: return "member-list BLS certificate";
    case Form::MUSIG: return "MuSig2 aggregate";
    case Form::MULTISIG: return "ECDSA countersignatures";
    case Form::SINGLE: return "single staker key";
    }
    return "?";
}

/** The challenge form a block's proof names. */
std::optional<Form> FormOf(const CBlock& block)
{
    const std::optional<PosChallenge> challenge = ParsePosChallenge(block.proof.challenge);
    if (!challenge) return std::nullopt;
    if (challenge->certificate_form) return g_pos_public_committee ? Form::PUBLIC_BLS : Form::MEMBER_BLS;
    if (!challenge->aggregate_key.empty()) return Form::MUSIG;
    if (!challenge->committee_keys.empty()) return Form::MULTISIG;
    return Form::SINGLE;
}

struct Produced {
    std::vector<CBlock> blocks;   //!< the active chain above the start height
    bool all_active_and_valid{true};
};

/** Blocks of the active chain above height `from`, read back from disk. */
Produced ActiveBlocksAbove(PosNode& node, int from)
{
    Produced out;
    ChainLock lock(g_chain_lock);
    const CChain& chain = node.Chainstate().m_chain;
    for (int h = from + 1; h <= chain.Height(); ++h) {
        const CBlockIndex* index = chain[h];
        if (index == nullptr || (index->nStatus & BLOCK_FAILED_MASK) != 0 || !chain.Contains(index)) {
            out.all_active_and_valid = false;
            continue;
        }
        CBlock block;
        if (!node.Chainman().m_blockman.ReadBlockFromDisk(block, *index)) {
            out.all_active_and_valid = false;
            continue;
        }
        out.blocks.push_back(std::move(block));
    }
    return out;
}

/** What keeps the active chain from holding `height` blocks, every tx of
 *  `txs` and an empty pool; empty once it holds. */
std::string MissingFromChain(PosNode& node, int height, const std::vector<CMutableTransaction>& txs = {})
{
    const int tip = node.Height();
    if (tip < height) return "the chain is at height " + std::to_string(tip) + " of " + std::to_string(height);
    if (txs.empty()) return {};
    std::set<uint256> mined;
    for (const CBlock& block : ActiveBlocksAbove(node, 0).blocks) {
        for (const auto& tx : block.vtx) mined.insert(tx->GetHash());
    }
    size_t unmined = 0;
    for (const CMutableTransaction& tx : txs) unmined += mined.count(CTransaction(tx).GetHash()) ? 0 : 1;
    if (unmined > 0) {
        return std::to_string(unmined) + " of " + std::to_string(txs.size()) + " spends not mined by height " + std::to_string(tip) +
               " (" + std::to_string(node.Pool().size()) + " in the pool)";
    }
    if (node.Pool().size() != 0) return std::to_string(node.Pool().size()) + " transactions left in the pool";
    return {};
}

/** Waits (bounded) until the active chain reaches height. */
::testing::AssertionResult WaitForHeight(PosNode& node, int height)
{
    return WaitForState([&] { return MissingFromChain(node, height); });
}

std::vector<CKey> StakerKeys(PosNode& node)
{
    std::vector<CKey> keys;
    for (const PosStaker& staker : node.Chain().Stakers()) keys.push_back(staker.key);
    return keys;
}

/** Block times stay an hour behind the wall clock the producer schedules
 *  by, so that every slot is open when the thread looks and ten blocks take
 *  no ten slot intervals of real time. */
struct MockTimeBehind : MockTimeGuard {
    MockTimeBehind() : MockTimeGuard(GetTimeSeconds() - 3600) {}
};

/** Spends the payout of the block at height 1 (a staker's key-hash output,
 *  made by the producer) into n witness coins of fixed keys, paying fee. */
std::pair<CMutableTransaction, std::vector<p2wpkh_spends::Funded>> SpendFirstPayout(PosNode& node, int n, CAmount fee)
{
    CBlock first;
    {
        ChainLock lock(g_chain_lock);
        const CBlockIndex* index = node.Chainstate().m_chain[1];
        if (index == nullptr || !node.Chainman().m_blockman.ReadBlockFromDisk(first, *index)) return {};
    }
    const SharedTransaction& coinbase = first.vtx.at(0);
    const PosStaker* owner = nullptr;
    uint32_t n_out = 0;
    for (uint32_t i = 0; i < coinbase->vout.size() && owner == nullptr; ++i) {
        for (const PosStaker& staker : node.Chain().Stakers()) {
            if (MakeP2PKHScript(staker.pubkey) == coinbase->vout[i].scriptPubKey && coinbase->vout[i].nValue.IsExplicit()) {
                owner = &staker;
                n_out = i;
            }
        }
    }
    if (owner == nullptr) {
        ADD_FAILURE() << "the first coinbase pays no staker: " << CTransaction(*coinbase).ToString();
        return {};
    }
    const CTxOut& payout = coinbase->vout[n_out];
    const CAmount each = (payout.nValue.GetAmount() - fee) / n;
    CMutableTransaction fund;
    fund.vin.emplace_back(COutPoint(coinbase->GetHash(), n_out), CScript(), 0xffffffff);
    for (int i = 0; i < n; ++i) {
        fund.vout.push_back(p2wpkh_spends::Output(node.Pegged(), each, p2wpkh_spends::P2WPKH(p2wpkh_spends::KeyOf(0x6100 + i).GetPubKey())));
    }
    fund.vout.emplace_back(CBlindableAsset(node.Pegged()), CBlindableValue(payout.nValue.GetAmount() - each * n), CScript());
    PrecomputedSighashData txdata;
    txdata.Init(fund, {payout}, node.Genesis());
    const uint256 hash = SignatureHash(payout.scriptPubKey, fund, 0, SIGHASH_ALL, payout.nValue, SigVersion::BASE,
                                       STANDARD_SCRIPT_VERIFY_FLAGS, &txdata);
    std::vector<unsigned char> sig;
    if (!owner->key.Sign(hash, sig)) return {};
    sig.push_back(SIGHASH_ALL);
    fund.vin[0].scriptSig = CScript() << sig << std::vector<unsigned char>(owner->pubkey.begin(), owner->pubkey.end());
    std::vector<p2wpkh_spends::Funded> coins;
    for (uint32_t i = 0; i < uint32_t(n); ++i) {
        coins.push_back(p2wpkh_spends::Funded{COutPoint(CTransaction(fund).GetHash(), i), fund.vout[i], p2wpkh_spends::KeyOf(0x6100 + i)});
    }
    return {fund, coins};
}

bool Accepted(const MempoolAcceptResult& result) { return result.m_result_type == MempoolAcceptResult::ResultType::ACCEPTED; }

struct ModeCase {
    std::string name;
    PosChainMode mode;
    int committee_size;
    Form form;
};

TEST(ProducerThreadEndToEnd, MakesTenConnectedBlocksInEveryChallengeForm)
{
    const std::vector<ModeCase> cases{
        {"VRF leaders, public committee", PosChainMode::VRF_PUBLIC_BLS, 7, Form::PUBLIC_BLS},
        {"VRF leaders and members, BLS certificate", PosChainMode::VRF_BLS, 7, Form::MEMBER_BLS},
        {"VRF committee, MuSig2 signature", PosChainMode::VRF_MUSIG, 7, Form::MUSIG},
        {"scheduled leaders, committee of four", PosChainMode::SCHEDULED, 4, Form::MULTISIG},
        {"scheduled leaders, no committee", PosChainMode::SCHEDULED, 1, Form::SINGLE},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        MockTimeBehind mock;
        PosNodeOptions options;
        options.chain.mode = c.mode;
        options.chain.committee_size = c.committee_size;
        options.chain.height = 0;
        options.blocks = 0;
        options.coins = 0;
        PosNode node(options);
        ASSERT_EQ(node.Height(), 0);

        auto producer = std::make_unique<PosProducer>(node.Chainman(), node.Pool(), Params(), nullptr, StakerKeys(node));
        producer->Start();

        // While the thread runs, a wallet spends the first payout into the
        // pool, then a chain of spends of what that made.
        std::vector<CMutableTransaction> submitted;
        const ::testing::AssertionResult started = WaitForHeight(node, 2);
        bool funded = started;
        if (funded) {
            auto [fund, coins] = SpendFirstPayout(node, 4, 10000);
            funded = !coins.empty();
            if (funded) {
                const MempoolAcceptResult result = node.Submit(fund);
                funded = Accepted(result);
                EXPECT_TRUE(funded) << result.m_state.ToString();
            }
            if (funded) {
                submitted.push_back(fund);
                auto [parent, change] = node.Step(coins[0], 2000);
                auto [child, unused] = node.Step(change, 3000);
                for (const CMutableTransaction& tx : {parent, child, node.Step(coins[1], 1500).first, node.Step(coins[2], 4000).first}) {
                    const MempoolAcceptResult result = node.Submit(tx);
                    EXPECT_TRUE(Accepted(result)) << result.m_state.ToString();
                    funded = funded && Accepted(result);
                    submitted.push_back(tx);
                }
            }
        }
        // Ten blocks past the funding spend's parent, and every spend mined
        // out of the pool: the producer reaches a height before a spend
        // submitted meanwhile is in one of its templates.
        const ::testing::AssertionResult reached =
            funded ? WaitForState([&] { return MissingFromChain(node, 12, submitted); }) : ::testing::AssertionFailure() << "not funded";
        producer->Stop();
        producer.reset();
        ASSERT_TRUE(started) << "the producer made no first payout";
        ASSERT_TRUE(funded) << "no spend of the producer's first payout entered the pool (height " << node.Height() << ")";
        ASSERT_TRUE(reached);

        const Produced produced = ActiveBlocksAbove(node, 0);
        EXPECT_TRUE(produced.all_active_and_valid);
        ASSERT_GE(produced.blocks.size(), 12u);
        std::set<uint256> mined;
        for (const CBlock& block : produced.blocks) {
            const std::optional<Form> form = FormOf(block);
            ASSERT_TRUE(form.has_value());
            EXPECT_EQ(FormName(*form), std::string(FormName(c.form))) << "block at height " << block.nHeight;
            for (const auto& tx : block.vtx) mined.insert(tx->GetHash());
        }
        for (const auto& tx : submitted) {
            EXPECT_TRUE(mined.count(CTransaction(tx).GetHash())) << "a spend was not mined";
            EXPECT_FALSE(node.InPool(tx));
        }
        EXPECT_EQ(node.Pool().size(), 0u);
        // Finality is process-wide: the next node's chain starts over.
        ResetPosFinalityState();
    }
}

TEST(ProducerThreadEndToEnd, RestartResumesWithTheKeysReadBackFromTheSettingsFile)
{
    ResetPosFinalityState();
    MockTimeBehind mock;
    PosNodeOptions options;
    options.chain.height = 0;
    options.blocks = 0;
    options.coins = 0;
    PosNode node(options);
    const std::vector<CKey> keys = StakerKeys(node);
    std::set<CPubKey> staker_pubkeys;
    for (const CKey& key : keys) staker_pubkeys.insert(key.GetPubKey());

    // Production switched on at run time, then shut down as the node does.
    node::PosProducerServices first;
    first.chainman = &node.Chainman();
    first.mempool = &node.Pool();
    node::PosControlResult result;
    std::string error;
    ASSERT_TRUE(node::EnablePosProducer(first, keys, result, error)) << error;
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.persisted);
    ASSERT_TRUE(WaitForHeight(node, 3));
    node::StopPosProducer(first);
    EXPECT_EQ(first.pos_producer, nullptr);
    EXPECT_EQ(GetPosProducer(), nullptr);
    const int stopped_at = node.Height();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(node.Height(), stopped_at) << "a stopped producer made a block";

    // Start-up of the next run: a fresh argument manager over the same data
    // directory reads the settings file back.
    ArgsManager args;
    args.ForceSetArg("-datadir", g_args.GetPathArg("-datadir").string());
    args.ForceSetArg("-chain", g_args.GetChainName());
    std::vector<std::string> errors;
    ASSERT_TRUE(args.ReadSettingsFile(&errors));
    EXPECT_TRUE(args.GetBoolArg("-posproducer", false));
    const std::vector<std::string> wifs = args.GetArgs("-posproducerkey");
    std::set<CPubKey> read_back;
    for (const std::string& wif : wifs) {
        const CKey key = DecodeSecret(wif);
        ASSERT_TRUE(key.IsValid());
        read_back.insert(key.GetPubKey());
    }
    EXPECT_EQ(read_back, staker_pubkeys);

    node::PosProducerServices second;
    second.chainman = &node.Chainman();
    second.mempool = &node.Pool();
    second.args = &args;
    ASSERT_TRUE(node::StartPosProducerFromArgs(second, error)) << error;
    ASSERT_NE(second.pos_producer, nullptr);
    std::set<CPubKey> held;
    for (const CKey& key : second.pos_producer->GetKeys()) held.insert(key.GetPubKey());
    EXPECT_EQ(held, staker_pubkeys);
    const ::testing::AssertionResult resumed = WaitForHeight(node, stopped_at + 5);
    node::StopPosProducer(second);
    EXPECT_TRUE(resumed) << "the restarted producer";
    const Produced produced = ActiveBlocksAbove(node, 0);
    EXPECT_TRUE(produced.all_active_and_valid);

    // The process-wide argument manager forgets this run's producer.
    g_args.LockSettings([](util::Settings& settings) {
        settings.forced_values.erase("posproducer");
        settings.rw_settings.erase("posproducer");
        settings.rw_settings.erase("posproducerkey");
    });
}

} // namespace
