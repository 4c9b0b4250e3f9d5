// Ownership of scripts, destinations, outputs and transactions, the
// wallet-spend test and the locked-coin set with its "lockedutxo" records.
#include <wallet/wallet.h>

#include <algorithm>

namespace wallet {

OwnershipClass CWallet::IsMine(const CScript& script) const
{
    // A descriptor manager answers spendable for every script of its map,
    // so with descriptor managers alone one lookup in the wallet-wide index
    // gives the answer of asking each.
    if (ScriptIndexCoversManagers()) return m_script_owners.Contains(script) ? ISMINE_SPENDABLE : ISMINE_NO;
    // The strongest answer of any manager wins (spendable over watch-only).
    OwnershipClass result = ISMINE_NO;
    for (const auto& [id, spk_man] : m_managers_by_id) {
        result = std::max(result, spk_man->IsMine(script));
    }
    return result;
}

OwnershipClass CWallet::IsMine(const CTxDestination& dest) const
{
    // The output script carries no blinding key: a confidential address and
    // its plain form are owned alike.
    return IsMine(GetScriptForDestination(dest));
}

OwnershipClass CWallet::IsMine(const CTxOut& txout) const { return IsMine(txout.scriptPubKey); }

bool CWallet::IsMine(const CTransaction& tx) const
{
    return std::any_of(tx.vout.begin(), tx.vout.end(), [&](const CTxOut& txout) { return IsMine(txout) != ISMINE_NO; });
}

bool CWallet::HasWalletSpend(const uint256& txid) const
{
    const auto it = m_tx_spends.lower_bound(COutPoint(txid, 0));
    return it != m_tx_spends.end() && it->first.hash == txid;
}

bool CWallet::LockCoin(const COutPoint& output, WalletBatch* batch)
{
    m_locked_coins.insert(output);
    if (batch) return batch->WriteLockedUTXO(output);
    return true;
}

bool CWallet::IsLockedCoin(const uint256& hash, uint32_t n) const { return m_locked_coins.count(COutPoint(hash, n)) > 0; }

bool CWallet::UnlockAllCoins()
{
    WalletBatch batch(GetDatabase());
    bool success = true;
    for (const COutPoint& output : m_locked_coins) {
        // Every record is attempted; one left behind locks its coin again
        // at the next load.
        if (!batch.EraseLockedUTXO(output)) success = false;
    }
    m_locked_coins.clear();
    return success;
}

} // namespace wallet
