// Acceptance on a proof-of-stake chain: the pool refuses what the next
// block could not hold because of the unbonding rules (a stake spent
// without being bonded again, an unbonding coin spent before its depth)
// or the stake record rules (a self-delegation, a payout policy announced
// without notice), each with its reason and kind, and accepts a plain
// signed spend. A real chain state over LevelDB on the proof-of-stake test
// chain, a pool checking itself after every submission.
#include <assets/exchange_rates.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <common/args.h>
#include <pos/payout.h>
#include <pos/policy_asset.h>
#include <pos/stake_records.h>
#include <pos/staking_script.h>
#include <scheduler.h>
#include <txmempool.h>
#include <util/time.h>
#include <validation_chainstate.h>
#include <validation_mempool_accept.h>
#include <validation_scripts.h>
#include <validationinterface.h>

#include <test/validation/pos_chainstate_fixture.h>
#include <test/validation/p2wpkh_spends.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using p2wpkh_spends::Funded;

// Builds one transaction per table row, submits it to AcceptToMemoryPool on a proof-of-stake chain
// state, and compares the verdict, reason, kind and debug text with the row. The fixture writes
// coins straight into the tip's coins view, so no block has to be mined. Row builders get the
// running fixture, make a coin and return the spend to submit. SetUp lends the pool to the chain
// state and replaces the global policy asset; TearDown undoes both.
class PosAcceptTest : public PosChainstateFixture
{
protected:
    // The chain state holds only a raw pointer to this pool, so TearDown clears that pointer
    // before freeing it.
    std::unique_ptr<CTxMemPool> m_pool;
    CAsset m_saved_policy_asset{g_policy_asset};
    unsigned char m_tag{1};
    // Coin keys count up from 1 while the rows take their other keys from 900 up, which keeps the
    // two ranges apart.
    uint32_t m_next_key{1};

    void SetUp() override
    {
        g_args.ForceSetArg("-checkmempool", "1");
        // Staking and record outputs are not relayed by default; the rules
        // under test come after standardness.
        g_args.ForceSetArg("-acceptnonstdtxn", "1");
        PosChainstateFixture::SetUp();
        g_policy_asset = Params().GetConsensus().pegged_asset;
        ExchangeRateMap::GetInstance().ResetToPolicyAsset();
        m_pool = std::make_unique<CTxMemPool>(nullptr, 1);
        ChainLock lock(g_chain_lock);
        m_chainstate->m_mempool = m_pool.get();
    }

    void TearDown() override
    {
        {
            ChainLock lock(g_chain_lock);
            if (m_chainstate) m_chainstate->m_mempool = nullptr;
        }
        PosChainstateFixture::TearDown();
        m_pool.reset();
        g_policy_asset = m_saved_policy_asset;
        ExchangeRateMap::GetInstance().ResetToPolicyAsset();
    }

public:
    CAsset Policy() const { return g_policy_asset; }
    CPubKey Key(uint32_t i) const { return p2wpkh_spends::KeyOf(i).GetPubKey(); }
    CTxOut Out(CAmount value, CScript script) const { return p2wpkh_spends::Output(Policy(), value, std::move(script)); }
    // An empty script marks the explicit fee output; with it, a row's outputs add up to its input,
    // as in 95'000 + 5'000 = 100'000.
    static CTxOut Fee(CAmount value) { return p2wpkh_spends::Output(g_policy_asset, value, CScript()); }

    /** A coin of value locked by script, made at height 1 (the next block). */
    Funded NewCoin(CAmount value, const CScript& script)
    {
        ChainLock lock(g_chain_lock);
        Funded f = p2wpkh_spends::Fund(m_chainstate->CoinsTip(), Policy(), {m_next_key++}, m_tag++, value)[0];
        // An empty script keeps the key-hash coin that Fund made, which Spend can sign. Otherwise
        // the same outpoint is written again with the given script, and the returned key no longer
        // has to match it.
        if (!script.empty()) {
            f.out.scriptPubKey = script;
            // Height 1 and not a coinbase; the last argument allows overwriting the coin Fund has
            // just stored at this outpoint.
            m_chainstate->CoinsTip().InsertCoin(f.outpoint, Coin(f.out, 1, false), true);
        }
        return f;
    }

    /** A spend of the coins into outputs; key-hash witness inputs signed. */
    CMutableTransaction Spend(const std::vector<Funded>& in, const std::vector<CTxOut>& out) const
    {
        CMutableTransaction mtx;
        for (const Funded& f : in) mtx.vin.emplace_back(f.outpoint, CScript(), CTxIn::SEQUENCE_FINAL);
        mtx.vout = out;
        for (size_t i = 0; i < in.size(); ++i) {
            // Inputs with any other script stay unsigned. The rows that spend such coins get their
            // own reason only because that rule is checked before the missing signature.
            if (in[i].out.scriptPubKey == p2wpkh_spends::P2WPKH(in[i].key.GetPubKey())) {
                p2wpkh_spends::SignInput(mtx, i, in, Params().GetConsensus().hashGenesisBlock, STANDARD_SCRIPT_VERIFY_FLAGS);
            }
        }
        return mtx;
    }

    MempoolAcceptResult Submit(const CMutableTransaction& mtx)
    {
        ChainLock lock(g_chain_lock);
        MempoolAcceptResult result =
            AcceptToMemoryPool(*m_chainstate, MakeTransactionRef(CTransaction(mtx)), GetTimeSecondsMockable(), false, false);
        // Runs after refusals too, so a rejected transaction that left something behind in the
        // pool would show here. The height passed is that of the next block.
        EXPECT_NO_THROW(m_pool->check(m_chainstate->m_chain.Tip(), m_chainstate->CoinsTip(), m_chainstate->m_chain.Height() + 1));
        return result;
    }
};

struct PosRow {
    const char* name;
    // A plain function pointer, so row lambdas cannot capture; what they need comes through the
    // fixture argument.
    CMutableTransaction (*make)(PosAcceptTest&);
    std::string reason; //!< empty: accepted
    TxValidationResult kind;
    std::string debug;
};

class PosRefusalTest : public PosAcceptTest, public ::testing::WithParamInterface<PosRow>
{
};

TEST_P(PosRefusalTest, NextBlockRulesDecide)
{
    const PosRow& row = GetParam();
    const CMutableTransaction mtx = row.make(*this);
    const MempoolAcceptResult result = Submit(mtx);
    if (row.reason.empty()) {
        EXPECT_EQ(result.m_result_type, MempoolAcceptResult::ResultType::ACCEPTED) << result.m_state.ToString();
        EXPECT_TRUE(m_pool->exists(GenTxid::Txid(CTransaction(mtx).GetHash())));
        return;
    }
    EXPECT_EQ(result.m_result_type, MempoolAcceptResult::ResultType::REJECTED);
    EXPECT_EQ(result.m_state.GetRejectReason(), row.reason);
    EXPECT_EQ(result.m_state.GetResult(), row.kind);
    EXPECT_EQ(result.m_state.GetDebugMessage(), row.debug);
    EXPECT_EQ(m_pool->size(), 0u);
}

const PosRow POS_ROWS[] = {
    {"plainSpend",
     [](PosAcceptTest& t) {
         const Funded coin = t.NewCoin(100'000, {});
         return t.Spend({coin}, {t.Out(95'000, p2wpkh_spends::P2WPKH(t.Key(900))), PosAcceptTest::Fee(5'000)});
     },
     "", TxValidationResult::TX_RESULT_UNSET, ""},
    {"stakeSpentWithoutRebonding",
     [](PosAcceptTest& t) {
         // The whole stake goes to an ordinary key-hash output and the fee, with nothing bonded
         // again.
         const Funded stake = t.NewCoin(100'000, MakeStakingScript(t.Key(901), 1000));
         return t.Spend({stake}, {t.Out(95'000, p2wpkh_spends::P2WPKH(t.Key(902))), PosAcceptTest::Fee(5'000)});
     },
     "bad-unbond-required", TxValidationResult::TX_CONSENSUS, ""},
    {"unbondingCoinBeforeItsDepth",
     [](PosAcceptTest& t) {
         // The coin carries height 1 and the spend is judged for block 1, so it has no depth at
         // all. The kind differs from the row above because waiting would cure this one.
         const Funded unbonding = t.NewCoin(100'000, MakeUnbondingScript(t.Key(903)));
         return t.Spend({unbonding}, {t.Out(95'000, p2wpkh_spends::P2WPKH(t.Key(904))), PosAcceptTest::Fee(5'000)});
     },
     "bad-unbond-premature", TxValidationResult::TX_PREMATURE_SPEND, ""},
    {"selfDelegation",
     [](PosAcceptTest& t) {
         const Funded coin = t.NewCoin(100'000, {});
         // The coin's own key fills both roles. The controller therefore signs the spend, and the
         // delegation to itself is all that is left to refuse.
         const CPubKey controller = coin.key.GetPubKey();
         return t.Spend({coin}, {t.Out(1, MakeDelegationScript(controller, controller)), t.Out(94'999, p2wpkh_spends::P2WPKH(t.Key(905))),
                                 PosAcceptTest::Fee(5'000)});
     },
     "bad-delegation-self", TxValidationResult::TX_NOT_STANDARD, ""},
    {"payoutWithoutNotice",
     [](PosAcceptTest& t) {
         // The signer's own coin: only the notice is wrong.
         const CPubKey signer = t.Key(907);
         // Pays the coin to signer's key, not to the key NewCoin drew, so Spend leaves this input
         // unsigned and the notice rule has to answer first.
         const Funded coin = t.NewCoin(100'000, MakeP2PKHScript(signer));
         const PayoutPolicy policy{2, 2, CScript(), 100};
         return t.Spend({coin}, {t.Out(1, MakePayoutScript(signer, policy)), t.Out(94'999, p2wpkh_spends::P2WPKH(t.Key(906))),
                                 PosAcceptTest::Fee(5'000)});
     },
     "bad-payout-notice", TxValidationResult::TX_NOT_STANDARD, ""},
};

// Row names become test name suffixes, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Rows, PosRefusalTest, ::testing::ValuesIn(POS_ROWS),
                         [](const ::testing::TestParamInfo<PosRow>& info) { return std::string(info.param.name); });

} // namespace
