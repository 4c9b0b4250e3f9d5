// A wallet handle for the history tests: a real wallet's handle for every
// call, except the transaction list, the statuses and details, and the
// transaction-changed and progress notifications, which it serves from
// summaries the test hands it and raises when the test says (from any
// thread). It feeds what no real wallet makes on demand: hundreds of
// transactions at once, statuses of every kind, outputs it cannot unblind,
// a record whose transaction is gone, a hand-made payment request.
#ifndef KORVANE_TEST_QT_TRANSACTION_FAKE_WALLET_H
#define KORVANE_TEST_QT_TRANSACTION_FAKE_WALLET_H

#include <interfaces/handler.h>
#include <interfaces/wallet.h>
#include <primitives/transaction.h>
#include <script/standard.h>
#include <test/qt/fake_wallet.h>
#include <uint256.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace interfaces {
namespace fake {

/** A summary with one input and outputs; nonce makes the id distinct. */
struct SummaryBuilder {
    CMutableTransaction mtx;
    WalletTxSummary wtx;

    explicit SummaryBuilder(uint32_t nonce) { mtx.nLockTime = nonce; }
    SummaryBuilder& In(unsigned int mine)
    {
        mtx.vin.emplace_back(uint256S("1111111111111111111111111111111111111111111111111111111111111111"), uint32_t(mtx.vin.size()));
        wtx.txin_is_mine.push_back(wallet::OwnershipClass(mine));
        wtx.txin_issuance_assets.emplace_back();
        wtx.txin_issuance_amounts.push_back(0);
        wtx.txin_tokens.emplace_back();
        wtx.txin_token_amounts.push_back(0);
        return *this;
    }
    SummaryBuilder& Out(CAmount amount, const CAsset& asset, unsigned int mine, const CTxDestination& dest, bool change = false)
    {
        mtx.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(amount < 0 ? 0 : amount), GetScriptForDestination(dest));
        wtx.txout_is_mine.push_back(wallet::OwnershipClass(mine));
        wtx.txout_is_change.push_back(change);
        wtx.txout_address.push_back(dest);
        wtx.txout_address_is_mine.push_back(wallet::OwnershipClass(mine));
        wtx.txout_amounts.push_back(amount);
        wtx.txout_assets.push_back(asset);
        return *this;
    }
    WalletTxSummary Done()
    {
        wtx.tx = MakeTransactionRef(CTransaction(mtx));
        return wtx;
    }
};

class HistoryWallet : public ForwardingWallet
{
public:
    using ForwardingWallet::ForwardingWallet;

    /** Runs at the start of every getWalletTxs (the model's load). */
    std::function<void()> during_load;
    /** When set, the wallet's answers on replacing a transaction. */
    std::optional<bool> can_bump;
    std::optional<bool> can_replace;
    std::optional<bilingual_str> bump_refusal;

    bool transactionCanBeBumped(const uint256& txid) override { return can_bump ? *can_bump : m_inner->transactionCanBeBumped(txid); }
    bool transactionCanBeReplaced(const uint256& txid) override
    {
        return can_replace ? *can_replace : m_inner->transactionCanBeReplaced(txid);
    }
    bilingual_str getBumpFeeRefusal(const uint256& txid) override { return bump_refusal ? *bump_refusal : m_inner->getBumpFeeRefusal(txid); }

    void Add(const WalletTxSummary& wtx, const WalletTxStatus& status = {})
    {
        std::lock_guard lock(m_mutex);
        m_txs[wtx.tx->GetHash()] = wtx;
        m_statuses[wtx.tx->GetHash()] = status;
    }
    void SetStatus(const uint256& txid, const WalletTxStatus& status)
    {
        std::lock_guard lock(m_mutex);
        m_statuses[txid] = status;
    }
    void Forget(const uint256& txid)
    {
        std::lock_guard lock(m_mutex);
        m_txs.erase(txid);
    }
    void SetOrderForm(const uint256& txid, WalletOrderForm form)
    {
        std::lock_guard lock(m_mutex);
        m_forms[txid] = std::move(form);
    }
    /** Raises the transaction-changed notification on the calling thread. */
    void Notify(const uint256& txid, int status)
    {
        for (const auto& fn : Callbacks(m_changed)) fn(txid, wallet::ChangeType(status));
    }
    void Progress(int progress)
    {
        for (const auto& fn : Callbacks(m_progress)) fn("Rescanning…", progress);
    }

    std::vector<WalletTxSummary> getWalletTxs() override
    {
        if (during_load) during_load();
        std::lock_guard lock(m_mutex);
        std::vector<WalletTxSummary> list;
        for (const auto& entry : m_txs) list.push_back(entry.second);
        return list;
    }
    WalletTxSummary getWalletTx(const uint256& txid) override
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_txs.find(txid);
        return it == m_txs.end() ? WalletTxSummary() : it->second;
    }
    SharedTransaction getTx(const uint256& txid) override { return getWalletTx(txid).tx; }
    bool tryGetTxStatus(const uint256& txid, WalletTxStatus& tx_status, int& num_blocks, int64_t& block_time) override
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_statuses.find(txid);
        if (it == m_statuses.end()) return false;
        tx_status = it->second;
        num_blocks = 200;
        block_time = 0;
        return true;
    }
    WalletTxSummary getWalletTxDetails(const uint256& txid, WalletTxStatus& tx_status, WalletOrderForm& order_form, bool& in_mempool,
                                       int& num_blocks) override
    {
        std::lock_guard lock(m_mutex);
        in_mempool = false;
        num_blocks = 200;
        const auto status = m_statuses.find(txid);
        if (status != m_statuses.end()) tx_status = status->second;
        const auto form = m_forms.find(txid);
        if (form != m_forms.end()) order_form = form->second;
        const auto it = m_txs.find(txid);
        return it == m_txs.end() ? WalletTxSummary() : it->second;
    }
    std::unique_ptr<Handler> handleTransactionChanged(TransactionChangedFn fn) override { return Register(m_changed, std::move(fn)); }
    std::unique_ptr<Handler> handleShowProgress(ShowProgressFn fn) override { return Register(m_progress, std::move(fn)); }

private:
    /** The registrations outlive the wallet: the wallet model releases its
     *  handle before its child models drop their handlers. */
    template <typename Fn>
    struct Registry {
        std::mutex mutex;
        std::map<int, Fn> fns;
        int next_id{0};
    };
    template <typename Fn>
    static std::unique_ptr<Handler> Register(const std::shared_ptr<Registry<Fn>>& registry, Fn fn)
    {
        std::lock_guard lock(registry->mutex);
        const int id = ++registry->next_id;
        registry->fns[id] = std::move(fn);
        return MakeCleanupHandler([registry, id] {
            std::lock_guard lock(registry->mutex);
            registry->fns.erase(id);
        });
    }
    template <typename Fn>
    static std::vector<Fn> Callbacks(const std::shared_ptr<Registry<Fn>>& registry)
    {
        std::lock_guard lock(registry->mutex);
        std::vector<Fn> fns;
        for (const auto& entry : registry->fns) fns.push_back(entry.second);
        return fns;
    }

    std::mutex m_mutex;
    std::map<uint256, WalletTxSummary> m_txs;
    std::map<uint256, WalletTxStatus> m_statuses;
    std::map<uint256, WalletOrderForm> m_forms;
    std::shared_ptr<Registry<TransactionChangedFn>> m_changed = std::make_shared<Registry<TransactionChangedFn>>();
    std::shared_ptr<Registry<ShowProgressFn>> m_progress = std::make_shared<Registry<ShowProgressFn>>();
};

} // namespace fake
} // namespace interfaces

#endif // KORVANE_TEST_QT_TRANSACTION_FAKE_WALLET_H
