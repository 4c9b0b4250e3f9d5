// bumpwithdrawstakefee: rebuilds the wallet's one pending stake withdrawal
// with the same staking inputs, destination and re-staked remainder and a
// higher fee (replace-by-fee), re-signs it with the staker keys and commits
// the replacement with its replaces_txid note. A pending withdrawal whose
// withdrawal or fee output is not explicit is not one this wallet built.
#include <wallet/rpc/staking.h>
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <assets/exchange_rates.h>
#include <chainparams_globals.h>
#include <core_io.h>
#include <interfaces/chain.h>
#include <policy/policy.h>
#include <pos/staking_script.h>
#include <primitives/chainmode.h>
#include <rpc/pos_util.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <util/moneystr.h>
#include <wallet/coincontrol.h>
#include <wallet/fees.h>
#include <wallet/wallet.h>

#include <limits>
#include <mutex>
#include <set>

namespace wallet {

// Takes the larger of two lower bounds, both in policy-asset value, and converts only the winner.
// With old_value 1000, old_size 200, size 250 and an incremental rate of 5000 per 1000 vB, the
// scaled bound is 1250 + 1 = 1251 and the additive one 1000 + 1250 = 2250, so 2250 wins. With
// old_value 10000 and size 400 the scaled bound wins, 20001 against 12000.
CAmount ReplacementMinimumFee(int64_t size, CAmount old_value, const CFeeRate& incremental, int64_t old_size,
                              const std::optional<CAsset>& convert_to)
{
    // The sums run in 128 bits because size times old_value can exceed 64 bits; clamp then brings
    // each result back into CAmount's range before it is narrowed.
    constexpr __int128 MAX = std::numeric_limits<CAmount>::max();
    const auto clamp = [&](__int128 v) { return static_cast<CAmount>(v > MAX ? MAX : (v < -MAX ? -MAX : v)); };
    __int128 scaled = static_cast<__int128>(size) * old_value;
    if (old_size > 0) scaled /= old_size;
    const CAmount e = clamp(scaled);
    // GetFee is handed a 32-bit size here, so the 64-bit one is limited to that range first;
    // without this a negative or huge size would wrap in the cast.
    const CAmount bumped = clamp(static_cast<__int128>(old_value) + incremental.GetFee(static_cast<uint32_t>(std::clamp<int64_t>(size, 0, UINT32_MAX))));
    // The division above rounds down, so adding 1 keeps this bound strictly above the old fee
    // rate. A value already at the maximum is left alone, as adding 1 to it would be signed
    // overflow.
    CAmount m = std::max(e == std::numeric_limits<CAmount>::max() ? e : e + 1, bumped);
    if (convert_to) m = ExchangeRateMap::GetInstance().AmountForPolicyValue(m, *convert_to);
    return m;
}

// Works in four stages: find the single mempool transaction that spends the wallet's staking
// outputs, copy its staking inputs and lasting outputs into a new transaction, settle the fee,
// then sign, check, broadcast and commit. The fee takes one of two paths: choice.named pays it
// from other coins and leaves the withdrawn amount whole, otherwise it is cut from that amount.
// Errors up to and including the script check are thrown before anything is sent.
RPCHelpMan bumpwithdrawstakefee()
{
    std::string fee_rate_help = "Fee rate in ";
    fee_rate_help += REFERENCE_FEE_ATOM;
    fee_rate_help += "/vB for the replacement, converted into the fee asset at this node's exchange rate (default: the smallest increase "
                     "the network will accept).";
    return RPCHelpMan{
        "bumpwithdrawstakefee",
        "\nRe-send a pending stake withdrawal with a higher network fee (BIP125 replace-by-fee), for when\n"
        "the original is taking too long to confirm.\n\n"
        "The wallet's own bumpfee cannot do this: it requires every input to be one the wallet\n"
        "recognises as its own, and a staking output is a bare script that IsMine does not match \xe2\x80\x94 nor\n"
        "could the generic signer re-sign it. This rebuilds the very same withdrawal \xe2\x80\x94 same staking\n"
        "inputs, same destination, same re-staked remainder \xe2\x80\x94 and only moves value from the withdrawn\n"
        "amount to the fee, so the replacement is the original transaction paying more.\n\n"
        "The fee is paid in the asset, and from the coins, the pending withdrawal pays it with, unless\n"
        "fee_asset names an asset: then it is paid in that asset from this wallet's other coins, and the\n"
        "withdrawn amount arrives whole. The replacement must pay the fee value of the original plus one\n"
        "incremental relay fee, judged at this node's exchange rates.\n",
        {
            {"fee_rate", RPCArg::Type::AMOUNT, RPCArg::Presence::OPTIONAL_UNMARKED,
             fee_rate_help},
            {"fee_asset", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL_UNMARKED,
             "Label or hex id of the asset to pay the replacement's fee in, from this wallet's own transparent coins of it (any asset this node accepts for fees, the Korvite token included). Default: as the pending withdrawal pays it."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "txid", "the replacement transaction id"},
                      {RPCResult::Type::STR_HEX, "replaced_txid", "the transaction it replaces"},
                      {RPCResult::Type::AMOUNT, "old_fee", "the fee the original paid, in old_fee_asset"},
                      {RPCResult::Type::STR_HEX, "old_fee_asset", "the asset the original paid its fee in"},
                      {RPCResult::Type::AMOUNT, "fee", "the fee the replacement pays, in fee_asset"},
                      {RPCResult::Type::STR_HEX, "fee_asset", "the asset the replacement pays its fee in"},
                      {RPCResult::Type::AMOUNT, "amount", "KRV now arriving at the destination (the fee comes out of it unless the wallet's other coins pay it)"},
                      {RPCResult::Type::STR, "destination", "the receiving address (unchanged)"},
                  }},
        RPCExampleText{FormatCliExample("bumpwithdrawstakefee", "") + FormatCliExample("bumpwithdrawstakefee", "2")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // This has to come before the lock below, since GetSyncedStakingWallet expects its
            // caller to hold no wallet lock.
            const std::shared_ptr<CWallet> pwallet = GetSyncedStakingWallet(request);
            CWallet& wallet = *pwallet;
            // Held to the end of the command, so the references into mapWallet and the coins
            // chosen for the fee stay consistent until the replacement is committed.
            std::lock_guard lock(wallet.m_wallet_mutex);
            EnsureWalletIsUnlocked(wallet);
            // Must not grow or be reordered once the input loop below has run: inputs keeps
            // pointers to its elements.
            std::vector<StakeEntry> kept;
            for (StakeEntry& entry : ListStakeEntries(wallet)) {
                if (entry.withdrawing) kept.push_back(std::move(entry));
            }
            if (kept.empty()) throw MakeRPCError(-4, "there is no pending stake withdrawal to re-send");
            // A set, because one withdrawal can spend several staking outputs and must still count
            // as one spender. Two ids left here mean two separate withdrawals, and the command
            // does not choose between them.
            std::set<uint256> spenders;
            for (const StakeEntry& entry : kept) {
                for (const auto& [txid, wtx] : wallet.mapWallet) {
                    // Depth 0 excludes confirmed and conflicted transactions, and the mempool test
                    // excludes those the node no longer holds. An entry can therefore be marked
                    // withdrawing and still yield no spender, which the next check reports.
                    if (wtx.isAbandoned() || wallet.GetTxDepthInMainChain(wtx) != 0 || !wtx.InMempool()) continue;
                    for (const CTxIn& in : wtx.tx->vin) {
                        if (in.prevout == entry.outpoint) spenders.insert(txid);
                    }
                }
            }
            if (spenders.empty()) throw MakeRPCError(-4, "could not find the pending withdrawal transaction");
            if (spenders.size() > 1) throw MakeRPCError(-4, "more than one pending stake withdrawal; wait for them to confirm");
            const CWalletTx& pending = wallet.mapWallet.at(*spenders.begin());
            const CTransaction& old = *pending.tx;
            const std::string not_ours = "the pending withdrawal does not look like one this wallet built";

            // Version, lock time and, further down, each staking input's sequence are carried over
            // unchanged, because relative and absolute time locks are judged by these fields.
            CMutableTransaction spend;
            spend.nVersion = old.nVersion;
            spend.nLockTime = old.nLockTime;
            std::vector<const StakeEntry*> inputs;
            std::vector<FeeCoin> old_fee_coins;
            // Splits the old inputs. Staking inputs go straight into spend in their old order, so
            // spend.vin[i] belongs to inputs[i] and they form the first n_stake inputs that the
            // shared helpers expect. Other inputs are only remembered as fee coins; they are not
            // added to spend here.
            for (const CTxIn& in : old.vin) {
                const auto it = std::find_if(kept.begin(), kept.end(), [&](const StakeEntry& e) { return e.outpoint == in.prevout; });
                if (it != kept.end()) {
                    spend.vin.emplace_back(in.prevout, CScript(), in.nSequence);
                    inputs.push_back(&*it);
                    continue;
                }
                // The spent output is needed to reuse and sign a fee coin, and it is read from the
                // wallet's own copy of the previous transaction. The index is checked against that
                // copy before use.
                const CWalletTx* prev = wallet.GetWalletTx(in.prevout.hash);
                if (!prev || in.prevout.n >= prev->tx->vout.size()) throw MakeRPCError(-4, "the pending withdrawal spends an input this wallet cannot re-sign");
                old_fee_coins.push_back({in.prevout, prev->tx->vout[in.prevout.n]});
            }
            // Kept as an index and not a reference, since spend.vout still grows after it is set
            // and growth can move its elements.
            std::optional<size_t> withdrawal;
            std::optional<CAmount> old_fee;
            CAsset old_fee_asset;
            // Sorts the old outputs by kind: the fee output is read and left out, re-staked
            // remainders are copied, and the first remaining output that is copied becomes the
            // withdrawal. The order of the tests matters, as the later ones assume the fee and
            // staking outputs are already gone.
            for (size_t i = 0; i < old.vout.size(); ++i) {
                const CTxOut& out = old.vout[i];
                if (g_con_quillonmode && out.scriptPubKey.empty() && out.nValue.IsExplicit() && out.nAsset.IsExplicit()) {
                    old_fee = out.nValue.GetAmount();
                    old_fee_asset = out.nAsset.GetAsset();
                    continue;
                }
                if (MatchStakingScript(out.scriptPubKey)) {
                    spend.vout.push_back(out);
                    continue;
                }
                const bool unbonding_out = MatchMarkedPubKeyScript(out.scriptPubKey).has_value();
                // Past the first output, a plain script can only be change from fee coins. It is
                // dropped because the fee step creates new change; if no fee coin was spent, there
                // is nothing it could be change of, and the transaction is refused.
                if (i > 0 && !unbonding_out) {
                    if (old_fee_coins.empty()) throw MakeRPCError(-4, not_ours);
                    continue;
                }
                spend.vout.push_back(out);
                if (!withdrawal) withdrawal = spend.vout.size() - 1;
            }
            if (!withdrawal || !old_fee) throw MakeRPCError(-4, not_ours);
            CTxOut& paid = spend.vout[*withdrawal];
            // The wallet's own withdrawals pay explicitly; anything else is
            // not a withdrawal this command can rebuild.
            if (!paid.nValue.IsExplicit() || !paid.nAsset.IsExplicit()) throw MakeRPCError(-4, not_ours);
            // Without fee coins the old fee was cut from this output, so it is put back before the
            // new one is taken. An output of 99000 with an old fee of 1000 becomes 100000 again; a
            // new fee of 3000 then leaves 97000, not 96000. With fee coins the output was already
            // whole.
            if (old_fee_coins.empty()) paid.nValue = CBlindableValue(paid.nValue.GetAmount() + *old_fee);
            const bool to_unbonding = MatchMarkedPubKeyScript(paid.scriptPubKey).has_value();

            // By default the replacement pays as the original did: same asset, and from other
            // coins exactly when the original used some. A fee_asset argument replaces both parts
            // of the choice.
            FeeAssetChoice choice{old_fee_asset, !old_fee_coins.empty()};
            if (!request.m_params[1].isNull()) choice = ParseFeeAssetChoice(request.m_params[1]);
            RequireFeeAssetAccepted(choice);

            CFeeRate incremental = wallet.chain().relayIncrementalFee();
            // Sets a floor of 5000 per 1000 vB under the node's own increment, so a replacement of
            // 200 vB adds at least 1000 to the old fee value.
            if (incremental.GetFeePerK() < 5000) incremental = CFeeRate(5000);
            // The old fee and the new one may be in different assets, so the minimum is worked out
            // in policy-asset value and converted into the chosen asset at the end. Without the
            // open fee market both conversions are skipped.
            const CAmount old_value = g_con_any_asset_fees ? ExchangeRateMap::GetInstance().ValueInPolicyAsset(*old_fee, old_fee_asset) : *old_fee;
            const int64_t old_size = GetVirtualTransactionSize(old, 0, 0);
            const std::optional<CAsset> convert = g_con_any_asset_fees ? std::optional<CAsset>(choice.asset) : std::nullopt;
            // A function of size rather than a fixed amount, because each fee coin added makes the
            // transaction larger and raises the minimum. It captures locals by reference and must
            // not outlive this call.
            const MinFeeFn minimum = [&](int64_t size) { return ReplacementMinimumFee(size, old_value, incremental, old_size, convert); };
            std::optional<CFeeRate> explicit_rate;
            // Reading three decimals turns a rate per vB into the amount per 1000 vB that CFeeRate
            // holds: 2 becomes 2000.
            if (!request.m_params[0].isNull()) explicit_rate = CFeeRate(AmountFromJson(request.m_params[0], true, 3));

            const auto too_low = [&](CAmount at_rate, CAmount least) {
                return MakeRPCError(-8, "fee_rate is too low to replace the pending withdrawal: it would pay " + FormatMoney(at_rate) + " " +
                                            AssetDisplayName(choice.asset) + ", and the network requires at least " + FormatMoney(least) + " " +
                                            AssetDisplayName(choice.asset) + " (the original paid " + FormatMoney(*old_fee) + " " +
                                            AssetDisplayName(old_fee_asset) + ")");
            };
            const size_t n_stake = inputs.size();
            std::vector<CTxOut> stake_outputs;
            CAmount staked = 0;
            for (const StakeEntry* entry : inputs) {
                stake_outputs.push_back(entry->txout);
                staked += entry->amount;
            }
            std::vector<FeeCoin> used;
            CAmount fee = 0;
            if (choice.named) {
                std::vector<FeeCoin> preferred;
                // Old fee coins are offered first, but only those openly in the chosen asset. When
                // fee_asset switches to another asset, they drop out of the replacement and new
                // coins pay.
                for (const FeeCoin& coin : old_fee_coins) {
                    if (coin.txout.nAsset.IsExplicit() && coin.txout.nAsset.GetAsset() == choice.asset) preferred.push_back(coin);
                }
                const CCoinControl control;
                const CFeeRate rate = explicit_rate.value_or(GetMinimumFeeRate(wallet, control, nullptr));
                fee = PayFeeFromTransparentCoins(wallet, spend, n_stake, choice.asset, rate, minimum, preferred, used);
                // The size is known only once the coins are chosen, so the caller's rate is tested
                // afterwards. A rate that does not come out above the minimum is reported as an
                // error instead of being raised unasked.
                if (explicit_rate) {
                    std::vector<CTxOut> used_outputs;
                    for (const FeeCoin& coin : used) used_outputs.push_back(coin.txout);
                    const int64_t size = EstimateStakingSpendVsize(wallet, spend, n_stake, used_outputs);
                    const CAmount at_rate = explicit_rate->GetFeeInAsset(static_cast<uint32_t>(size), choice.asset);
                    if (minimum(size) >= at_rate) throw too_low(at_rate, minimum(size));
                }
            } else {
                // A zero-value fee output is added before sizing so that the estimate includes it.
                // It has to stay the last output, because the amount is filled in through back()
                // below.
                spend.vout.emplace_back(CBlindableAsset(choice.asset), CBlindableValue(0), CScript());
                const int64_t size = EstimateStakingSpendVsize(wallet, spend, n_stake, {});
                fee = minimum(size);
                if (explicit_rate) {
                    const CAmount at_rate = explicit_rate->GetFeeInAsset(static_cast<uint32_t>(size), choice.asset);
                    if (fee >= at_rate) throw too_low(at_rate, fee);
                    fee = at_rate;
                }
                if (to_unbonding) {
                    // Dividing first avoids overflow and rounds the cap down to a multiple of 10:
                    // 123456 staked gives 123 * 10 = 1230. The cap applies only when the
                    // withdrawal goes to an unbonding output and the fee comes out of it.
                    const CAmount cap = (staked / 1000) * 10;
                    if (fee > cap) {
                        throw MakeRPCError(-8, "a fee of " + FormatMoney(fee) + " KRV exceeds the most a stake may pay out of itself on its way out: " +
                                                   FormatMoney(cap) + " KRV, 1% of the " + FormatMoney(staked) +
                                                   " KRV in the staking outputs it spends. Pass fee_asset to pay the replacement's fee from this "
                                                   "wallet's other coins instead.");
                    }
                }
                // Looked up again by index, since appending the fee output may have moved the
                // elements and left the earlier reference paid dangling.
                CTxOut& out = spend.vout[*withdrawal];
                const CAmount w = out.nValue.GetAmount();
                // Equality is refused too, so the withdrawal keeps a positive value. What leaves
                // it goes entirely to the fee output, and inputs and outputs stay balanced.
                if (fee >= w) {
                    throw MakeRPCError(-4, "the withdrawn amount (" + FormatMoney(w) + " KRV) cannot pay a fee of " + FormatMoney(fee) + " KRV");
                }
                out.nValue = CBlindableValue(w - fee);
                spend.vout.back().nValue = CBlindableValue(fee);
                if (IsDust(out, wallet.chain().relayDustFee())) throw MakeRPCError(-4, "raising the fee that far would leave a dust output");
            }
            // Signing starts only after the last change to inputs and outputs, because a later
            // change would invalidate signatures that commit to them.
            SignFeeCoins(wallet, spend, n_stake, stake_outputs, used);
            const StakingSpendTexts texts{"the private key for staker %s is not available in this wallet", "failed to re-sign the staking spend",
                                          "constructed an invalid replacement (%s); nothing was sent", "failed to broadcast the replacement: %s"};
            // Read once and passed to both signing and checking, so the digest used to sign
            // matches the rules it is verified under.
            const bool v2 = StakeRecordsV2ForNextBlock(wallet.chain());
            for (size_t i = 0; i < n_stake; ++i) SignStakingInput(wallet, spend, i, inputs[i]->txout, inputs[i]->staker_key, v2, texts);
            CheckStakingInputs(spend, stake_outputs, v2, texts);
            const CScript destination_script = spend.vout[*withdrawal].scriptPubKey;
            const CAmount arriving = spend.vout[*withdrawal].nValue.GetAmount();
            const uint256 replaced = old.GetHash();
            const SharedTransaction tx = BroadcastStakingSpend(wallet, spend, texts);
            // Runs only after a successful broadcast: a refusal throws above, and the wallet
            // records no replacement for a transaction the node did not take.
            CommitStakingSpend(wallet, tx, replaced);

            UniValue out(UniValue::VOBJ);
            out.pushKV("txid", tx->GetHash().GetHex());
            out.pushKV("replaced_txid", replaced.GetHex());
            out.pushKV("old_fee", AmountToJson(*old_fee));
            out.pushKV("old_fee_asset", old_fee_asset.GetHex());
            out.pushKV("fee", AmountToJson(fee));
            out.pushKV("fee_asset", choice.asset.GetHex());
            out.pushKV("amount", AmountToJson(arriving));
            // An unbonding output is reported by a fixed word instead of an address. For other
            // scripts the field is left out when no destination can be extracted.
            if (to_unbonding) {
                out.pushKV("destination", "unbonding");
            } else if (CTxDestination dest; ExtractDestination(destination_script, dest)) {
                out.pushKV("destination", EncodeDestination(dest));
            }
            return out;
        },
    };
}

} // namespace wallet
