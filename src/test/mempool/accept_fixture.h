// A pool over a real chain state for the acceptance tests: the chain-state
// fixture's regtest data directory with a few connected blocks, a pool that
// checks itself on every call (-checkmempool=1), coins of real keys funded
// into the coins cache, and signed key-hash witness spends of them. Every
// submission runs the pool's consistency check afterwards.
#ifndef KORVANE_TEST_MEMPOOL_ACCEPT_FIXTURE_H
#define KORVANE_TEST_MEMPOOL_ACCEPT_FIXTURE_H

#include <assets/exchange_rates.h>
#include <chainparams_globals.h>
#include <policy/policy.h>
#include <pos/policy_asset.h>
#include <test/validation/chainstate_fixture.h>
#include <test/validation/p2wpkh_spends.h>
#include <txmempool.h>
#include <util/time.h>
#include <validation_mempool_accept.h>
#include <validation_scripts.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class AcceptFixture : public ChainstateFixture
{
public:
    std::unique_ptr<CTxMemPool> m_pool;
    unsigned char m_fund_tag{1};
    uint32_t m_next_key{1};
    bool m_saved_any_asset_fees{g_con_any_asset_fees};
    CAsset m_saved_policy_asset{g_policy_asset};

    void SetUp() override
    {
        g_args.ForceSetArg("-checkmempool", "1");
        ChainstateFixture::SetUp();
        if (m_confidential) g_policy_asset = Params().GetConsensus().pegged_asset;
        ExchangeRateMap::GetInstance().ResetToPolicyAsset();
        m_pool = std::make_unique<CTxMemPool>(nullptr, int32_t(g_args.GetIntArg("-checkmempool", 0)));
        m_chainstate->m_mempool = m_pool.get();
        for (int i = 0; i < 3; ++i) ConnectNext(0);
    }

    void TearDown() override
    {
        if (m_chainstate) m_chainstate->m_mempool = nullptr;
        m_pool.reset();
        g_con_any_asset_fees = m_saved_any_asset_fees;
        g_policy_asset = m_saved_policy_asset;
        ExchangeRateMap::GetInstance().ResetToPolicyAsset();
        ChainstateFixture::TearDown();
    }

    CChainState& Chainstate() { return *m_chainstate; }
    const uint256& Genesis() const { return Params().GetConsensus().hashGenesisBlock; }
    CAsset Pegged() const { return Params().GetConsensus().pegged_asset; }

    /** n fresh coins of value each, paying new keys. */
    std::vector<p2wpkh_spends::Funded> Fund(size_t n, CAmount value = 100'000, std::optional<CAsset> asset = std::nullopt)
    {
        std::vector<uint32_t> keys;
        for (size_t i = 0; i < n; ++i) keys.push_back(m_next_key++);
        ChainLock lock(g_chain_lock);
        return p2wpkh_spends::Fund(m_chainstate->CoinsTip(), asset.value_or(Pegged()), keys, m_fund_tag++, value);
    }

    /** An output paying a new key (remembered in m_last_key). */
    CTxOut Pay(CAmount value, std::optional<CAsset> asset = std::nullopt)
    {
        m_last_key = m_next_key++;
        return p2wpkh_spends::Output(asset.value_or(Pegged()), value, p2wpkh_spends::P2WPKH(p2wpkh_spends::KeyOf(m_last_key).GetPubKey()));
    }
    uint32_t m_last_key{0};

    /** A replaceable spend of one coin into one output, paying fee; the
     *  result's output as the next coin. */
    std::pair<CMutableTransaction, p2wpkh_spends::Funded> Step(const p2wpkh_spends::Funded& in, CAmount fee)
    {
        CMutableTransaction mtx = Spend({in}, {Pay(in.out.nValue.GetAmount() - fee)});
        return {mtx, OutputOf(mtx, 0, m_last_key)};
    }

    static CTxOut Raw(CAmount value, CScript script, const CAsset& asset)
    {
        return p2wpkh_spends::Output(asset, value, std::move(script));
    }

    /** Spends the inputs into the outputs, every input signed; sequence
     *  0xfffffffd signals replaceability. */
    CMutableTransaction Spend(const std::vector<p2wpkh_spends::Funded>& inputs, const std::vector<CTxOut>& outputs,
                              uint32_t sequence = 0xfffffffd) const
    {
        CMutableTransaction mtx;
        for (const auto& in : inputs) mtx.vin.emplace_back(in.outpoint, CScript(), sequence);
        mtx.vout = outputs;
        for (size_t i = 0; i < inputs.size(); ++i) {
            p2wpkh_spends::SignInput(mtx, i, inputs, Genesis(), STANDARD_SCRIPT_VERIFY_FLAGS);
        }
        return mtx;
    }

    /** Output n of tx, spendable by the key it pays (one made by Pay). */
    static p2wpkh_spends::Funded OutputOf(const CMutableTransaction& mtx, uint32_t n, uint32_t key_index)
    {
        return p2wpkh_spends::Funded{COutPoint(CTransaction(mtx).GetHash(), n), mtx.vout[n], p2wpkh_spends::KeyOf(key_index)};
    }

    static int64_t VSize(const CMutableTransaction& mtx) { return GetVirtualTransactionSize(CTransaction(mtx), 0, 0); }

    MempoolAcceptResult Submit(const CMutableTransaction& mtx, bool test_accept = false, bool bypass_limits = false)
    {
        ChainLock lock(g_chain_lock);
        MempoolAcceptResult result =
            AcceptToMemoryPool(*m_chainstate, MakeTransactionRef(CTransaction(mtx)), GetTimeSecondsMockable(), bypass_limits, test_accept);
        Check();
        return result;
    }

    void Check()
    {
        ChainLock lock(g_chain_lock);
        EXPECT_NO_THROW(m_pool->check(m_chainstate->m_chain.Tip(), m_chainstate->CoinsTip(), m_chainstate->m_chain.Height() + 1));
    }

    bool InPool(const CMutableTransaction& mtx) const { return m_pool->exists(GenTxid::Txid(CTransaction(mtx).GetHash())); }
};

/** make(n) for the n at which measure(make(n)) equals target: each step of
 *  n moves the measure by one (a signature's length may change with it). */
template <typename Make, typename Measure>
CMutableTransaction Tune(const Make& make, const Measure& measure, int64_t target, int64_t n = 10)
{
    CMutableTransaction mtx = make(n);
    for (int round = 0; round < 16 && measure(mtx) != target; ++round) {
        n += target - measure(mtx);
        mtx = make(n);
    }
    EXPECT_EQ(measure(mtx), target);
    return mtx;
}

/** An OP_RETURN script of exactly len bytes (len >= 2). */
inline CScript DataScript(size_t len)
{
    CScript script;
    script.push_back(OP_RETURN);
    while (script.size() < len) script.push_back(0x51);
    return script;
}

/** Expects a refusal with this reason (and debug text, when given). */
inline void ExpectRejected(const MempoolAcceptResult& result, const std::string& reason, const std::string& debug = {})
{
    EXPECT_EQ(result.m_result_type, MempoolAcceptResult::ResultType::REJECTED);
    EXPECT_EQ(result.m_state.GetRejectReason(), reason);
    if (!debug.empty()) {
        EXPECT_EQ(result.m_state.GetDebugMessage(), debug);
    }
}

inline void ExpectAccepted(const MempoolAcceptResult& result)
{
    EXPECT_EQ(result.m_result_type, MempoolAcceptResult::ResultType::ACCEPTED) << result.m_state.ToString();
}

#endif // KORVANE_TEST_MEMPOOL_ACCEPT_FIXTURE_H
