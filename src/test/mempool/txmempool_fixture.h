// A pool over a real chain state: the chain-state fixture's regtest chain in
// a temporary data directory, a few mined blocks, and anyone-can-spend coins
// funded into the tip's coins cache. Transactions spend those coins or pool
// outputs; entries are built as acceptance builds them (fee paid in the
// pegged asset, valued one to one). The pool runs with check frequency 1 and
// every test calls Check() after each operation. Removals reach a recording
// listener through the validation signal queue.
#ifndef KORVANE_TEST_MEMPOOL_TXMEMPOOL_FIXTURE_H
#define KORVANE_TEST_MEMPOOL_TXMEMPOOL_FIXTURE_H

#include <txmempool.h>

#include <test/validation/chainstate_fixture.h>
#include <util/check.h>
#include <util/time.h>

#include <cstring>

#include <mutex>
#include <vector>

/** Records every removal announced on the validation signal queue. */
class RecordingListener : public CValidationInterface
{
public:
    struct Removal {
        uint256 txid;
        MemPoolRemovalReason reason;
        uint64_t sequence;
    };
    void TransactionRemovedFromMempool(const SharedTransaction& tx, MemPoolRemovalReason reason,
                                       uint64_t mempool_sequence) override
    {
        std::lock_guard lock(m_mutex);
        m_removals.push_back({tx->GetHash(), reason, mempool_sequence});
    }
    std::vector<Removal> Take()
    {
        SyncWithValidationInterfaceQueue();
        std::lock_guard lock(m_mutex);
        return std::exchange(m_removals, {});
    }

private:
    std::mutex m_mutex;
    std::vector<Removal> m_removals;
};

class MempoolFixture : public ChainstateFixture
{
protected:
    std::unique_ptr<CTxMemPool> m_pool;
    RecordingListener m_listener;
    /** Funded anyone-can-spend coins not yet used by a test transaction. */
    std::vector<COutPoint> m_coins;
    /** Value of every output a test transaction or funding made. */
    std::map<COutPoint, CAmount> m_values;
    int64_t m_now{1'700'000'000};

    void SetUp() override
    {
        ChainstateFixture::SetUp();
        SetMockTime(m_now);
        for (int i = 0; i < 3; ++i) ConnectNext(0);
        m_pool = std::make_unique<CTxMemPool>(nullptr, 1);
        m_pool->SetRemovalNotifier([](const SharedTransaction& tx, MemPoolRemovalReason reason, uint64_t seq) {
            MainSignalsInstance().TransactionRemovedFromMempool(tx, reason, seq);
        });
        RegisterValidationInterface(&m_listener);
        Fund(200);
    }

    void TearDown() override
    {
        RemoveValidationListener(&m_listener);
        m_pool.reset();
        SetMockTime(0);
        ChainstateFixture::TearDown();
    }

    void Fund(int count, CAmount value = 10 * COIN)
    {
        ChainLock lock(g_chain_lock);
        CCoinsViewCache& coins = m_chainstate->CoinsTip();
        for (int i = 0; i < count; ++i) {
            uint256 txid;
            const uint32_t k = uint32_t(m_values.size());
            std::memcpy(txid.data(), &k, 4);
            txid.data()[31] = 0xfa;
            const COutPoint op(txid, 0);
            coins.InsertCoin(op, Coin(Output(value), 1, false), false);
            m_coins.push_back(op);
            m_values[op] = value;
        }
    }

    COutPoint TakeCoin()
    {
        if (m_coins.empty()) Fund(50);
        COutPoint op = m_coins.back();
        m_coins.pop_back();
        return op;
    }

    /** Spends inputs into outputs of the given values; the fee is what is left. */
    SharedTransaction Spend(const std::vector<COutPoint>& inputs, const std::vector<CAmount>& outputs, uint32_t tag = 0)
    {
        CMutableTransaction mtx;
        for (const COutPoint& in : inputs) mtx.vin.emplace_back(in);
        for (CAmount v : outputs) mtx.vout.push_back(Output(v));
        mtx.nLockTime = tag;
        SharedTransaction tx = MakeTransactionRef(std::move(mtx));
        for (uint32_t n = 0; n < tx->vout.size(); ++n) m_values[COutPoint(tx->GetHash(), n)] = outputs[n];
        return tx;
    }

    CAmount FeeOf(const CTransaction& tx) const
    {
        CAmount in = 0, out = 0;
        for (const CTxIn& txin : tx.vin) in += m_values.at(txin.prevout);
        for (uint32_t n = 0; n < tx.vout.size(); ++n) out += m_values.at(COutPoint(tx.GetHash(), n));
        return in - out;
    }

    CTxMemPoolEntry Entry(const SharedTransaction& tx, std::optional<int64_t> time = std::nullopt,
                          EntryLockPoints lp = {})
    {
        const CAmount fee = FeeOf(*tx);
        return CTxMemPoolEntry(tx, fee, Params().GetConsensus().pegged_asset, fee, time.value_or(m_now),
                               uint32_t(m_chainstate->m_chain.Height()), false, 0, lp);
    }

    void Add(const SharedTransaction& tx, std::optional<int64_t> time = std::nullopt)
    {
        std::lock_guard lock(m_pool->m_pool_lock);
        m_pool->InsertEntry(Entry(tx, time));
    }

    /** The pool's consistency check against the tip's coins. */
    void Check()
    {
        ChainLock lock(g_chain_lock);
        const CBlockIndex* tip = m_chainstate->m_chain.Tip();
        m_pool->check(tip, m_chainstate->CoinsTip(), tip->nHeight + 1);
    }

    /** A chain of n transactions, each spending the previous one's first
     *  output, each paying fee. */
    std::vector<SharedTransaction> Chain(int n, CAmount fee = 1000)
    {
        std::vector<SharedTransaction> out;
        COutPoint prev = TakeCoin();
        CAmount value = m_values.at(prev);
        for (int i = 0; i < n; ++i) {
            value -= fee;
            out.push_back(Spend({prev}, {value}));
            prev = COutPoint(out.back()->GetHash(), 0);
        }
        return out;
    }
};

#endif // KORVANE_TEST_MEMPOOL_TXMEMPOOL_FIXTURE_H
