/*
 * Lists the wallet's stakes, delegations and unbonding outputs, works out when each can be spent,
 * and supplies the fee asset, size estimate and fee signatures for the transactions that spend
 * them. The stake and delegation listings scan mapWallet, filter by script and key, judge spends
 * through a LazySpendIndex, and then check the survivors against the chain's coins in one lookup.
 * StakeMaturityText turns a listed stake into words and relies on which fields the listing filled
 * in. For a fee, ParseFeeAssetChoice comes before RequireFeeAssetAccepted, and both transaction
 * helpers expect stake inputs ahead of fee inputs.
 */
#include <wallet/rpc/staking.h>

#include <assets/asset_directory.h>
#include <assets/exchange_rates.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <hash.h>
#include <interfaces/chain.h>
#include <key.h>
#include <policy/policy.h>
#include <pos/payout.h>
#include <pos/stake_records.h>
#include <pos/staking_script.h>
#include <primitives/chainmode.h>
#include <rpc/pos_util.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <script/standard.h>
#include <univalue.h>
#include <util/check.h>
#include <util/time.h>
#include <script/descriptor.h>
#include <script/signingprovider.h>
#include <wallet/rpc/util.h>
#include <wallet/rpc/walletkeys.h>
#include <wallet/spend_size.h>
#include <wallet/wallet.h>

#include <map>
#include <set>
#include <stdexcept>

namespace wallet {

namespace {

// Relative locks use the BIP 68 layout: this bit selects time instead of blocks, and the low 16
// bits hold the count. So 0x3 means 3 blocks, while 0x400003 means 3 << 9 = 1536 seconds.
constexpr uint32_t LOCK_TYPE_FLAG = 0x400000;
constexpr uint32_t LOCK_COUNT_MASK = 0xFFFF;
constexpr int LOCK_TIME_GRANULARITY = 9; // 512-second units
// Absolute locks below this value are block heights; from it upward they are Unix times, as with a
// transaction's nLockTime.
constexpr int64_t LOCKTIME_THRESHOLD_VALUE = 500000000;

/** Spent outpoint -> the wallet transactions that spend it, in txid order. */
std::multimap<COutPoint, const CWalletTx*> IndexWalletSpends(const CWallet& wallet)
{
    // A multimap, because several wallet transactions can spend the same outpoint, for instance a
    // replaced one and its replacement. The values point into mapWallet, so the index must not
    // outlive the entries it refers to.
    std::multimap<COutPoint, const CWalletTx*> spends;
    for (const auto& [txid, wtx] : wallet.mapWallet) {
        for (const CTxIn& in : wtx.tx->vin) spends.emplace(in.prevout, &wtx);
    }
    return spends;
}

// PENDING means the deciding spender has no confirmation yet. GONE covers a confirmed spender and
// also an outpoint reported spent for which no live spender is found.
enum class SpendState { UNSPENT, PENDING, GONE };

/** The wallet's spends by outpoint, indexed on first need: most listings
 *  meet no spent candidate and never pay for the index. */
class LazySpendIndex
{
public:
    explicit LazySpendIndex(const CWallet& wallet) : m_wallet(wallet) {}

    /** How the first live spender (not abandoned, not conflicted) judges an
     *  outpoint the wallet reports spent. */
    SpendState Judge(const COutPoint& outpoint)
    {
        if (!m_wallet.IsSpent(outpoint)) return SpendState::UNSPENT;
        // Built once and not refreshed afterwards, so one object should serve a single pass over
        // an unchanged wallet.
        if (!m_index) m_index = IndexWalletSpends(m_wallet);
        const auto range = m_index->equal_range(outpoint);
        for (auto it = range.first; it != range.second; ++it) {
            const CWalletTx& spender = *it->second;
            if (spender.isAbandoned()) continue;
            const int depth = m_wallet.GetTxDepthInMainChain(spender);
            // A negative depth marks a spender that conflicts with the main chain; its spend
            // cannot count, so the next candidate is tried.
            if (depth < 0) continue;
            return depth > 0 ? SpendState::GONE : SpendState::PENDING;
        }
        return SpendState::GONE;
    }

private:
    const CWallet& m_wallet;
    // An empty optional means not built yet, which differs from an index that was built and holds
    // nothing.
    std::optional<std::multimap<COutPoint, const CWalletTx*>> m_index;
};

/** The wallet's tip height and median time past. */
std::pair<int, int64_t> WalletTipMtp(const CWallet& wallet)
{
    int64_t mtp = 0;
    const int tip = wallet.GetLastBlockHeight();
    // A negative height means the wallet has no last block, and the hash lookup below would have
    // nothing to refer to.
    CHECK_NONFATAL(tip >= 0);
    wallet.chain().findBlock(wallet.GetLastBlockHash(), interfaces::FoundBlock().mtpTime(mtp));
    return {tip, mtp};
}

// Recognises the blank Coin that stands for an output not found unspent. A missing script alone is
// not enough, since a real output may have an empty script; the value must be null too, and in
// g_con_quillonmode also the asset and nonce.
bool CoinIsEmpty(const Coin& coin)
{
    if (!coin.out.scriptPubKey.empty()) return false;
    if (g_con_quillonmode) return coin.out.nValue.IsNull() && coin.out.nAsset.IsNull() && coin.out.nNonce.IsNull();
    return coin.out.nValue.IsNull();
}

} // namespace

std::shared_ptr<CWallet> GetSyncedStakingWallet(const JSONRPCRequest& request)
{
    RequirePosChain();
    std::shared_ptr<CWallet> wallet = GetWalletForJSONRPCRequest(request);
    wallet->WaitUntilSyncedWithChain();
    return wallet;
}

std::optional<CPubKey> ReadOptionalKeyArg(const UniValue& value, const std::string& name, const std::string& invalid_text)
{
    // A missing argument means no key was given and is no error; a key that parses as hex but is
    // not a valid curve point fails with -5.
    if (value.isNull()) return std::nullopt;
    const CPubKey key(ParseHexValue(value, name));
    if (!key.IsFullyValid()) throw MakeRPCError(-5, invalid_text);
    return key;
}

// ---- listings ----------------------------------------------------------

std::vector<StakeEntry> ListStakeEntries(const CWallet& wallet, const std::optional<CPubKey>& staker_filter)
{
    LazySpendIndex spends(wallet);
    std::vector<StakeEntry> entries;
    for (const auto& [txid, wtx] : wallet.mapWallet) {
        for (uint32_t n = 0; n < wtx.tx->vout.size(); ++n) {
            const CTxOut& out = wtx.tx->vout[n];
            if (!ParseStakingOutput(out)) continue;
            const auto script = ParseStakingScript(out.scriptPubKey);
            if (!script) continue;
            if (staker_filter && script->staker_key != *staker_filter) continue;
            // Ownership is tested before the spend is judged, so a foreign output never causes the
            // spend index to be built.
            if (!IsStakerKeySpendable(wallet, script->staker_key)) continue;
            StakeEntry entry;
            entry.outpoint = COutPoint(txid, n);
            const SpendState spent = spends.Judge(entry.outpoint);
            if (spent == SpendState::GONE) continue;
            entry.withdrawing = spent == SpendState::PENDING;
            entry.txout = out;
            entry.staker_key = script->staker_key;
            entry.unbonding_lock = script->relative_lock;
            entry.bls_pubkey = script->bls_pubkey;
            entry.bls_pop = script->bls_pop;
            entry.vesting_lock = script->vesting_lock_time;
            entry.amount = out.nValue.GetAmount();
            entries.push_back(std::move(entry));
        }
    }
    // Returning here spares a wallet without stakes the coin lookup and the tip check in
    // WalletTipMtp, which throws when no block is known.
    if (entries.empty()) return entries;

    std::map<COutPoint, Coin> coins;
    for (const StakeEntry& entry : entries) coins.emplace(entry.outpoint, Coin());
    wallet.chain().findCoins(coins);
    const auto [tip, tip_mtp] = WalletTipMtp(wallet);

    std::vector<StakeEntry> out;
    out.reserve(entries.size());
    for (StakeEntry& entry : entries) {
        // A stake being withdrawn is listed without its heights, times and lock results, so
        // readers must test withdrawing before using those fields.
        if (entry.withdrawing) {
            out.push_back(std::move(entry));
            continue;
        }
        const Coin& coin = coins[entry.outpoint];
        if (CoinIsEmpty(coin)) continue;
        const int64_t h = coin.nHeight;
        // Coins known only from the mempool carry a placeholder height above any real tip. The
        // 64-bit h keeps this comparison and the later additions from overflowing.
        if (h > tip) {
            entry.unconfirmed = true;
            out.push_back(std::move(entry));
            continue;
        }
        entry.funded_height = static_cast<int32_t>(h);
        const uint32_t lock = entry.unbonding_lock;
        if (lock & LOCK_TYPE_FLAG) {
            int64_t base = 0;
            // A time lock counts from the median time past of the block before the funding one.
            // For h = 100 that is block 99; with base 1700000000 and count 3, spendable_time is
            // 1700001536. The max keeps height 0 from asking for block -1.
            wallet.chain().findAncestorByHeight(wallet.GetLastBlockHash(), static_cast<int>(std::max<int64_t>(h, 1) - 1),
                                                interfaces::FoundBlock().mtpTime(base));
            entry.spendable_time = (int64_t{lock & LOCK_COUNT_MASK} << LOCK_TIME_GRANULARITY) + base;
            entry.unbonded = entry.spendable_time <= tip_mtp;
        } else {
            entry.spendable_height = static_cast<int32_t>(h + (lock & LOCK_COUNT_MASK));
            // The spend would be mined in block tip + 1 at the earliest. Funded at 100 with a lock
            // of 10, the stake has spendable_height 110 and counts as unbonded from tip 109.
            entry.unbonded = entry.spendable_height <= tip + 1;
        }
        // Mirrors the lock-time finality rule for the next block: a time must lie strictly below
        // the tip's median time past, a height at or below the tip. A lock of 500 is satisfied at
        // tip 500; zero or less means no vesting.
        if (entry.vesting_lock < 1) {
            entry.vesting_satisfied = true;
        } else if (entry.vesting_lock >= LOCKTIME_THRESHOLD_VALUE) {
            entry.vesting_satisfied = entry.vesting_lock < tip_mtp;
        } else {
            entry.vesting_satisfied = tip >= entry.vesting_lock;
        }
        out.push_back(std::move(entry));
    }
    return out;
}

std::vector<CPubKey> ListLiveStakerKeys(const CWallet& wallet)
{
    // The set drops duplicates when one key backs several stakes and returns the keys sorted.
    // Unconfirmed stakes still count as live.
    std::set<CPubKey> keys;
    for (const StakeEntry& entry : ListStakeEntries(wallet)) {
        if (!entry.withdrawing) keys.insert(entry.staker_key);
    }
    return {keys.begin(), keys.end()};
}

std::vector<DelegationEntry> ListDelegationEntries(const CWallet& wallet, const std::optional<CPubKey>& controller_filter)
{
    LazySpendIndex spends(wallet);
    std::vector<DelegationEntry> entries;
    for (const auto& [txid, wtx] : wallet.mapWallet) {
        for (uint32_t n = 0; n < wtx.tx->vout.size(); ++n) {
            const CTxOut& out = wtx.tx->vout[n];
            const auto record = ParseDelegationOutput(out);
            if (!record) continue;
            if (controller_filter && record->controller_key != *controller_filter) continue;
            if (!IsStakerKeySpendable(wallet, record->controller_key)) continue;
            DelegationEntry entry;
            entry.outpoint = COutPoint(txid, n);
            const SpendState spent = spends.Judge(entry.outpoint);
            if (spent == SpendState::GONE) continue;
            entry.changing = spent == SpendState::PENDING;
            entry.txout = out;
            entry.controller_key = record->controller_key;
            entry.signer_key = record->signer_key;
            // A blinded value cannot be read here, so an amount of 0 may also mean that it is
            // hidden.
            entry.amount = out.nValue.IsExplicit() ? out.nValue.GetAmount() : 0;
            entries.push_back(std::move(entry));
        }
    }
    if (entries.empty()) return entries;
    std::map<COutPoint, Coin> coins;
    for (const DelegationEntry& entry : entries) coins.emplace(entry.outpoint, Coin());
    wallet.chain().findCoins(coins);
    const int tip = wallet.GetLastBlockHeight();
    std::vector<DelegationEntry> out;
    for (DelegationEntry& entry : entries) {
        // As with stakes, a delegation whose spender is pending is kept without looking at its
        // coin.
        if (!entry.changing) {
            const Coin& coin = coins[entry.outpoint];
            if (CoinIsEmpty(coin)) continue;
            if (static_cast<int64_t>(coin.nHeight) > tip) entry.unconfirmed = true;
        }
        out.push_back(std::move(entry));
    }
    return out;
}

std::vector<UnbondingOutput> ListUnbondingOutputs(const CWallet& wallet)
{
    const int depth = Params().GetConsensus().pos_unbond_depth;
    // Fetched once, so every output is measured against the same height. It throws if the wallet
    // has no block yet, even when there is nothing to list.
    const int reference = GetUnbondReferenceHeight(wallet);
    std::vector<UnbondingOutput> out;
    for (const auto& [txid, wtx] : wallet.mapWallet) {
        for (uint32_t n = 0; n < wtx.tx->vout.size(); ++n) {
            const CTxOut& txout = wtx.tx->vout[n];
            const auto key = MatchMarkedPubKeyScript(txout.scriptPubKey);
            if (!key) continue;
            // Unlike the other two listings, this one has no pending state: an output reported
            // spent is dropped at once.
            if (wallet.IsSpent(COutPoint(txid, n))) continue;
            if (!IsStakerKeySpendable(wallet, *key)) continue;
            UnbondingOutput entry;
            entry.outpoint = COutPoint(txid, n);
            entry.txout = txout;
            entry.staker_key = *key;
            entry.confirmations = wallet.GetTxDepthInMainChain(wtx);
            if (entry.confirmations < 0) continue;
            if (entry.confirmations > 0) {
                const auto* confirmed = wtx.state<TxStateConfirmed>();
                if (!confirmed) continue;
                // The anchor must be on the same scale as reference: both come from anchor heights
                // under g_con_rudezu_anchor, and from wallet chain heights otherwise. A result of
                // -1 still lists the output, but without an unlock height.
                const int anchor = g_con_rudezu_anchor ? GetBlockAnchorHeight(wallet, confirmed->confirmed_block_hash)
                                                       : confirmed->confirmed_block_height;
                if (anchor >= 0) {
                    // With anchor 1000 and depth 50, unlock_at is 1050. Without the anchor rule,
                    // reference is tip + 1, so the wait is over from tip 1049.
                    entry.unlock_at = anchor + depth;
                    // A claim adds explicit values only: an output whose
                    // value is a commitment is never claimable, whatever
                    // its wait.
                    entry.claimable = reference >= entry.unlock_at && txout.nValue.IsExplicit();
                }
                out.push_back(std::move(entry));
            } else if (wtx.InMempool() && !wtx.isAbandoned()) {
                // At depth 0 only a transaction still in the mempool is listed, and its unlock
                // height is not computed because no block fixes the start of the wait.
                out.push_back(std::move(entry));
            }
        }
    }
    return out;
}

// ---- status helpers ----------------------------------------------------

int64_t ExpectedBlockInterval()
{
    // Each source is used only when positive, so the result is always above zero. Here it feeds
    // only the estimated dates in StakeMaturityText.
    const int64_t spacing = Params().GetConsensus().pos_block_spacing;
    if (spacing > 0) return spacing;
    if (g_pos_slot_interval > 0) return g_pos_slot_interval;
    return 30;
}

void WritePayoutPolicyJson(const PayoutPolicy& policy, UniValue& out)
{
    out.pushKV("activation", policy.activation_height);
    out.pushKV("mode", PayoutModeName(policy.mode));
    if (policy.mode == 1) {
        out.pushKV("payout_script", ScriptHex(policy.payout_script));
    } else {
        out.pushKV("commission_bp", static_cast<uint64_t>(policy.commission));
    }
}

std::string StakeMaturityText(const StakeEntry& entry, int tip_height, int64_t tip_time)
{
    const int64_t interval = ExpectedBlockInterval();
    // These two tests come first because such entries have no lock results filled in. The unbonded
    // branch after them blames vesting without checking vesting_satisfied, so call this only for a
    // stake that is still held back.
    if (entry.withdrawing) return "a withdrawal of this stake is waiting to confirm";
    if (entry.unconfirmed) return "waiting for the stake registration to confirm; the unbonding delay starts from that block";
    if (entry.unbonded) {
        const int64_t lock = entry.vesting_lock;
        if (lock > 499999999) return "vesting-locked until " + FormatISO8601DateTime(lock);
        return "vesting-locked until block " + std::to_string(static_cast<int32_t>(lock)) + " (around " +
               FormatISO8601DateTime(tip_time + (lock - tip_height) * interval) + ")";
    }
    // A negative spendable_height tells a time lock from a block lock, as the listing sets only
    // one of the two fields.
    if (entry.spendable_height < 0) return "unbonding until " + FormatISO8601DateTime(entry.spendable_time);
    // Counts the blocks until the tip reaches one below spendable_height. For 110 at tip 100 that
    // is 9 blocks, or 270 seconds ahead at an interval of 30.
    return "unbonding until block " + std::to_string(entry.spendable_height) + " (around " +
           FormatISO8601DateTime(tip_time + (int64_t{entry.spendable_height} - (int64_t{tip_height} + 1)) * interval) + ")";
}

int GetBlockAnchorHeight(const CWallet& wallet, const uint256& block_hash)
{
    int height = -1;
    CBlock block;
    interfaces::FoundBlock found;
    // found keeps references to height and block, so both must be declared before it and stay
    // alive through findBlock. The full block is requested only when its anchor is needed, which
    // saves loading it otherwise.
    found.height(height);
    if (g_con_rudezu_anchor) found.data(block);
    if (!wallet.chain().findBlock(block_hash, found)) return -1;
    if (g_con_rudezu_anchor) return static_cast<int32_t>(block.nAnchorHeight);
    return height;
}

int GetUnbondReferenceHeight(const CWallet& wallet)
{
    CHECK_NONFATAL(wallet.GetLastBlockHeight() >= 0);
    if (g_con_rudezu_anchor) return GetBlockAnchorHeight(wallet, wallet.GetLastBlockHash());
    // Without anchors the reference is the next block, the first that could include a claim.
    return wallet.GetLastBlockHeight() + 1;
}

bool IsStakerKeySpendable(const CWallet& wallet, const CPubKey& key)
{
    const PKHash hash(key);
    // Either the witness or the legacy key-hash script is enough, since a descriptor wallet may
    // track just one of them. The mask excludes watch-only matches.
    if (wallet.IsMine(GetScriptForDestination(WitnessV0KeyHash(hash))) & ISMINE_SPENDABLE) return true;
    return (wallet.IsMine(GetScriptForDestination(hash)) & ISMINE_SPENDABLE) != 0;
}

bool TrackStakerPayoutScript(CWallet& wallet, const CPubKey& key)
{
    // True here means there is nothing to add, not that the script is tracked: only descriptor
    // wallets with private keys go on.
    if (!wallet.IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS) || wallet.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS)) return true;
    if (wallet.IsMine(GetScriptForDestination(PKHash(key))) & ISMINE_SPENDABLE) return true;
    FlatSigningProvider keys;
    // A reference into the provider's map, so the secret is written straight to where
    // AddDescriptorToWallet will read it.
    CKey& secret = keys.keys[key.GetID()];
    if (!FindWalletPrivKey(wallet, key, secret)) return false;
    // The descriptor's text names the public key only; the secret travels
    // in the provider, whose key storage wipes itself.
    FlatSigningProvider parsed;
    std::string error;
    const std::shared_ptr<Descriptor> descriptor = ParseDescriptor("pkh(" + PubKeyHex(key) + ")", parsed, error);
    if (!descriptor) return false;
    WalletDescriptor wallet_descriptor(descriptor, static_cast<uint64_t>(GetTimeSecondsMockable()), 0, 0, 0);
    return wallet.AddDescriptorToWallet(wallet_descriptor, keys, "", false) != nullptr;
}

std::string AssetDisplayName(const CAsset& asset) { return g_asset_directory.GetLabelOrHex(asset); }

// ---- the fee of a staking spend ------------------------------------------

FeeAssetChoice ParseFeeAssetChoice(const UniValue& fee_asset)
{
    FeeAssetChoice choice;
    const std::optional<CAsset> parsed = ParseFeeAsset(fee_asset);
    if (parsed) {
        choice.asset = *parsed;
        // Records that the caller picked the asset; RequireFeeAssetAccepted uses it to choose
        // between its two error texts. The default further down leaves it unset.
        choice.named = true;
        if (!g_con_any_asset_fees && choice.asset != g_policy_asset) {
            throw MakeRPCError(-8, "this chain takes fees only in its policy asset");
        }
        return choice;
    }
    choice.asset = Params().GetConsensus().pegged_asset;
    return choice;
}

void RequireFeeAssetAccepted(const FeeAssetChoice& choice)
{
    if (!g_con_any_asset_fees) return;
    // Asks what 100000000 units of the asset are worth in the policy asset; a result of zero or
    // less counts as not accepted.
    if (ExchangeRateMap::GetInstance().ValueInPolicyAsset(100000000, choice.asset) > 0) return;
    if (choice.named) {
        throw MakeRPCError(-8, "this node does not accept " + AssetDisplayName(choice.asset) +
                                   " for transaction fees (it has no exchange rate for it); name another fee_asset "
                                   "(getfeeexchangerates lists what this node accepts)");
    }
    throw MakeRPCError(-8, "this node does not accept the Korvite token (KRV) for transaction fees, so the fee cannot come out "
                           "of the coins this spends; pass fee_asset to pay it from this wallet's coins of an asset the node "
                           "accepts (getfeeexchangerates lists them)");
}

// Fills a copy with placeholder signatures and measures that, leaving spend untouched. The first
// n_stake inputs must be the stakes, and fee_outputs must follow the order of the remaining
// inputs: with n_stake = 2, input 3 uses fee_outputs[1]. Too short a list throws from at().
int64_t EstimateStakingSpendVsize(const CWallet& wallet, const CMutableTransaction& spend, size_t n_stake,
                                  const std::vector<CTxOut>& fee_outputs)
{
    CMutableTransaction copy = spend;
    for (size_t i = 0; i < n_stake && i < copy.vin.size(); ++i) {
        // The placeholder script takes 74 bytes: one push opcode and 73 bytes for a signature at
        // its longest.
        copy.vin[i].scriptSig = CScript() << std::vector<unsigned char>(73, 0);
    }
    for (size_t k = n_stake; k < copy.vin.size(); ++k) {
        const CTxOut& spent = fee_outputs.at(k - n_stake);
        const auto provider = wallet.GetSolvingProvider(spent.scriptPubKey);
        if (!provider || !SignInputWithDummySignature(*provider, copy, static_cast<unsigned>(k), spent, false)) {
            throw MakeRPCError(-4, "could not estimate the size of the coins paying the fee");
        }
    }
    return GetVirtualTransactionSize(CTransaction(copy), 0, 0);
}

void SignFeeCoins(const CWallet& wallet, CMutableTransaction& spend, size_t n_stake, const std::vector<CTxOut>& stake_outputs,
                  const std::vector<FeeCoin>& fee_coins)
{
    if (fee_coins.empty()) return;
    std::map<COutPoint, Coin> coins;
    for (size_t i = 0; i < n_stake && i < spend.vin.size(); ++i) {
        // Stake outputs are supplied although only fee coins need signing here, because a taproot
        // signature commits to the amounts and scripts of all spent outputs.
        coins.emplace(spend.vin[i].prevout, Coin(stake_outputs.at(i), 0, false));
    }
    for (const FeeCoin& coin : fee_coins) coins.emplace(coin.outpoint, Coin(coin.txout, 0, false));
    std::map<int, bilingual_str> errors;
    // The default hash type: a fee coin may be a taproot output, whose
    // signature is then the 64 bytes its size estimate counted (the key-hash
    // forms sign under ALL either way).
    wallet.SignTransaction(spend, coins, SIGHASH_DEFAULT, errors);
    // Errors on stake inputs are skipped, as this step answers only for the fee coins; the first
    // other error aborts with -4.
    for (const auto& [index, error] : errors) {
        if (index >= 0 && static_cast<size_t>(index) < n_stake) continue;
        throw MakeRPCError(-4, "could not sign the coins paying the fee: " + error.untranslated);
    }
}

} // namespace wallet
