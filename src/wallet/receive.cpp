/*
 * Works out what wallet transactions are worth to the wallet: credit, debit, change, balances,
 * address groups and the entries of a listing. Outputs are filtered by ownership class and their
 * opened values summed per asset. The Cached functions keep results inside the transaction itself,
 * and the balance functions walk mapWallet and build on them. Locking functions call one another
 * with m_wallet_mutex held, as GetBalance does through to TxGetCredit, so that mutex has to be
 * recursive.
 */
#include <wallet/receive.h>

#include <chainparams.h>
#include <chainparams_globals.h>
#include <confidential_validation.h>
#include <pos/policy_asset.h>
#include <primitives/chainmode.h>
#include <util/check.h>
#include <util/overflow.h>
#include <wallet/records.h>
#include <wallet/wallet.h>

#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>

namespace wallet {
namespace {

constexpr CAmount AMOUNT_MAX = std::numeric_limits<CAmount>::max();

/** The map sum of the balances: entry by entry, saturating, never wrapping. */
void AddSaturating(AssetAmountMap& to, const AssetAmountMap& from)
{
    for (const auto& [asset, amount] : from) {
        // A missing asset starts at zero; an asset whose amount is zero still gets an entry.
        CAmount& slot = to[asset];
        slot = SaturatingAdd(slot, amount);
    }
}

/** The asset bounded by MAX_MONEY in credit maps; null: every asset. */
const CAsset& CappedAsset() { return Params().GetConsensus().pegged_asset; }

bool IsCapped(const CAsset& asset, const CAsset& pegged) { return pegged.IsNull() || asset == pegged; }

/** Adds one output's opened value to a credit map: the capped asset must
 *  stay within the money range (else the operation's run-time error), any
 *  other asset saturates. */
void AddCredit(AssetAmountMap& credit, const CAsset& asset, CAmount value, const CAsset& pegged, const char* operation)
{
    // A negative value counts as zero, yet its asset still gets an entry in the map.
    if (value < 0) value = 0;
    const std::string error = std::string(operation) + ": value out of range";
    if (IsCapped(asset, pegged)) {
        if (!MoneyRange(value)) throw std::runtime_error(error);
        CAmount& slot = credit[asset];
        slot = SaturatingAdd(slot, value);
        // Two values in range can add up to more than the range, so the running total is checked
        // as well as each value.
        if (!MoneyRange(slot)) throw std::runtime_error(error);
    } else {
        CAmount& slot = credit[asset];
        slot = SaturatingAdd(slot, value);
    }
}

/** One amount kind for a single-class filter, from the cache unless
 *  recompute is set. */
AssetAmountMap GetCachableAmount(const CWallet& wallet, const CWalletTx& wtx, CWalletTx::AmountType type, isminefilter filter,
                                 bool recompute = false)
{
    // The filter is the index into the cache, so it must name exactly one class; CachedSum splits
    // a combined filter before calling.
    CHECK_NONFATAL(filter == ISMINE_SPENDABLE || filter == ISMINE_WATCH_ONLY);
    CachableAmount& amount = wtx.m_amounts[type];
    if (recompute || !amount.m_cached[filter]) {
        // Every kind but DEBIT is computed as the full credit, spent outputs included.
        // AVAILABLE_CREDIT therefore must not be asked for here; CachedTxGetAvailableCredit fills
        // that one. A recompute also replaces the stored value.
        amount.Set(filter, type == CWalletTx::DEBIT ? wallet.GetDebit(*wtx.tx, filter) : TxGetCredit(wallet, wtx, filter));
        wtx.m_is_cache_empty = false;
    }
    return amount.m_value[filter];
}

/** The kind's sum over the filter's classes. */
AssetAmountMap CachedSum(const CWallet& wallet, const CWalletTx& wtx, CWalletTx::AmountType type, isminefilter filter)
{
    // Other bits, such as ISMINE_USED, are ignored here, and a filter naming neither class gives
    // an empty map.
    AssetAmountMap sum;
    if (filter & ISMINE_SPENDABLE) AddSaturating(sum, GetCachableAmount(wallet, wtx, type, ISMINE_SPENDABLE));
    if (filter & ISMINE_WATCH_ONLY) AddSaturating(sum, GetCachableAmount(wallet, wtx, type, ISMINE_WATCH_ONLY));
    return sum;
}

/** Fills the uncached debit classes of a transaction that spends no output
 *  of the wallet's transactions with none, the debit the wallet gives it
 *  in every class: one look per input instead of one per input and class.
 *  Any other transaction is left to GetCachableAmount. */
void CacheDebitOfForeignInputs(const CWallet& wallet, const CWalletTx& wtx)
{
    CachableAmount& debit = wtx.m_amounts[CWalletTx::DEBIT];
    if (debit.m_cached[ISMINE_SPENDABLE] && debit.m_cached[ISMINE_WATCH_ONLY]) return;
    std::lock_guard lock(wallet.m_wallet_mutex);
    for (const CTxIn& txin : wtx.tx->vin) {
        // A known previous transaction is enough to give up, even if the output spent is not the
        // wallet's: the exact debit is then left to GetDebit.
        if (wallet.mapWallet.count(txin.prevout.hash)) return;
    }
    for (const isminefilter filter : {isminefilter(ISMINE_SPENDABLE), isminefilter(ISMINE_WATCH_ONLY)}) {
        // A class that already has a cached value keeps it.
        if (!debit.m_cached[filter]) debit.Set(filter, {});
    }
    wtx.m_is_cache_empty = false;
}

bool Matches(OwnershipClass mine, isminefilter filter) { return (isminefilter(mine) & filter) != 0; }

/** Cannot be spent at all: the outputs listings need no destination for. */
bool IsNeverSpendable(const CScript& script)
{
    // The size is tested before the first byte is read, as a script may be empty. Empty scripts
    // count only under g_con_quillonmode, where CachedTxGetAmounts also takes them for fee
    // outputs.
    if (!script.empty() && script[0] == OP_RETURN) return true;
    if (script.size() > MAX_SCRIPT_SIZE) return true;
    return g_con_quillonmode && script.empty();
}

} // namespace

OwnershipClass CWallet::IsMine(const COutPoint& outpoint) const
{
    const auto it = mapWallet.find(outpoint.hash);
    // An unknown transaction and an index past its outputs both answer "not mine", so a caller
    // that gets another answer may look up the transaction and index the output directly.
    if (it == mapWallet.end() || outpoint.n >= it->second.tx->vout.size()) return ISMINE_NO;
    return IsMine(it->second.tx->vout[outpoint.n]);
}

OwnershipClass InputIsMine(const CWallet& wallet, const CTxIn& txin) { return wallet.IsMine(txin.prevout); }

// One input with an unknown previous transaction, an index out of range or another class settles
// the answer as false. A transaction without inputs gives true.
bool AllInputsMine(const CWallet& wallet, const CTransaction& tx, const isminefilter& filter)
{
    std::lock_guard lock(wallet.m_wallet_mutex);
    for (const CTxIn& txin : tx.vin) {
        const auto it = wallet.mapWallet.find(txin.prevout.hash);
        if (it == wallet.mapWallet.end() || txin.prevout.n >= it->second.tx->vout.size()) return false;
        if (!Matches(wallet.IsMine(it->second.tx->vout[txin.prevout.n]), filter)) return false;
    }
    return true;
}

// Change is an owned script whose address has no address book entry, so a receiving address
// missing from the book counts as change too. An owned script with no extractable address is
// change as well.
bool ScriptIsChange(const CWallet& wallet, const CScript& script)
{
    if (wallet.IsMine(script) == ISMINE_NO) return false;
    CTxDestination address;
    if (!ExtractDestination(script, address)) return true;
    return wallet.FindAddressBookEntry(address) == nullptr;
}

bool OutputIsChange(const CWallet& wallet, const CTxOut& txout) { return ScriptIsChange(wallet, txout.scriptPubKey); }

AssetAmountMap OutputGetCredit(const CWallet& wallet, const CTransaction& tx, size_t n, const isminefilter& filter)
{
    AssetAmountMap credit;
    // Values are read from the wallet's stored transaction with this hash, since tx itself carries
    // no opened amounts. No lock is taken here, so mapWallet must not change during the call.
    const auto it = wallet.mapWallet.find(tx.GetHash());
    if (it == wallet.mapWallet.end() || n >= it->second.tx->vout.size()) return credit;
    const CWalletTx& wtx = it->second;
    if (!Matches(wallet.IsMine(wtx.tx->vout[n]), filter)) return credit;
    credit[wtx.GetOutputAsset(wallet, unsigned(n))] = std::max<CAmount>(0, wtx.GetOutputValueOut(wallet, unsigned(n)));
    return credit;
}

// Sums every matching output, whether spent or immature: callers that care about either test it
// themselves.
AssetAmountMap TxGetCredit(const CWallet& wallet, const CWalletTx& wtx, const isminefilter& filter)
{
    std::lock_guard lock(wallet.m_wallet_mutex);
    const CAsset pegged = CappedAsset();
    AssetAmountMap credit;
    for (unsigned int i = 0; i < wtx.tx->vout.size(); ++i) {
        if (!Matches(wallet.IsMine(wtx.tx->vout[i]), filter)) continue;
        AddCredit(credit, wtx.GetOutputAsset(wallet, i), wtx.GetOutputValueOut(wallet, i), pegged, "TxGetCredit");
    }
    return credit;
}

AssetAmountMap GetChange(const CWallet& wallet, const CWalletTx& wtx)
{
    AssetAmountMap change;
    for (unsigned int i = 0; i < wtx.tx->vout.size(); ++i) {
        if (!OutputIsChange(wallet, wtx.tx->vout[i])) continue;
        const CAmount value = wtx.GetOutputValueOut(wallet, i);
        // An output the wallet has no opened value for is skipped before the range check, so it
        // does not make the call throw.
        if (value < 0) continue;
        // Unlike in AddCredit, a value out of range throws whatever its asset is.
        if (!MoneyRange(value)) throw std::runtime_error("GetChange: value out of range");
        CAmount& slot = change[wtx.GetOutputAsset(wallet, i)];
        slot = SaturatingAdd(slot, value);
        if (!MoneyRange(change)) throw std::runtime_error("GetChange: value out of range");
    }
    return change;
}

AssetAmountMap TxGetChange(const CWallet& wallet, const CWalletTx& wtx)
{
    std::lock_guard lock(wallet.m_wallet_mutex);
    AssetAmountMap change = GetChange(wallet, wtx);
    if (!MoneyRange(change)) throw std::runtime_error("TxGetChange: value out of range");
    return change;
}

AssetAmountMap CachedTxGetChange(const CWallet& wallet, const CWalletTx& wtx)
{
    if (wtx.m_change_is_cached) return wtx.m_change_amount;
    wtx.m_change_amount = TxGetChange(wallet, wtx);
    // Set only after the computation has succeeded: if TxGetChange throws, the next call computes
    // again.
    wtx.m_change_is_cached = true;
    return wtx.m_change_amount;
}

AssetAmountMap CachedTxGetCredit(const CWallet& wallet, const CWalletTx& wtx, const isminefilter& filter)
{
    // Tested before the cache is consulted, so a credit is neither computed nor returned until the
    // coinbase matures. Until then CachedTxGetImmatureCredit reports it.
    if (wallet.IsTxImmatureCoinBase(wtx)) return {};
    return CachedSum(wallet, wtx, CWalletTx::CREDIT, filter);
}

AssetAmountMap CachedTxGetDebit(const CWallet& wallet, const CWalletTx& wtx, const isminefilter& filter)
{
    if (wtx.tx->vin.empty()) return {};
    // The shortcut fills both classes with one pass over the inputs, so it is used only when both
    // are asked for.
    if ((filter & ISMINE_ALL) == ISMINE_ALL) CacheDebitOfForeignInputs(wallet, wtx);
    return CachedSum(wallet, wtx, CWalletTx::DEBIT, filter);
}

bool CachedTxIsFromMe(const CWallet& wallet, const CWalletTx& wtx, const isminefilter& filter)
{
    // A transaction that spends nothing of the wallet's has an empty debit, which is not greater
    // than the empty map.
    return CachedTxGetDebit(wallet, wtx, filter) > AssetAmountMap();
}

AssetAmountMap CachedTxGetImmatureCredit(const CWallet& wallet, const CWalletTx& wtx, bool use_cache)
{
    // The depth test leaves out a coinbase that is not in the main chain. With use_cache false the
    // value is computed afresh and stored over the old one.
    if (wallet.IsTxImmatureCoinBase(wtx) && wallet.GetTxDepthInMainChain(wtx) > 0) {
        return GetCachableAmount(wallet, wtx, CWalletTx::IMMATURE_CREDIT, ISMINE_SPENDABLE, !use_cache);
    }
    return {};
}

AssetAmountMap CachedTxGetImmatureWatchOnlyCredit(const CWallet& wallet, const CWalletTx& wtx, bool use_cache)
{
    if (wallet.IsTxImmatureCoinBase(wtx) && wallet.GetTxDepthInMainChain(wtx) > 0) {
        return GetCachableAmount(wallet, wtx, CWalletTx::IMMATURE_CREDIT, ISMINE_WATCH_ONLY, !use_cache);
    }
    return {};
}

AssetAmountMap CachedTxGetAvailableCredit(const CWallet& wallet, const CWalletTx& wtx, bool use_cache, const isminefilter& filter)
{
    if (wallet.IsTxImmatureCoinBase(wtx)) return {};
    const isminefilter classes = filter & ISMINE_ALL;
    // Only single-class results are cached. The index is the whole filter, so the results with and
    // without ISMINE_USED are kept apart.
    const bool allow_cache = classes == ISMINE_SPENDABLE || classes == ISMINE_WATCH_ONLY;
    CachableAmount& cache = wtx.m_amounts[CWalletTx::AVAILABLE_CREDIT];
    // The stored value reflects which outputs were spent when it was computed. Code that changes
    // this must clear the cache or pass use_cache as false.
    if (use_cache && allow_cache && cache.m_cached[filter]) return cache.m_value[filter];

    // Outputs on reused keys are left out only when the wallet has the avoid-reuse flag and the
    // caller did not ask for ISMINE_USED.
    const bool allow_used = (filter & ISMINE_USED) || !wallet.IsWalletFlagSet(WALLET_FLAG_AVOID_REUSE);
    const CAsset pegged = CappedAsset();
    const uint256& txid = wtx.GetHash();
    AssetAmountMap credit;
    for (unsigned int i = 0; i < wtx.tx->vout.size(); ++i) {
        if (wallet.IsSpent(COutPoint(txid, i))) continue;
        if (!allow_used && wallet.IsSpentKey(txid, i)) continue;
        if (!Matches(wallet.IsMine(wtx.tx->vout[i]), filter)) continue;
        AddCredit(credit, wtx.GetOutputAsset(wallet, i), wtx.GetOutputValueOut(wallet, i), pegged, "CachedTxGetAvailableCredit");
    }
    // Stored even when use_cache is false, so such a call refreshes the value for later ones.
    if (allow_cache) {
        cache.Set(filter, credit);
        wtx.m_is_cache_empty = false;
    }
    return credit;
}

// Decides by depth first: confirmed is trusted, negative depth is not. At depth 0 the transaction
// must be in the mempool, come from the wallet and spend only spendable outputs of trusted
// parents. If C spends B and B spends confirmed A, the call for C recurses into B, which accepts A
// by depth; A and then B enter trusted_parents.
bool CachedTxIsTrusted(const CWallet& wallet, const CWalletTx& wtx, std::set<uint256>& trusted_parents)
{
    const int depth = wallet.GetTxDepthInMainChain(wtx);
    if (depth >= 1) return true;
    if (depth < 0) return false;
    if (!wallet.m_spend_zero_conf_change || !CachedTxIsFromMe(wallet, wtx, ISMINE_ALL)) return false;
    if (!wtx.InMempool()) return false;
    for (const CTxIn& txin : wtx.tx->vin) {
        const CWalletTx* parent = wallet.GetWalletTx(txin.prevout.hash);
        if (parent == nullptr) return false;
        if (txin.prevout.n >= parent->tx->vout.size()) return false;
        // Stricter than the debit test above, which accepts any class: one watch-only input makes
        // the transaction untrusted.
        if (wallet.IsMine(parent->tx->vout[txin.prevout.n]) != ISMINE_SPENDABLE) return false;
        // Only positive answers are remembered. Sharing the set across calls spares walking the
        // same unconfirmed ancestors again.
        if (trusted_parents.count(parent->GetHash())) continue;
        if (!CachedTxIsTrusted(wallet, *parent, trusted_parents)) return false;
        trusted_parents.insert(parent->GetHash());
    }
    return true;
}

bool CachedTxIsTrusted(const CWallet& wallet, const CWalletTx& wtx)
{
    std::lock_guard lock(wallet.m_wallet_mutex);
    // A fresh set for each call, since trust can change between calls as the chain and the mempool
    // do.
    std::set<uint256> trusted_parents;
    return CachedTxIsTrusted(wallet, wtx, trusted_parents);
}

Balance GetBalance(const CWallet& wallet, int min_depth, bool avoid_reuse)
{
    Balance ret;
    // The extra bit asks CachedTxGetAvailableCredit to count reused keys too; without it the
    // wallet's avoid-reuse flag decides.
    const isminefilter reuse_filter = avoid_reuse ? 0 : ISMINE_USED;
    std::lock_guard lock(wallet.m_wallet_mutex);
    std::set<uint256> trusted_parents;
    for (const auto& [txid, wtx] : wallet.mapWallet) {
        const bool is_trusted = CachedTxIsTrusted(wallet, wtx, trusted_parents);
        const int depth = wallet.GetTxDepthInMainChain(wtx);
        const AssetAmountMap mine = CachedTxGetAvailableCredit(wallet, wtx, true, ISMINE_SPENDABLE | reuse_filter);
        const AssetAmountMap watch = CachedTxGetAvailableCredit(wallet, wtx, true, ISMINE_WATCH_ONLY | reuse_filter);
        // A trusted transaction below min_depth enters neither sum: with min_depth 6, one at depth
        // 3 is not reported as pending either. Conflicted transactions are left out in the same
        // way.
        if (is_trusted && depth >= min_depth) {
            AddSaturating(ret.m_mine_trusted, mine);
            AddSaturating(ret.m_watchonly_trusted, watch);
        } else if (!is_trusted && depth == 0 && wtx.InMempool()) {
            AddSaturating(ret.m_mine_untrusted_pending, mine);
            AddSaturating(ret.m_watchonly_untrusted_pending, watch);
        }
        // Nothing is counted twice, because the available credit of an immature coinbase is empty.
        AddSaturating(ret.m_mine_immature, CachedTxGetImmatureCredit(wallet, wtx));
        AddSaturating(ret.m_watchonly_immature, CachedTxGetImmatureWatchOnlyCredit(wallet, wtx));
    }
    return ret;
}

std::map<CTxDestination, CAmount> GetAddressBalances(const CWallet& wallet)
{
    std::map<CTxDestination, CAmount> balances;
    const CAsset pegged = CappedAsset();
    std::lock_guard lock(wallet.m_wallet_mutex);
    std::set<uint256> trusted_parents;
    for (const auto& [txid, wtx] : wallet.mapWallet) {
        if (!CachedTxIsTrusted(wallet, wtx, trusted_parents)) continue;
        if (wallet.IsTxImmatureCoinBase(wtx)) continue;
        const int depth = wallet.GetTxDepthInMainChain(wtx);
        if (depth < (CachedTxIsFromMe(wallet, wtx, ISMINE_ALL) ? 0 : 1)) continue;
        for (unsigned int i = 0; i < wtx.tx->vout.size(); ++i) {
            const CTxOut& out = wtx.tx->vout[i];
            CTxDestination address;
            if (wallet.IsMine(out) == ISMINE_NO || !ExtractDestination(out.scriptPubKey, address)) continue;
            const CAmount value = wtx.GetOutputValueOut(wallet, i);
            // Skipped before the slot is made, so an address with only unopened outputs is not
            // listed.
            if (value < 0) continue;
            // One number per address: amounts of different assets are not
            // commensurable, so only the pegged asset is counted (the
            // address is listed all the same).
            CAmount& slot = balances[address];
            if (wtx.GetOutputAsset(wallet, i) != pegged) continue;
            // A spent output adds zero but keeps its address in the result.
            slot = SaturatingAdd(slot, wallet.IsSpent(COutPoint(txid, i)) ? 0 : value);
        }
    }
    return balances;
}

// Groups addresses that appear to share an owner, in two stages. First, each transaction yields
// one group of its owned input addresses plus its change, and each owned output address a group of
// its own, so unspent addresses appear as well. Then groups that overlap are merged. No lock is
// taken here, so mapWallet must not change during the call.
std::set<std::set<CTxDestination>> GetAddressGroupings(const CWallet& wallet)
{
    std::set<std::set<CTxDestination>> groupings;
    std::set<CTxDestination> grouping;
    for (const auto& [txid, wtx] : wallet.mapWallet) {
        if (!wtx.tx->vin.empty()) {
            bool any_mine = false;
            for (const CTxIn& txin : wtx.tx->vin) {
                if (InputIsMine(wallet, txin) == ISMINE_NO) continue;
                // Neither at() nor the output index below can fail: InputIsMine has just found the
                // transaction and checked the index.
                const CWalletTx& prev = wallet.mapWallet.at(txin.prevout.hash);
                CTxDestination address;
                if (!ExtractDestination(prev.tx->vout[txin.prevout.n].scriptPubKey, address)) continue;
                grouping.insert(address);
                any_mine = true;
            }
            // Change goes back to whoever spent the inputs, so it joins their group, but only if
            // an owned input gave an address.
            if (any_mine) {
                for (const CTxOut& out : wtx.tx->vout) {
                    CTxDestination address;
                    if (ScriptIsChange(wallet, out.scriptPubKey) && ExtractDestination(out.scriptPubKey, address)) grouping.insert(address);
                }
            }
            if (!grouping.empty()) {
                groupings.insert(grouping);
                grouping.clear();
            }
        }
        for (const CTxOut& out : wtx.tx->vout) {
            CTxDestination address;
            if (wallet.IsMine(out) != ISMINE_NO && ExtractDestination(out.scriptPubKey, address)) groupings.insert({address});
        }
    }

    // Merge every recorded group with the merged groups it shares a
    // destination with.
    std::vector<std::unique_ptr<std::set<CTxDestination>>> storage;
    // Holds the groups still current. The storage vector owns all of them, so one that has been
    // absorbed stays allocated until the function returns.
    std::set<std::set<CTxDestination>*> unique_groupings;
    std::map<CTxDestination, std::set<CTxDestination>*> group_of;
    for (const std::set<CTxDestination>& group : groupings) {
        // A set, so a merged group reached through several addresses is absorbed once.
        std::set<std::set<CTxDestination>*> hits;
        for (const CTxDestination& address : group) {
            const auto it = group_of.find(address);
            if (it != group_of.end()) hits.insert(it->second);
        }
        storage.push_back(std::make_unique<std::set<CTxDestination>>(group));
        std::set<CTxDestination>* merged = storage.back().get();
        for (std::set<CTxDestination>* hit : hits) {
            merged->insert(hit->begin(), hit->end());
            unique_groupings.erase(hit);
        }
        unique_groupings.insert(merged);
        // Every member is pointed at the new group, those of the absorbed groups included, so
        // group_of never leads to a replaced one. Given {A,B}, {B,C} and {D}, the second finds the
        // first through B and becomes {A,B,C}; the result is {A,B,C} and {D}.
        for (const CTxDestination& address : *merged) group_of[address] = merged;
    }
    std::set<std::set<CTxDestination>> ret;
    for (const std::set<CTxDestination>* group : unique_groupings) ret.insert(*group);
    return ret;
}

void CachedTxGetAmounts(const CWallet& wallet, const CWalletTx& wtx, std::list<COutputEntry>& list_received,
                        std::list<COutputEntry>& list_sent, CAmount& fee, CAsset& fee_asset, const isminefilter& filter)
{
    list_received.clear();
    list_sent.clear();
    fee = 0;
    const AssetAmountMap debit = CachedTxGetDebit(wallet, wtx, filter);
    // Decides how the outputs are read: with a debit they are payments made by the wallet,
    // otherwise only matching outputs are of interest.
    const bool debited = debit > AssetAmountMap();
    // Without a debit the fee stays zero and fee_asset keeps the caller's value.
    if (debited) {
        const AssetAmountMap fee_map = GetFeeMap(*wtx.tx);
        if (g_con_any_asset_fees) {
            // Only one asset can be reported: the first in the map's order, or the policy asset
            // when there is no fee.
            fee_asset = fee_map.empty() ? g_policy_asset : fee_map.begin()->first;
        } else {
            fee_asset = g_policy_asset;
        }
        // Reported as a negative amount: a fee of 250 gives -250.
        fee = -AmountOf(fee_map, fee_asset);
    }

    std::lock_guard lock(wallet.m_wallet_mutex);
    for (unsigned int i = 0; i < wtx.tx->vout.size(); ++i) {
        const CTxOut& txout = wtx.tx->vout[i];
        const CAmount value = wtx.GetOutputValueOut(wallet, i);
        // An output with no opened value is treated as not owned, so it cannot be listed as
        // received, though it may still be listed as sent.
        const OwnershipClass mine = value == -1 ? ISMINE_NO : wallet.IsMine(txout);
        if (debited) {
            // Change of the wallet's own spending appears in neither list.
            if (OutputIsChange(wallet, txout)) continue;
        } else if (!Matches(mine, filter)) {
            continue;
        }
        CTxDestination address;
        // Outputs that can never be spent are expected to have no address, so they are not logged.
        if (!ExtractDestination(txout.scriptPubKey, address) && !IsNeverSpendable(txout.scriptPubKey)) {
            wallet.WalletLogPrintf("CWalletTx::GetAmounts: Unknown transaction type found, txid %s\n", wtx.GetHash().ToString());
            address = CNoDestination();
        }
        const COutputEntry output{address, value, int(i), wtx.GetOutputAsset(wallet, i), wtx.GetOutputAmountBlindingFactor(wallet, i),
                                  wtx.GetOutputAssetBlindingFactor(wallet, i)};
        // The fee is already reported through the fee argument, so its output is kept out of the
        // sent list.
        const bool is_fee = g_con_quillonmode && txout.scriptPubKey.empty() && txout.nValue.IsExplicit() && txout.nAsset.IsExplicit();
        if (debited && !is_fee) list_sent.push_back(output);
        // Not an alternative to the line above: a payment from the wallet to its own labelled
        // address enters both lists.
        if (Matches(mine, filter)) list_received.push_back(output);
    }
}

AssetAmountMap TxGetIssuanceAmounts(const CWalletTx& wtx, const CWallet& wallet, unsigned int input_index)
{
    AssetAmountMap ret;
    CAsset asset, token;
    wtx.GetIssuanceAssets(input_index, &asset, &token);
    // A null id means the input issues nothing of that kind and adds no entry. Amounts go in as
    // returned, without a range check; the last argument selects the token's amount over the
    // asset's.
    if (!asset.IsNull()) ret[asset] = wtx.GetIssuanceAmount(wallet, input_index, false);
    if (!token.IsNull()) ret[token] = wtx.GetIssuanceAmount(wallet, input_index, true);
    return ret;
}

} // namespace wallet
