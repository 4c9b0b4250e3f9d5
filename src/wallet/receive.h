// What a wallet owns, receives, spends and holds, computed from its own
// transactions: per-asset amount maps of credit, debit, change and available
// credit per ownership filter (cached in each wallet transaction until it is
// marked dirty), the trusted test of unconfirmed transactions, the balance
// summary, balances per address, address groupings and the per-output
// amounts of one transaction for listings.
//
// Values and assets of outputs are the ones the wallet has opened: an output
// it cannot open counts 0 (credit) or is left out (change, address
// balances), and is listed with the amount -1. Only the chain's pegged asset
// is bounded by MAX_MONEY (every asset on a chain without one): a credit or
// available-credit map breaking that bound is the run-time error
// "<operation>: value out of range"; sums of other assets saturate at the
// largest amount instead of wrapping, so that a reissued asset can never
// fail or corrupt a balance. Change is bounded for every asset.
//
// "Takes" below: the function takes the wallet lock itself; all others
// expect the caller to hold it.
#ifndef KORVANE_WALLET_RECEIVE_H
#define KORVANE_WALLET_RECEIVE_H

#include <consensus/amount.h>
#include <primitives/asset.h>
#include <script/standard.h>
#include <uint256.h>
#include <wallet/transaction.h>

#include <list>
#include <map>
#include <set>

namespace wallet {

class CWallet;

/** One output of a transaction as listed. */
struct COutputEntry {
    CTxDestination destination;
    CAmount amount;
    int vout;
    CAsset asset;
    uint256 amountblinder;
    uint256 assetblinder;
};

/** The balance summary, per asset. */
struct Balance {
    AssetAmountMap m_mine_trusted;
    AssetAmountMap m_mine_untrusted_pending;
    AssetAmountMap m_mine_immature;
    AssetAmountMap m_watchonly_trusted;
    AssetAmountMap m_watchonly_untrusted_pending;
    AssetAmountMap m_watchonly_immature;
};

/** Ownership of the output the input spends (ISMINE_NO when unknown). */
OwnershipClass InputIsMine(const CWallet& wallet, const CTxIn& txin);
/** Every input spends an output of the wallet matching filter (takes). */
bool AllInputsMine(const CWallet& wallet, const CTransaction& tx, const isminefilter& filter);

bool ScriptIsChange(const CWallet& wallet, const CScript& script);
bool OutputIsChange(const CWallet& wallet, const CTxOut& txout);

/** Output n of tx, when the wallet holds tx and the output matches filter:
 *  its asset with its opened value (0 when unopened). */
AssetAmountMap OutputGetCredit(const CWallet& wallet, const CTransaction& tx, size_t n, const isminefilter& filter);
/** Takes. Throws "TxGetCredit: value out of range". */
AssetAmountMap TxGetCredit(const CWallet& wallet, const CWalletTx& wtx, const isminefilter& filter);
/** Throws "GetChange: value out of range". */
AssetAmountMap GetChange(const CWallet& wallet, const CWalletTx& wtx);
/** Takes. */
AssetAmountMap TxGetChange(const CWallet& wallet, const CWalletTx& wtx);

AssetAmountMap CachedTxGetChange(const CWallet& wallet, const CWalletTx& wtx);
AssetAmountMap CachedTxGetCredit(const CWallet& wallet, const CWalletTx& wtx, const isminefilter& filter);
AssetAmountMap CachedTxGetDebit(const CWallet& wallet, const CWalletTx& wtx, const isminefilter& filter);
bool CachedTxIsFromMe(const CWallet& wallet, const CWalletTx& wtx, const isminefilter& filter);
AssetAmountMap CachedTxGetImmatureCredit(const CWallet& wallet, const CWalletTx& wtx, bool use_cache = true);
AssetAmountMap CachedTxGetImmatureWatchOnlyCredit(const CWallet& wallet, const CWalletTx& wtx, bool use_cache = true);
/** Unspent credit; cached only for single-class filters. Throws
 *  "CachedTxGetAvailableCredit: value out of range". */
AssetAmountMap CachedTxGetAvailableCredit(const CWallet& wallet, const CWalletTx& wtx, bool use_cache = true,
                                          const isminefilter& filter = ISMINE_SPENDABLE);

/** Confirmed, or an unconfirmed transaction of the wallet's own in the
 *  mempool whose parents are trusted wallet transactions paying spendable
 *  outputs. trusted_parents holds the parents already found trusted. */
bool CachedTxIsTrusted(const CWallet& wallet, const CWalletTx& wtx, std::set<uint256>& trusted_parents);
/** Takes. */
bool CachedTxIsTrusted(const CWallet& wallet, const CWalletTx& wtx);

/** The outputs received and sent and the fee (0 or negative) of one
 *  transaction; the fee asset is set only for a transaction that spends
 *  the wallet's coins. Caller holds the lock across the call. */
void CachedTxGetAmounts(const CWallet& wallet, const CWalletTx& wtx, std::list<COutputEntry>& list_received,
                        std::list<COutputEntry>& list_sent, CAmount& fee, CAsset& fee_asset, const isminefilter& filter);

/** Takes. min_depth: transactions less deep are left out of the trusted sums. */
Balance GetBalance(const CWallet& wallet, int min_depth = 0, bool avoid_reuse = true);

/** Takes. The pegged asset held per destination of the wallet's trusted
 *  transactions (spent outputs count 0); other assets count 0, their
 *  addresses are listed all the same. */
std::map<CTxDestination, CAmount> GetAddressBalances(const CWallet& wallet);
/** Destinations linked by being spent together or by change. */
std::set<std::set<CTxDestination>> GetAddressGroupings(const CWallet& wallet);

/** What input input_index issues: the asset and the reissuance token with
 *  their opened amounts. */
AssetAmountMap TxGetIssuanceAmounts(const CWalletTx& wtx, const CWallet& wallet, unsigned int input_index);

} // namespace wallet

#endif // KORVANE_WALLET_RECEIVE_H
