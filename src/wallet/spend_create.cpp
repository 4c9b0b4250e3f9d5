// Transaction creation: the checks and settings of a spend, its change
// destinations and size budget, the selection, then change per asset, the
// fee output and the inputs, an issuance or reissuance, the blinding plan
// and blinding, the fee in the fee asset and the change decision, signing
// and the final limits; with the retrying front end and the funding of a
// caller's transaction.
#include <wallet/spend.h>

#include <assets/exchange_rates.h>
#include <blind.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <common/args.h>
#include <interfaces/chain.h>
#include <issuance.h>
#include <logging.h>
#include <policy/policy.h>
#include <pos/policy_asset.h>
#include <primitives/chainmode.h>
#include <primitives/coin.h>
#include <random.h>
#include <script/sighash.h>
#include <serialize.h>
#include <supervision.h>
#include <supervision_registry.h>
#include <tinyformat.h>
#include <util/check.h>
#include <util/error.h>
#include <util/fees.h>
#include <wallet/fees.h>
#include <wallet/spend_size.h>
#include <wallet/wallet.h>

#include <algorithm>
#include <cassert>
#include <memory>
#include <numeric>
#include <variant>

namespace wallet {

namespace {

/** L(R): the bytes of the length prefix of a range proof of R bytes. */
int64_t ProofLengthBytes(int64_t r)
{
    if (r <= 252) return 2;
    if (r <= 65535) return 4;
    if (r <= 4294967295LL) return 6;
    return 10;
}

int64_t RangeProofSize(CAmount amount) { return int64_t(EstimateRangeProofSize(amount)); }

/** Virtual bytes a blinded output adds for its range proof. */
int64_t BlindedProofBytes(CAmount amount)
{
    const int64_t r = RangeProofSize(amount);
    return (r + ProofLengthBytes(r) + 138) / 4;
}

int64_t SerializedSize(const CTxOut& out) { return int64_t(GetSerializeSize(out, NET_PROTOCOL_VERSION)); }

CPubKey DestinationBlindingKey(const CTxDestination& dest)
{
    return std::visit(
        [](const auto& d) -> CPubKey {
            if constexpr (requires { d.blinding_pubkey; }) {
                return d.blinding_pubkey;
            } else {
                return CPubKey();
            }
        },
        dest);
}

bool IsCommittedValue(const CBlindableValue& value) { return value.IsCommitment(); }

/** The reservations of one creation: returned on every failure. */
struct Reservations {
    std::vector<std::unique_ptr<ReserveDestination>> list;
    void ReturnAll()
    {
        for (auto& r : list) r->ReturnDestination();
    }
};

/** The fee-asset sum over the selected coins' effective values. */
CAmount EffectiveSum(const std::set<InputCoin>& inputs)
{
    CAmount sum{0};
    for (const InputCoin& c : inputs) sum = SaturatingAdd(sum, c.m_effective_value);
    return sum;
}

std::string CommitmentWord(bool blinded) { return blinded ? "blinded" : "explicit"; }

/** One line naming every blinded input and output: what blinding hides, so
 *  written only when the selectcoins category is on. */
void LogBlindedTransaction(const CWallet& wallet, const std::vector<InputCoin>& inputs, const CMutableTransaction& tx,
                           const BlindDetails& plan)
{
    if (!GetLogger().WillLogCategory(BCLog::SELECTCOINS)) return;
    std::string line = "CreateTransaction created blinded transaction:\nIN: ";
    for (size_t i = 0; i < inputs.size(); ++i) {
        const CTxOut& out = inputs[i].m_txout;
        if (i > 0) line += "    ";
        line += tinyformat::format("#%d: %s [%s] (%s [%s])\n", i, inputs[i].m_value, CommitmentWord(!out.nValue.IsExplicit()),
                                   inputs[i].m_asset.GetHex(), CommitmentWord(!out.nAsset.IsExplicit()));
    }
    line += "OUT: ";
    for (size_t i = 0; i < tx.vout.size(); ++i) {
        const bool blinded = i < plan.o_pubkeys.size() && HasKeyLength(plan.o_pubkeys[i]);
        if (i > 0) line += "     ";
        line += tinyformat::format("#%d: %s%s [%s] (%s [%s])\n", i, tx.vout[i].IsFee() ? "[fee] " : "", plan.o_amounts[i],
                                   CommitmentWord(blinded), plan.o_assets[i].GetHex(), CommitmentWord(blinded));
    }
    wallet.WalletLogPrintf("%s\n", line);
}

/** The issuance blinding script of an input: OP_RETURN <txid> <index>. */
CScript IssuanceBlindingScript(const COutPoint& prevout)
{
    return CScript() << OP_RETURN << std::vector<unsigned char>(prevout.hash.begin(), prevout.hash.end()) << int64_t(prevout.n);
}

} // namespace

std::string FeeCalculationLine(CAmount fee, unsigned int bytes, const SmartFeeDetail& info)
{
    const auto pct = [](const BucketRangeTally& t) {
        const double total = t.totalConfirmed + t.inMempool + t.leftMempool;
        return total > 0 ? 100 * t.withinTarget / total : 0.0;
    };
    const BucketRangeTally& p = info.est.pass;
    const BucketRangeTally& f = info.est.fail;
    return tinyformat::format("Fee Calculation: Fee:%d Bytes:%u Tgt:%d (requested %d) Reason:\"%s\" Decay %.5f: Estimation: (%g - %g) "
                              "%.2f%% %.1f/(%.1f %d mem %.1f out) Fail: (%g - %g) %.2f%% %.1f/(%.1f %d mem %.1f out)\n",
                              fee, bytes, info.returnedTarget, info.desiredTarget, FeeReasonText(FeeEstimateReason(info.reason)),
                              info.est.decay, p.start, p.end, pct(p), p.withinTarget, p.totalConfirmed, p.inMempool, p.leftMempool,
                              f.start, f.end, pct(f), f.withinTarget, f.totalConfirmed, f.inMempool, f.leftMempool);
}

static bool CreateTransactionSteps(CWallet& wallet, const std::vector<WalletRecipient>& recipients, SharedTransaction& tx_out,
                                   CAmount& fee_out, int& change_position, bilingual_str& error, const CCoinControl& coin_control,
                                   SmartFeeDetail& fee_info, bool sign, BlindDetails* blinding, const IssuanceRequest* issuance,
                                   CAmount fee_asset_floor, CAmount* needed, Reservations& reserves)
{
    const CScript dummy_script = CScript() << OP_0;

    // 1. Preconditions.
    if (blinding || issuance) assert(g_con_quillonmode && "g_con_quillonmode");
    if (blinding) {
        blinding->Reset(false);
        blinding->recipient_dummy_allowed =
            (sign || coin_control.m_allow_blinding_dummy) ? (issuance ? IsIssuanceBlinded(*issuance) : true) : false;
    }
    // 2-3.
    CMutableTransaction txNew;
    assert(wallet.GetLastBlockHeight() >= 0 && wallet.HaveChain());
    txNew.nLockTime = ChooseAntiFeeSnipingLockTime(wallet.chain(), wallet.GetLastBlockHash(), wallet.GetLastBlockHeight());

    // 4.
    CoinSelectionParams params;
    params.m_avoid_partial_spends = coin_control.m_avoid_partial_spends;
    params.m_fee_asset = coin_control.m_fee_asset.value_or(g_policy_asset);
    const CAsset fee_asset = params.m_fee_asset;

    // 5. Fees in any asset need a rate for the fee asset.
    if (g_con_any_asset_fees) {
        const auto rates = ExchangeRateMap::GetInstance().Snapshot();
        if (std::none_of(rates.begin(), rates.end(), [](const auto& e) { return e.second > 0; })) {
            error = Translate("This node accepts no asset for transaction fees yet, so nothing can be sent. Write the fee whitelist first: "
                              "list assets and prices in exchangerates.json or with setfeeexchangerates, or set up a price server. "
                              "Receiving is not affected.");
            return false;
        }
        if (ExchangeRateMap::GetInstance().ValueInPolicyAsset(100000000, fee_asset) == 0) {
            error = Translate("The chosen fee asset is not accepted (no exchange rate on this node); choose a different fee asset");
            return false;
        }
    }

    // 6.
    AssetAmountMap recipient_sums{{fee_asset, 0}};
    params.m_long_term_feerate = wallet.m_consolidate_feerate;
    std::vector<CRecipient> as_recipients;
    for (const auto& r : recipients) as_recipients.push_back({r.script, r.amount, r.asset, r.blinding_pubkey, r.subtract_fee});
    const OutputType change_type = wallet.TransactionChangeType(coin_control.m_change_type ? coin_control.m_change_type
                                                                                           : wallet.m_default_change_type,
                                                                as_recipients);

    // 7. One change reservation, and one more per asset met.
    reserves.list.push_back(std::make_unique<ReserveDestination>(&wallet, change_type));
    std::set<CAsset> seen;
    int subtract_count{0};
    for (const WalletRecipient& r : recipients) {
        if (seen.insert(r.asset).second) reserves.list.push_back(std::make_unique<ReserveDestination>(&wallet, change_type));
        if (!IsIssuancePlaceholder(r.asset)) {
            CAmount& sum = recipient_sums[r.asset];
            sum = SaturatingAdd(sum, r.amount);
        }
        if (r.subtract_fee) {
            if (r.asset != fee_asset) {
                error = tinyformat::format(Translate("Cannot subtract the fee from an output of asset %s while paying the fee in %s: the fee "
                                                     "is taken out of that output, so it is necessarily paid in that output's asset."),
                                           r.asset.GetHex(), fee_asset.GetHex());
                return false;
            }
            ++subtract_count;
            params.m_subtract_fee_outputs = true;
        }
    }

    // 8. Assets of the pre-selected outpoints (an index past the outputs is
    //    an unknown outpoint: selection then ends without a result).
    const auto preselected_asset = [&](const COutPoint& outpoint) -> std::optional<CAsset> {
        if (const CWalletTx* wtx = wallet.GetWalletTx(outpoint.hash)) {
            if (outpoint.n >= wtx->tx->vout.size()) return std::nullopt;
            return wtx->GetOutputAsset(wallet, outpoint.n);
        }
        if (const auto out = coin_control.FindExternalOutput(outpoint); out && out->nAsset.IsExplicit()) return out->nAsset.GetAsset();
        return std::nullopt;
    };
    for (const COutPoint& outpoint : coin_control.SelectedOutpoints()) {
        const auto asset = preselected_asset(outpoint);
        if (!asset) continue;
        if (seen.insert(*asset).second) reserves.list.push_back(std::make_unique<ReserveDestination>(&wallet, change_type));
    }

    // 9. Change destinations.
    std::map<CAsset, std::pair<int, CScript>> change_scripts;
    std::map<CAsset, std::optional<CPubKey>> change_keys;
    if (!coin_control.m_change_destinations.empty()) {
        for (const auto& [asset, dest] : coin_control.m_change_destinations) {
            change_scripts[asset] = {-1, GetScriptForDestination(dest)};
            const CPubKey key = DestinationBlindingKey(dest);
            change_keys[asset] = key.IsValid() ? std::optional<CPubKey>(key) : std::nullopt;
        }
    } else {
        size_t index = 0;
        for (const auto& [asset, sum] : recipient_sums) {
            CTxDestination dest;
            bilingual_str reserve_error;
            if (index < reserves.list.size() && reserves.list[index]->GetReservedDestination(dest, true, reserve_error)) {
                change_scripts[asset] = {int(index), GetScriptForDestination(dest)};
                ++index;
            } else {
                // Not an error yet: only a change output of this asset needs it.
                error = Translate("Transaction needs a change address, but we can't generate it.") + Untranslated(" ") +
                        (reserve_error.empty() ? Translate("Please call keypoolrefill first") : reserve_error);
                change_scripts[asset] = {-1, dummy_script};
            }
        }
        for (const COutPoint& outpoint : coin_control.SelectedOutpoints()) {
            const auto asset = preselected_asset(outpoint);
            if (!asset || change_scripts.count(*asset)) continue;
            CTxDestination dest;
            bilingual_str reserve_error;
            bool got = false;
            if (index < reserves.list.size()) got = reserves.list[index]->GetReservedDestination(dest, true, reserve_error);
            if (index >= reserves.list.size() || (!got && reserve_error.empty())) {
                reserve_error = Translate("Keypool ran out, please call keypoolrefill first");
            }
            if (!got) {
                error = Translate("Transaction needs a change address, but we can't generate it.") + Untranslated(" ") + reserve_error;
                return false;
            }
            const CScript script = GetScriptForDestination(dest);
            CHECK_NONFATAL(IsValidDestination(dest) != (script == dummy_script));
            change_scripts[*asset] = {int(index), script};
            ++index;
        }
    }
    assert(change_scripts.size() > 0 && "mapScriptChange.size() > 0");

    // 10. The change prototype.
    CTxOut change_prototype(CBlindableAsset(change_scripts.begin()->first), CBlindableValue(CAmount{0}),
                            change_scripts.begin()->second.second);
    params.m_change_output_size = SerializedSize(change_prototype);

    // 11. Coins and what they make available per asset.
    std::vector<COutput> coins;
    AvailableCoins(wallet, coins, &coin_control, 1, MAX_MONEY, MAX_MONEY, 0, nullptr);
    AssetAmountMap available;
    for (const COutput& c : coins) {
        const CAmount v = c.wtx->GetOutputValueOut(wallet, unsigned(c.n));
        if (v <= 0) continue;
        CAmount& a = available[c.wtx->GetOutputAsset(wallet, unsigned(c.n))];
        a = SaturatingAdd(a, v);
    }
    CAmount largest{0};
    for (const auto& [asset, sum] : available) largest = std::max(largest, sum);
    int64_t r_max = RangeProofSize(largest);
    for (const COutPoint& outpoint : coin_control.SelectedOutpoints()) {
        if (!wallet.GetWalletTx(outpoint.hash) && coin_control.FindExternalOutput(outpoint)) r_max = RangeProofSize(MAX_MONEY);
    }

    // 12. Change sizes.
    int64_t extra_change_count{0};
    bool blinded_default{false};
    if (g_con_quillonmode) {
        if (!params.m_subtract_fee_outputs) {
            for (const auto& [asset, sum] : recipient_sums) {
                if (asset == fee_asset) continue;
                const auto it = available.find(asset);
                if (it != available.end() && it->second > sum) ++extra_change_count;
            }
        }
        blinded_default = Params().DefaultBlindedAddresses();
    }
    const bool blinded_addresses = wallet.m_args.GetBoolArg("-blindedaddresses", blinded_default);
    bool change_blinded_planned{false};
    int64_t blinded_change_size{0};
    if (g_con_quillonmode) {
        const int64_t explicit_size = SerializedSize(change_prototype);
        if (blinding) {
            // A 33-byte value commitment and a 33-byte nonce, then the proofs.
            blinded_change_size = explicit_size + (33 - 9) + (33 - 1) + (r_max + ProofLengthBytes(r_max) + 138) / 4;
            bool any_key = std::any_of(recipients.begin(), recipients.end(), [](const auto& r) { return r.blinding_pubkey.IsFullyValid(); });
            for (const auto& [asset, key] : change_keys) any_key = any_key || key.has_value();
            change_blinded_planned = (extra_change_count > 0 && blinded_addresses) || (issuance && IsIssuanceBlinded(*issuance)) || any_key;
            params.m_change_output_size = change_blinded_planned ? blinded_change_size : explicit_size;
        } else {
            params.m_change_output_size = explicit_size;
        }
    }

    // 13-15. Rates.
    params.m_change_spend_size = EstimateSignedInputSize(change_prototype, wallet, false);
    if (params.m_change_spend_size == -1) params.m_change_spend_size = 91;
    params.m_discard_feerate = GetDiscardRate(wallet);
    fee_info = SmartFeeDetail{};
    params.m_effective_feerate = GetMinimumFeeRate(wallet, coin_control, &fee_info);
    if (coin_control.m_feerate && params.m_effective_feerate > *coin_control.m_feerate) {
        error = tinyformat::format(Translate("Fee rate (%s) is lower than the minimum fee rate setting (%s)"),
                                   coin_control.m_feerate->ToString(EstimateMode::RFA_VB),
                                   params.m_effective_feerate.ToString(EstimateMode::RFA_VB));
        return false;
    }
    if (fee_info.reason == FEE_REASON_FALLBACK_FEE && !wallet.m_allow_fallback_fee) {
        error = Translate("Fee estimation failed. Fallbackfee is disabled. Wait a few blocks or enable -fallbackfee.");
        return false;
    }
    const auto fee_of = [&](int64_t bytes) {
        return params.m_effective_feerate.GetFeeInAsset(uint32_t(std::max<int64_t>(0, bytes)), fee_asset);
    };

    // 16.
    ComputeChangeCosts(params);
    params.m_tx_noinputs_size = params.m_subtract_fee_outputs ? 0 : (g_con_quillonmode ? 57 : 11);

    // 17. Supervised assets move only in explicit transactions.
    bool explicit_required{false};
    bool may_need_dummy{false};
    const auto any_confidential = [&] {
        return std::any_of(recipients.begin(), recipients.end(), [](const auto& r) { return r.blinding_pubkey.IsFullyValid(); });
    };
    bool explicit_path = issuance && issuance->supervised;
    if (!explicit_path && blinding) {
        const int height = Params().GetConsensus().supervised_assets_height;
        const bool active = wallet.GetLastBlockHeight() + 1 >= height && height > 0;
        may_need_dummy = true;
        if (active) {
            const SupervisionRegistry& registry = GetSupervisionRegistry();
            bool touches = registry.IsSupervised(fee_asset);
            for (const auto& r : recipients) touches = touches || registry.IsSupervised(r.asset);
            if (!registry.IsEmpty() && touches) explicit_path = true;
        }
    }
    if (explicit_path) {
        if (any_confidential()) {
            error = Translate("Cannot send a supervised asset to a confidential address: consensus must be able to read the output to freeze "
                              "it, so supervised assets are always explicit.");
            return false;
        }
        explicit_required = true;
        may_need_dummy = false;
    }

    // 18. Recipient outputs.
    for (const WalletRecipient& r : recipients) {
        CTxOut out(CBlindableAsset(r.asset), CBlindableValue(r.amount), r.script);
        out.nNonce = NonceForKey(r.blinding_pubkey);
        if (!params.m_subtract_fee_outputs) params.m_tx_noinputs_size += SerializedSize(out);
        if (r.asset == fee_asset && IsDust(out, wallet.chain().relayDustFee())) {
            error = Translate("Transaction amount too small");
            return false;
        }
        txNew.vout.push_back(out);
        if (blinding) {
            blinding->o_pubkeys.push_back(r.blinding_pubkey);
            if (r.blinding_pubkey.IsFullyValid()) {
                blinding->num_to_blind += 1;
                blinding->recipient_blind_index = int32_t(txNew.vout.size() - 1);
                may_need_dummy = false;
                if (!params.m_subtract_fee_outputs) params.m_tx_noinputs_size += 24 + BlindedProofBytes(r.amount);
            }
        }
    }

    // 19. Blinding and change budget.
    const int64_t dummy_size = 136 + BlindedProofBytes(0);
    bool dummy_budgeted{false};
    bool issuance_change_forced{false};
    if (may_need_dummy && !params.m_subtract_fee_outputs) {
        dummy_budgeted = true;
        if (change_blinded_planned) {
            if (issuance && IsIssuanceBlinded(*issuance)) {
                const int64_t previous = params.m_change_output_size;
                params.m_tx_noinputs_size += previous;
                params.m_change_output_size = 0;
                ComputeChangeCosts(params);
                issuance_change_forced = true;
                params.m_tx_noinputs_size += extra_change_count * previous;
            } else {
                params.m_tx_noinputs_size += dummy_size;
            }
        }
    }
    if (!issuance_change_forced && extra_change_count > 0) {
        extra_change_count -= 1;
        params.m_tx_noinputs_size += extra_change_count * params.m_change_output_size;
    }

    // 20. Issuance budget.
    if (issuance) {
        std::vector<const CTxOut*> placeholders;
        for (const CTxOut& out : txNew.vout) {
            if (out.nAsset.IsExplicit() && IsIssuancePlaceholder(out.nAsset.GetAsset())) placeholders.push_back(&out);
        }
        const int64_t p = int64_t(placeholders.size());
        if (p > 0) params.m_tx_noinputs_size += (34 - p) * 2;
        if (IsIssuanceBlinded(*issuance)) {
            for (const CTxOut* out : placeholders) {
                const int64_t r = RangeProofSize(out->nValue.GetAmount());
                const int64_t k = r <= 252 ? 133 : r <= 65535 ? 135 : r <= 4294967295LL ? 137 : 141;
                params.m_tx_noinputs_size += (r + k + 3) / 4;
            }
        } else {
            params.m_tx_noinputs_size += 9 * p;
        }
    }

    // 21. Targets.
    AssetAmountMap targets = recipient_sums;
    CAmount& fee_target = targets[fee_asset];
    fee_target = SaturatingAdd(fee_target, fee_of(params.m_tx_noinputs_size));
    fee_target = std::max(fee_target, fee_asset_floor);

    // 22.
    if (explicit_required) {
        const bool had = !coins.empty();
        coins.erase(KeepExplicitOutputs(coins.begin(), coins.end()), coins.end());
        if (had && coins.empty()) {
            error = Translate("This wallet holds only confidential coins, and a supervised asset must be moved in a fully explicit "
                              "transaction. Send some funds to an unconfidential address of this wallet first, then retry.");
            return false;
        }
    }

    // 23. Select.
    CreationSelectionState state{wallet, coins, targets, coin_control, params, fee_asset_floor, blinding, change_blinded_planned,
                                 blinded_change_size, extra_change_count, dummy_budgeted, dummy_size, issuance_change_forced};
    const std::optional<SelectionResult> selection = SelectInputsAdjustingForBlinding(state);
    if (!selection) {
        error = Translate("Insufficient funds");
        return false;
    }
    const std::set<InputCoin>& selected = selection->GetInputSet();

    // 24.
    bool blind_needed{false};
    if (blinding) {
        blind_needed = (issuance && IsIssuanceBlinded(*issuance)) ||
                       std::any_of(blinding->o_pubkeys.begin(), blinding->o_pubkeys.end(), [](const CPubKey& k) { return k.IsFullyValid(); }) ||
                       std::any_of(selected.begin(), selected.end(), [](const InputCoin& c) { return !IsExplicitOutput(c.m_txout); });
    }

    // 25. Change and fee per asset.
    AssetAmountMap change_and_fee = selection->GetSelectedValue();
    for (const auto& [asset, sum] : recipient_sums) {
        CAmount& entry = change_and_fee[asset];
        entry = SaturatingSub(entry, sum);
    }
    change_and_fee.try_emplace(fee_asset, 0);
    std::erase_if(change_and_fee, [&](const auto& e) { return e.first != fee_asset && e.second == 0; });

    // 26. Change positions.
    const size_t slot_count = txNew.vout.size() + change_and_fee.size();
    std::vector<std::optional<CAsset>> slots(slot_count);
    FastRandomContext rng;
    if (change_position != -1) {
        if (change_position < 0 || size_t(change_position) >= slot_count) {
            error = Translate("Transaction change output index out of range");
            return false;
        }
        slots[size_t(change_position)] = fee_asset;
    }
    for (const auto& [asset, amount] : change_and_fee) {
        if (asset == fee_asset && change_position != -1) continue;
        size_t index;
        do {
            index = size_t(rng.randrange(slot_count));
        } while (slots[index]);
        slots[index] = asset;
        if (asset == fee_asset) change_position = int(index);
    }

    // 27. Change outputs.
    for (size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i]) continue;
        const CAsset& asset = *slots[i];
        const CAmount amount = change_and_fee.at(asset);
        assert(amount >= 0 && "change_and_fee >= 0");
        const auto script_it = change_scripts.find(asset);
        if (script_it == change_scripts.end()) {
            error = Untranslated(tinyformat::format("No change destination provided for asset %s", asset.GetHex()));
            return false;
        }
        CTxOut out(CBlindableAsset(asset), CBlindableValue(amount), script_it->second.second);
        if (blinding) {
            std::optional<CPubKey> key;
            if (amount <= 0) {
                assert(asset == params.m_fee_asset && "asset == coin_selection_params.m_fee_asset");
            } else if (const auto k = change_keys.find(asset); k != change_keys.end()) {
                if (k->second) {
                    blinding->change_blind_requested = true;
                    key = k->second;
                }
            } else if (!explicit_required && (blind_needed || blinded_addresses)) {
                key = wallet.GetBlindingPubKey(out.scriptPubKey);
            }
            if (key) {
                assert(key->IsFullyValid() && "blind_pub->IsFullyValid()");
                blinding->o_pubkeys.insert(blinding->o_pubkeys.begin() + i, *key);
                blinding->num_to_blind += 1;
                blinding->num_change_to_blind += 1;
                blinding->change_blind_index = int32_t(i);
                out.nNonce = NonceForKey(*key);
            } else {
                blinding->o_pubkeys.insert(blinding->o_pubkeys.begin() + i, CPubKey());
            }
        }
        txNew.vout.insert(txNew.vout.begin() + i, out);
        if (blinding && blinding->recipient_blind_index >= int32_t(i)) blinding->recipient_blind_index += 1;
    }

    // 28. The fee output.
    if (g_con_quillonmode && params.m_effective_feerate > CFeeRate(0)) {
        CTxOut fee_output(CBlindableAsset(fee_asset), CBlindableValue(CAmount{0}), CScript());
        assert(fee_output.IsFee() && "fee.IsFee()");
        txNew.vout.push_back(fee_output);
        if (blinding) blinding->o_pubkeys.push_back(CPubKey());
    }
    assert(change_position != -1 && "nChangePosInOut != -1");

    // 29. Inputs in random order.
    const std::vector<InputCoin> inputs = selection->GetShuffledInputVector();
    const bool rbf = coin_control.m_signal_rbf.value_or(wallet.m_signal_rbf);
    const uint32_t sequence = rbf ? 0xFFFFFFFD : 0xFFFFFFFE;
    int reissuance_index{-1};
    uint256 token_asset_blinder;
    for (const InputCoin& coin : inputs) {
        txNew.vin.emplace_back(coin.m_outpoint, CScript(), sequence);
        if (issuance && coin.m_asset == issuance->reissue_token && !issuance->reissue_token.IsNull()) {
            reissuance_index = int(txNew.vin.size() - 1);
            token_asset_blinder = coin.m_asset_blinding_factor;
        }
    }

    // 30. Issuance or reissuance.
    std::vector<CKey> issuance_keys;
    std::vector<CKey> token_keys;
    if (issuance) {
        assert(txNew.vin.size() > 0 && "txNew.vin.size() > 0");
        int asset_pos{-1};
        int token_pos{-1};
        for (size_t i = 0; i < txNew.vout.size(); ++i) {
            if (!txNew.vout[i].nAsset.IsExplicit()) continue;
            const CAsset a = txNew.vout[i].nAsset.GetAsset();
            if (a == IssuancePlaceholderAsset()) asset_pos = int(i);
            if (a == IssuancePlaceholderToken()) token_pos = int(i);
        }
        const bool new_issuance = issuance->reissue_asset.IsNull() && issuance->reissue_token.IsNull();
        if (new_issuance && (asset_pos != -1 || token_pos != -1)) {
            const COutPoint& first = txNew.vin[0].prevout;
            uint256 entropy;
            if (issuance->supervised) {
                entropy = ComputeSupervisedAssetEntropy(first, issuance->contract_hash, issuance->supervision_policy);
            } else {
                GenerateAssetEntropy(entropy, first, issuance->contract_hash);
            }
            CAsset asset_id;
            CAsset token_id;
            CalculateAsset(asset_id, entropy);
            CalculateReissuanceToken(token_id, entropy, issuance->blind_issuance);
            const CScript blind_script = IssuanceBlindingScript(first);
            CAssetIssuance& iss = txNew.vin[0].assetIssuance;
            iss.assetEntropy = issuance->contract_hash;
            if (asset_pos != -1) {
                iss.nAmount = txNew.vout[size_t(asset_pos)].nValue;
                txNew.vout[size_t(asset_pos)].nAsset = CBlindableAsset(asset_id);
                if (issuance->blind_issuance && blinding) {
                    issuance_keys.push_back(wallet.GetBlindingKey(&blind_script));
                    blinding->num_to_blind += 1;
                }
            }
            if (token_pos != -1) {
                iss.nInflationKeys = txNew.vout[size_t(token_pos)].nValue;
                txNew.vout[size_t(token_pos)].nAsset = CBlindableAsset(token_id);
                if (issuance->blind_issuance && blinding) {
                    token_keys.push_back(wallet.GetBlindingKey(&blind_script));
                    blinding->num_to_blind += 1;
                    if (asset_pos == -1) {
                        iss.nAmount = CBlindableValue(CAmount{0});
                        issuance_keys.push_back(wallet.GetBlindingKey(&blind_script));
                        blinding->num_to_blind += 1;
                    }
                }
            }
            iss.denomination = issuance->denomination;
            if (issuance->supervised) {
                size_t pos = txNew.vout.size();
                while (pos > 0 && txNew.vout[pos - 1].IsFee()) --pos;
                txNew.vout.insert(txNew.vout.begin() + pos, CTxOut(CBlindableAsset(asset_id), CBlindableValue(CAmount{0}),
                                                                   MakeSupervisionPolicyScript(asset_id, issuance->supervision_policy)));
                if (blinding) blinding->o_pubkeys.insert(blinding->o_pubkeys.begin() + pos, CPubKey());
                if (blinding && blinding->recipient_blind_index >= int32_t(pos)) blinding->recipient_blind_index += 1;
                if (blinding && blinding->change_blind_index >= int32_t(pos)) blinding->change_blind_index += 1;
                if (change_position >= int(pos)) change_position += 1;
            }
        } else if (!new_issuance && asset_pos != -1) {
            assert(reissuance_index != -1 && "reissuance_index != -1");
            txNew.vout[size_t(asset_pos)].nAsset = CBlindableAsset(issuance->reissue_asset);
            CAssetIssuance& iss = txNew.vin[size_t(reissuance_index)].assetIssuance;
            iss.assetBlindingNonce = token_asset_blinder.IsNull() ? uint256::ONE : token_asset_blinder;
            iss.assetEntropy = issuance->entropy;
            iss.nAmount = txNew.vout[size_t(asset_pos)].nValue;
            CAsset confidential_token;
            CalculateReissuanceToken(confidential_token, issuance->entropy, true);
            if (confidential_token == issuance->reissue_token && blinding) {
                const CScript blind_script = IssuanceBlindingScript(txNew.vin[size_t(reissuance_index)].prevout);
                issuance_keys.resize(size_t(reissuance_index));
                issuance_keys.push_back(wallet.GetBlindingKey(&blind_script));
                blinding->num_to_blind += 1;
            }
        }
    }

    // 31. Measure a blinded trial copy.
    const auto blind = [&](CMutableTransaction& mtx) {
        return BlindTransaction(blinding->i_amount_blinds, blinding->i_asset_blinds, blinding->i_assets, blinding->i_amounts,
                                blinding->o_amount_blinds, blinding->o_asset_blinds, blinding->o_pubkeys, issuance_keys, token_keys, mtx);
    };
    CMutableTransaction trial = txNew;
    const auto measure_trial = [&]() -> bool {
        trial = txNew;
        const int ret = blind(trial);
        assert(ret != -1 && "ret != -1");
        if (ret != blinding->num_to_blind) {
            error = Translate("Unable to blind the transaction properly. This should not happen.");
            return false;
        }
        return true;
    };
    if (blinding) {
        if (!blinding->Fill(wallet, txNew, inputs, error)) return false;
        if (!measure_trial()) return false;
    }
    SignedTxSize size = EstimateSignedTxSize(CTransaction(blinding ? trial : txNew), wallet, &coin_control);
    if (size.vsize == -1) {
        error = Translate("Missing solving data for estimating transaction size");
        return false;
    }

    // 32. The fee.
    CAmount fee_needed = fee_of(size.vsize);
    CAmount fee = fee_needed;
    CTxOut& change_out = txNew.vout[size_t(change_position)];
    if (!params.m_subtract_fee_outputs) change_out.nValue = CBlindableValue(SaturatingSub(change_out.nValue.GetAmount(), fee_needed));
    CAmount amt = change_out.nValue.GetAmount();
    const bool dust = IsDust(change_out, params.m_discard_feerate);

    // 33. Keep, drop or burn the fee-asset change.
    const auto valid_len = [](const CPubKey& k) { return HasKeyLength(k); };
    const bool cb = blinding && valid_len(blinding->o_pubkeys[size_t(change_position)]);
    const int cnt = blinding ? int(std::count_if(blinding->o_pubkeys.begin(), blinding->o_pubkeys.end(), valid_len)) : 0;
    const bool inb = std::any_of(selected.begin(), selected.end(), [](const InputCoin& c) { return IsBlindedOutput(c.m_txout); });
    enum class Outcome { KEEP, DROP_CHECKED, DROP_BLINDED, DROP_BLINDED_CHECKED, SHORT, BURN };
    Outcome outcome;
    const CAmount cost_of_change = params.m_cost_of_change;
    if (!cb) {
        outcome = (dust || amt <= cost_of_change) ? Outcome::DROP_CHECKED : Outcome::KEEP;
    } else if (blinding->recipient_dummy_allowed && !inb && blinding->dummy_output_index == -1 && cnt == 2 && blinding->num_to_blind > 2) {
        if (dust) {
            outcome = Outcome::DROP_BLINDED;
        } else if (amt > cost_of_change) {
            outcome = Outcome::KEEP;
        } else {
            outcome = Outcome::DROP_BLINDED;
        }
    } else if (blinding->recipient_dummy_allowed && !inb && blinding->dummy_output_index == -1 && cnt == 2) {
        if (issuance_change_forced && amt < 0) {
            outcome = Outcome::SHORT;
        } else {
            outcome = dust ? Outcome::BURN : Outcome::KEEP;
        }
    } else if (issuance_change_forced && amt < 0 && cnt == 1) {
        outcome = Outcome::SHORT;
    } else if (dust && cnt == 1) {
        outcome = Outcome::BURN;
    } else if (dust) {
        outcome = Outcome::DROP_BLINDED_CHECKED;
    } else if (amt > cost_of_change || cnt == 1) {
        outcome = Outcome::KEEP;
    } else {
        outcome = Outcome::DROP_BLINDED_CHECKED;
    }

    if (outcome == Outcome::SHORT) {
        if (needed) *needed = SaturatingSub(EffectiveSum(selected), amt);
        error = Translate("Insufficient funds");
        return false;
    }
    const auto remeasure = [&]() -> bool {
        change_position = -1;
        size = EstimateSignedTxSize(CTransaction(blinding ? trial : txNew), wallet, &coin_control);
        if (size.vsize == -1) {
            error = Translate("Missing solving data for estimating transaction size");
            return false;
        }
        fee_needed = fee_of(size.vsize);
        amt = 0;
        return true;
    };
    const auto erase_output = [&](size_t pos) {
        txNew.vout.erase(txNew.vout.begin() + pos);
        if (blinding) {
            if (pos < trial.vout.size()) trial.vout.erase(trial.vout.begin() + pos);
            if (pos < trial.witness.vtxoutwit.size()) trial.witness.vtxoutwit.erase(trial.witness.vtxoutwit.begin() + pos);
            blinding->o_amounts.erase(blinding->o_amounts.begin() + pos);
            blinding->o_assets.erase(blinding->o_assets.begin() + pos);
            blinding->o_pubkeys.erase(blinding->o_pubkeys.begin() + pos);
            if (pos < blinding->o_amount_blinds.size()) blinding->o_amount_blinds.erase(blinding->o_amount_blinds.begin() + pos);
            if (pos < blinding->o_asset_blinds.size()) blinding->o_asset_blinds.erase(blinding->o_asset_blinds.begin() + pos);
            if (blinding->change_blind_index > int32_t(pos)) blinding->change_blind_index -= 1;
        }
    };
    if (outcome == Outcome::BURN) {
        change_out.scriptPubKey = CScript() << OP_RETURN;
        change_out.nValue = CBlindableValue(CAmount{0});
        if (blinding) trial.vout[size_t(change_position)].scriptPubKey = change_out.scriptPubKey;
        if (!remeasure()) return false;
    } else if (outcome != Outcome::KEEP) {
        const bool checked = outcome == Outcome::DROP_CHECKED || outcome == Outcome::DROP_BLINDED_CHECKED;
        const bool blinded_drop = outcome == Outcome::DROP_BLINDED || outcome == Outcome::DROP_BLINDED_CHECKED;
        const size_t pos = size_t(change_position);
        if (checked && blinding && blinding->dummy_output_index != -1) {
            const size_t dummy_pos = size_t(blinding->dummy_output_index);
            assert(dummy_pos > (size_t)change_position && "dummy_pos > (size_t) nChangePosInOut");
            assert(dummy_pos < txNew.vout.size() && "dummy_pos < txNew.vout.size()");
            erase_output(dummy_pos);
            blinding->num_to_blind -= 1;
            blinding->dummy_output_index = -1;
            wallet.WalletLogPrintf("Dropping the blinding dummy output at index %d along with the change it was added for.\n", dummy_pos);
        }
        erase_output(pos);
        if (blinding && blinding->recipient_blind_index > int32_t(pos)) blinding->recipient_blind_index -= 1;
        slots[pos].reset();
        slots.erase(slots.begin() + pos);
        if (blinded_drop) {
            blinding->num_to_blind -= 1;
            blinding->num_change_to_blind -= 1;
            if (blinding->num_to_blind <= 1) {
                blinding->Reset(true);
                if (!blinding->Fill(wallet, txNew, inputs, error)) return false;
                // The plan may have changed the outputs: measure it anew.
                if (!measure_trial()) return false;
            }
        }
        if (!remeasure()) return false;
    }

    // 34. Fee coverage.
    const CAmount fee_asset_total = change_and_fee.at(fee_asset);
    if (!params.m_subtract_fee_outputs) {
        if (SaturatingSub(fee_asset_total, amt) < fee_needed) {
            if (needed) {
                *needed = SaturatingSub(SaturatingAdd(SaturatingAdd(fee_needed, EffectiveSum(selected)), amt), fee_asset_total);
                error = Translate("Insufficient funds");
                return false;
            }
            wallet.WalletLogPrintf("ERROR: not enough coins to cover for fee (needed: %d, total: %d, change: %d)\n", fee_needed,
                                   fee_asset_total, amt);
            error = Translate("Could not cover fee");
            return false;
        }
        fee = SaturatingSub(fee_asset_total, amt);
    }

    // 35. Fee taken from the recipients.
    if (params.m_subtract_fee_outputs) {
        const CAmount to_reduce = SaturatingSub(SaturatingAdd(fee_needed, amt), fee_asset_total);
        const CAmount n = subtract_count;
        bool first = true;
        size_t out_index = 0;
        for (const WalletRecipient& r : recipients) {
            while (out_index < slots.size() && slots[out_index]) ++out_index;
            // Outputs added by the plan or an issuance come after every
            // recipient's, so walking past change positions is enough.
            CTxOut& out = txNew.vout[out_index];
            ++out_index;
            if (!r.subtract_fee) continue;
            if (r.asset != fee_asset) {
                error = Untranslated(tinyformat::format("Wallet does not support more than one type of fee at a time, therefore can not "
                                                        "subtract fee from address amount, which is of a different asset id. fee asset: "
                                                        "%s recipient asset: %s",
                                                        fee_asset.GetHex(), r.asset.GetHex()));
                return false;
            }
            CAmount value = out.nValue.GetAmount() - to_reduce / n;
            if (first) {
                value -= to_reduce % n;
                first = false;
            }
            out.nValue = CBlindableValue(value);
            if (IsDust(out, wallet.chain().relayDustFee())) {
                error = value < 0 ? Translate("The transaction amount is too small to pay the fee")
                                  : Translate("The transaction amount is too small to send after the fee has been deducted");
                return false;
            }
        }
        fee = fee_needed;
    }

    // 36. Change destinations in use.
    for (const auto& slot : slots) {
        if (!slot) continue;
        const auto it = change_scripts.find(*slot);
        if (it == change_scripts.end()) continue;
        const bool dummy = it->second.second == dummy_script;
        change_scripts.erase(it);
        if (dummy) return false; // the error left when no change address could be had
    }
    if (g_con_quillonmode) {
        for (CTxOut& out : txNew.vout) {
            if (out.IsFee()) {
                out.nValue = CBlindableValue(fee);
                break;
            }
        }
    }

    // 37. Blind.
    if (blinding) {
        for (size_t i = 0; i < blinding->o_amounts.size() && i < txNew.vout.size(); ++i) {
            blinding->o_amounts[i] = txNew.vout[i].nValue.GetAmount();
        }
        LogBlindedTransaction(wallet, inputs, txNew, *blinding);
        blinding->o_amount_blinds.clear();
        blinding->o_asset_blinds.clear();
        for (size_t i = 0; i < txNew.vout.size(); ++i) {
            assert(blinding->o_assets[i] == txNew.vout[i].nAsset.GetAsset() &&
                   "blind_details->o_assets[i] == txNew.vout[i].nAsset.GetAsset()");
        }
        if (sign) {
            const int ret = blind(txNew);
            assert(ret != -1 && "ret != -1");
            if (ret != blinding->num_to_blind) {
                wallet.WalletLogPrintf("ERROR: tried to blind %d outputs but only blinded %d\n", blinding->num_to_blind, ret);
                error = Translate("Unable to blind the transaction properly. This should not happen.");
                return false;
            }
        }
    }

    // 38. A reissuance's amount must match the token's blinding.
    if (sign && issuance && reissuance_index != -1 && !issuance->reissue_token.IsNull()) {
        CAsset derived;
        CalculateReissuanceToken(derived, issuance->entropy,
                                 IsCommittedValue(txNew.vin[size_t(reissuance_index)].assetIssuance.nAmount));
        if (derived != issuance->reissue_token) {
            wallet.WalletLogPrintf("ERROR: reissuance would derive token %s but the token being spent is %s\n", derived.GetHex(),
                                   issuance->reissue_token.GetHex());
            error = Translate("Cannot build this reissuance: the issuance amount's blinding does not match the reissuance token that was "
                              "issued. A token issued blinded requires a blinded reissuance amount, and one issued explicitly requires "
                              "an explicit amount.");
            return false;
        }
    }

    // 39. Unused change reservations go back.
    for (const auto& [asset, entry] : change_scripts) {
        if (entry.first >= 0) reserves.list[size_t(entry.first)]->ReturnDestination();
    }

    // 40. Sign.
    if (sign) {
        if (!wallet.SignTransaction(txNew)) {
            error = Translate("Signing transaction failed");
            return false;
        }
    }

    // 41.
    if (txNew.witness.IsNull()) txNew.witness.SetNull();
    SharedTransaction result = MakeTransactionRef(std::move(txNew));

    // 42-44. Limits.
    const int64_t weight = sign ? GetTransactionWeight(*result) : size.weight;
    if (weight > MAX_CREATED_TX_WEIGHT) {
        error = Translate("Transaction too large");
        return false;
    }
    if (g_con_any_asset_fees) {
        const CAmount value = ExchangeRateMap::GetInstance().ValueInPolicyAsset(fee, fee_asset);
        if (fee > 0 && value == 0) {
            error = Translate("Fee asset has no exchange rate on this node; cannot enforce the maximum-fee limit");
            return false;
        }
        if (value > wallet.m_default_max_tx_fee) {
            error = TransactionErrorString(TransactionError::FEE_ABOVE_MAXIMUM);
            return false;
        }
    } else if (fee > wallet.m_default_max_tx_fee) {
        error = TransactionErrorString(TransactionError::FEE_ABOVE_MAXIMUM);
        return false;
    }
    if (wallet.m_args.GetBoolArg("-walletrejectlongchains", false) && !wallet.chain().checkChainLimits(result)) {
        error = Translate("Transaction has too long of a mempool chain");
        return false;
    }

    // 45.
    for (auto& r : reserves.list) r->KeepDestination();
    wallet.WalletLogPrintf("%s", FeeCalculationLine(fee, unsigned(size.vsize), fee_info));
    tx_out = std::move(result);
    fee_out = fee;
    return true;
}

bool CreateTransactionInternal(CWallet& wallet, const std::vector<WalletRecipient>& recipients, SharedTransaction& tx, CAmount& fee,
                               int& change_position, bilingual_str& error, const CCoinControl& coin_control, SmartFeeDetail& fee_info,
                               bool sign, BlindDetails* blinding, const IssuanceRequest* issuance, CAmount fee_asset_floor,
                               CAmount* needed)
{
    Reservations reserves;
    try {
        if (CreateTransactionSteps(wallet, recipients, tx, fee, change_position, error, coin_control, fee_info, sign, blinding, issuance,
                                   fee_asset_floor, needed, reserves)) {
            return true;
        }
    } catch (...) {
        reserves.ReturnAll();
        throw;
    }
    reserves.ReturnAll();
    return false;
}

bool CreateTransaction(CWallet& wallet, const std::vector<WalletRecipient>& recipients, SharedTransaction& tx, CAmount& fee,
                       int& change_position, bilingual_str& error, const CCoinControl& coin_control, SmartFeeDetail& fee_info, bool sign,
                       BlindDetails* blinding, const IssuanceRequest* issuance)
{
    if (recipients.empty() && !coin_control.HasSelectedOutpoints()) {
        error = Translate("Transaction must have at least one recipient");
        return false;
    }
    for (const WalletRecipient& r : recipients) {
        if (r.amount < 0) {
            error = Translate("Transaction amounts must not be negative");
            return false;
        }
    }
    if (g_con_quillonmode) {
        for (const WalletRecipient& r : recipients) {
            if (r.asset.IsNull()) {
                error = Translate("No asset provided for recipient");
                return false;
            }
        }
    }
    std::lock_guard lock(wallet.m_wallet_mutex);
    assert(!tx && "\"!tx\" && check");

    const int caller_position = change_position;
    CAmount floor{0};
    bool ok = false;
    for (int attempt = 1; attempt <= 4; ++attempt) {
        CAmount needed{0};
        change_position = caller_position;
        ok = CreateTransactionInternal(wallet, recipients, tx, fee, change_position, error, coin_control, fee_info, sign, blinding, issuance,
                                       floor, &needed);
        if (ok) break;
        if (needed <= floor || attempt == 4) return false;
        floor = needed;
    }

    if (fee > 0 && wallet.m_max_aps_fee >= 0 && !coin_control.m_avoid_partial_spends) {
        CCoinControl grouped_control = coin_control;
        grouped_control.m_avoid_partial_spends = true;
        std::optional<BlindDetails> grouped_plan;
        if (blinding) grouped_plan = *blinding;
        SharedTransaction tx2;
        CAmount fee2{0};
        int position2 = caller_position;
        bilingual_str error2;
        SmartFeeDetail info2;
        if (CreateTransactionInternal(wallet, recipients, tx2, fee2, position2, error2, grouped_control, info2, sign,
                                      grouped_plan ? &*grouped_plan : nullptr, issuance, floor, nullptr)) {
            const bool use_grouped = SaturatingAdd(fee, wallet.m_max_aps_fee) >= fee2;
            wallet.WalletLogPrintf("Fee non-grouped = %lld, grouped = %lld, using %s\n", fee, fee2, use_grouped ? "grouped" : "non-grouped");
            if (use_grouped) {
                tx = std::move(tx2);
                fee = fee2;
                change_position = position2;
                fee_info = info2;
                if (blinding) *blinding = std::move(*grouped_plan);
            }
        }
    }
    return true;
}

bool CWallet::FundTransaction(CMutableTransaction& tx, CAmount& fee, int& change_position, bilingual_str& error, bool lock_unspents,
                              const std::set<int>& subtract_fee_outputs, CCoinControl coin_control, bool ignore_blind_fail,
                              std::vector<bilingual_str>* warnings)
{
    std::vector<WalletRecipient> recipients;
    for (size_t i = 0; i < tx.vout.size(); ++i) {
        const CTxOut& out = tx.vout[i];
        if (!IsExplicitOutput(out)) {
            error = Translate("Pre-funded amounts must be non-blinded");
            return false;
        }
        if (out.IsFee()) continue;
        WalletRecipient r;
        r.script = out.scriptPubKey;
        r.amount = out.nValue.GetAmount();
        r.asset = out.nAsset.GetAsset();
        const auto& nonce = out.nNonce.vchCommitment;
        if (!nonce.empty() && CPubKey::GetLen(nonce[0]) == nonce.size() && nonce.size() > 0) r.blinding_pubkey = CPubKey(nonce);
        r.subtract_fee = subtract_fee_outputs.count(int(i)) > 0;
        recipients.push_back(r);
    }
    coin_control.m_allow_other_inputs = true;
    for (const CTxIn& in : tx.vin) coin_control.SelectOutpoint(in.prevout);

    std::lock_guard lock(m_wallet_mutex);
    std::optional<BlindDetails> plan;
    if (g_con_quillonmode) {
        plan.emplace();
        plan->ignore_blind_fail = ignore_blind_fail;
    }
    SharedTransaction created;
    SmartFeeDetail fee_info;
    if (!CreateTransaction(*this, recipients, created, fee, change_position, error, coin_control, fee_info, false,
                           plan ? &*plan : nullptr, nullptr)) {
        return false;
    }
    if (warnings && plan) warnings->insert(warnings->end(), plan->warnings.begin(), plan->warnings.end());
    tx.vout = created->vout;
    for (size_t i = 0; i < created->witness.vtxoutwit.size(); ++i) {
        if (tx.witness.vtxoutwit.size() <= i) tx.witness.vtxoutwit.resize(i + 1);
        tx.witness.vtxoutwit[i] = created->witness.vtxoutwit[i];
    }
    tx.witness.vtxoutwit.resize(std::min(tx.witness.vtxoutwit.size(), tx.vout.size()));
    for (const CTxIn& in : created->vin) {
        if (!coin_control.IsOutpointSelected(in.prevout)) tx.vin.push_back(in);
        if (lock_unspents) LockCoin(in.prevout);
    }
    return true;
}

} // namespace wallet
