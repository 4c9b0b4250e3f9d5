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

/** The coins a creation may select from: the wallet's spendable coins under
 *  the coin control's filters. Whether partial spends are avoided plays no
 *  part here, so the attempts of one creation share one listing. */
void ListCreationCoins(const CWallet& wallet, const CCoinControl& coin_control, std::vector<COutput>& coins)
{
    AvailableCoins(wallet, coins, &coin_control, 1, MAX_MONEY, MAX_MONEY, 0, nullptr, /*with_facts=*/true);
}

/** One attempt at creating a transaction, as a run of steps over one shared
 *  state. Each step returns false, with the error set, when the creation
 *  fails; the caller then returns the reservations. The caller holds the
 *  wallet lock for the whole run. */
class TransactionBuild
{
public:
    TransactionBuild(CWallet& wallet, const std::vector<WalletRecipient>& recipients, int& change_position, bilingual_str& error,
                     const CCoinControl& coin_control, SmartFeeDetail& fee_info, bool sign, BlindDetails* blinding,
                     const IssuanceRequest* issuance, CAmount fee_asset_floor, CAmount* needed, Reservations& reserves,
                     const std::vector<COutput>* available_coins)
        : m_wallet(wallet), m_recipients(recipients), m_change_position(change_position), m_error(error), m_coin_control(coin_control),
          m_fee_info(fee_info), m_sign(sign), m_blinding(blinding), m_issuance(issuance), m_fee_asset_floor(fee_asset_floor),
          m_needed(needed), m_reserves(reserves), m_available_coins(available_coins)
    {
    }

    /** Runs every step; on success tx_out and fee_out hold the result. */
    bool Run(SharedTransaction& tx_out, CAmount& fee_out)
    {
        if (!CheckPreconditions() || !ReserveRecipientsAndChange() || !BudgetSizes() || !SelectCoins() || !AddChangeOutputs()) return false;
        AddInputsAndIssuance();
        return SizeAndSettleChange() && CoverFee() && BlindOutputs() && SignAndCheck(tx_out, fee_out);
    }

private:
    /** The lock time, the selection parameters and the fee asset, which on
     *  the open fee market needs an exchange rate. */
    bool CheckPreconditions();
    /** The recipients' sums per asset, one change reservation per asset
     *  (and one more), the change destinations and the change prototype. */
    bool ReserveRecipientsAndChange();
    /** The coins, the change and blinding sizes, the fee rates, the
     *  recipient outputs and the budget of everything but the inputs. */
    bool BudgetSizes();
    /** The targets per asset and the coins that meet them. */
    bool SelectCoins();
    /** A change output per asset with something left, and the fee output. */
    bool AddChangeOutputs();
    /** The selected coins as inputs, and an issuance or reissuance in them. */
    void AddInputsAndIssuance();
    /** The size of the blinded trial copy, the fee it needs, and whether the
     *  fee-asset change is kept, dropped or burnt. */
    bool SizeAndSettleChange();
    /** The fee out of the change or out of the recipients who asked, and
     *  the fee output's amount. */
    bool CoverFee();
    /** The final amounts in the plan, blinding when signing, and the
     *  reissuance token check. */
    bool BlindOutputs();
    /** Unused reservations back, signing, and the weight, fee-cap and chain
     *  limits; on success the reservations are kept. */
    bool SignAndCheck(SharedTransaction& tx_out, CAmount& fee_out);

    /** The asset of a pre-selected outpoint; none for an index past the
     *  outputs (an unknown outpoint: selection then ends without a result). */
    std::optional<CAsset> PreselectedAsset(const COutPoint& outpoint) const
    {
        if (const CWalletTx* wtx = m_wallet.GetWalletTx(outpoint.hash)) {
            if (outpoint.n >= wtx->tx->vout.size()) return std::nullopt;
            return wtx->GetOutputAsset(m_wallet, outpoint.n);
        }
        if (const auto out = m_coin_control.FindExternalOutput(outpoint); out && out->nAsset.IsExplicit()) return out->nAsset.GetAsset();
        return std::nullopt;
    }
    /** The fee of bytes at the effective rate, in the fee asset. */
    CAmount FeeOf(int64_t bytes) const
    {
        return m_params.m_effective_feerate.GetFeeInAsset(uint32_t(std::max<int64_t>(0, bytes)), m_fee_asset);
    }
    /** Blinds mtx with the plan's data and the issuance keys; the count of
     *  outputs blinded, -1 on an inconsistent plan. */
    int BlindWithPlan(CMutableTransaction& mtx)
    {
        return BlindTransaction(m_blinding->i_amount_blinds, m_blinding->i_asset_blinds, m_blinding->i_assets, m_blinding->i_amounts,
                                m_blinding->o_amount_blinds, m_blinding->o_asset_blinds, m_blinding->o_pubkeys, m_issuance_keys,
                                m_token_keys, mtx);
    }
    /** Blinds a fresh trial copy of the transaction; false when the plan's
     *  count is not met. */
    bool MeasureTrial()
    {
        m_trial = m_tx;
        const int ret = BlindWithPlan(m_trial);
        assert(ret != -1 && "ret != -1");
        if (ret != m_blinding->num_to_blind) {
            m_error = Translate("Unable to blind the transaction properly. This should not happen.");
            return false;
        }
        return true;
    }
    /** After the change went: no change position, the size and fee anew. */
    bool Remeasure()
    {
        m_change_position = -1;
        m_size = EstimateSignedTxSize(CTransaction(m_blinding ? m_trial : m_tx), m_wallet, &m_coin_control);
        if (m_size.vsize == -1) {
            m_error = Translate("Missing solving data for estimating transaction size");
            return false;
        }
        m_fee_needed = FeeOf(m_size.vsize);
        m_amt = 0;
        return true;
    }
    /** Takes output pos out of the transaction, the trial copy and the plan. */
    void EraseOutput(size_t pos);
    const std::set<InputCoin>& Selected() const { return m_selection->GetInputSet(); }

    // What the caller asked for, and where the results and errors go.
    CWallet& m_wallet;
    const std::vector<WalletRecipient>& m_recipients;
    int& m_change_position;
    bilingual_str& m_error;
    const CCoinControl& m_coin_control;
    SmartFeeDetail& m_fee_info;
    const bool m_sign;
    BlindDetails* const m_blinding;
    const IssuanceRequest* const m_issuance;
    const CAmount m_fee_asset_floor;
    CAmount* const m_needed;
    Reservations& m_reserves;
    const std::vector<COutput>* const m_available_coins;

    // The transaction and what the steps learn on the way.
    const CScript m_dummy_script{CScript() << OP_0};
    CMutableTransaction m_tx;
    CoinSelectionParams m_params;
    CAsset m_fee_asset;
    AssetAmountMap m_recipient_sums;
    OutputType m_change_type{OutputType::BECH32};
    std::set<CAsset> m_seen;
    int m_subtract_count{0};
    std::map<CAsset, std::pair<int, CScript>> m_change_scripts;
    std::map<CAsset, std::optional<CPubKey>> m_change_keys;
    CTxOut m_change_prototype;
    /** The coins selected from: the caller's listing, or m_coins (a
     *  listing of this attempt, or a copy it narrows). */
    const std::vector<COutput>* m_pool{nullptr};
    std::vector<COutput> m_coins;
    int64_t m_extra_change_count{0};
    bool m_blinded_addresses{false};
    bool m_change_blinded_planned{false};
    int64_t m_blinded_change_size{0};
    bool m_explicit_required{false};
    bool m_may_need_dummy{false};
    int64_t m_dummy_size{0};
    bool m_dummy_budgeted{false};
    bool m_issuance_change_forced{false};
    std::optional<SelectionResult> m_selection;
    bool m_blind_needed{false};
    AssetAmountMap m_change_and_fee;
    std::vector<std::optional<CAsset>> m_slots;
    std::vector<InputCoin> m_inputs;
    int m_reissuance_index{-1};
    uint256 m_token_asset_blinder;
    std::vector<CKey> m_issuance_keys;
    std::vector<CKey> m_token_keys;
    CMutableTransaction m_trial;
    SignedTxSize m_size;
    CAmount m_fee_needed{0};
    CAmount m_fee{0};
    CAmount m_amt{0};
};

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

bool TransactionBuild::CheckPreconditions()
{
    if (m_blinding || m_issuance) assert(g_con_quillonmode && "g_con_quillonmode");
    if (m_blinding) {
        m_blinding->Reset(false);
        m_blinding->recipient_dummy_allowed =
            (m_sign || m_coin_control.m_allow_blinding_dummy) ? (m_issuance ? IsIssuanceBlinded(*m_issuance) : true) : false;
    }
    // The lock time that discourages fee sniping (none on a confidential chain).
    assert(m_wallet.GetLastBlockHeight() >= 0 && m_wallet.HaveChain());
    m_tx.nLockTime = ChooseAntiFeeSnipingLockTime(m_wallet.chain(), m_wallet.GetLastBlockHash(), m_wallet.GetLastBlockHeight());

    // Partial-spend avoidance and the fee asset of the selection.
    m_params.m_avoid_partial_spends = m_coin_control.m_avoid_partial_spends;
    m_params.m_fee_asset = m_coin_control.m_fee_asset.value_or(g_policy_asset);
    m_fee_asset = m_params.m_fee_asset;

    // Fees in any asset need a rate for the fee asset.
    if (g_con_any_asset_fees) {
        const auto rates = ExchangeRateMap::GetInstance().Snapshot();
        if (std::none_of(rates.begin(), rates.end(), [](const auto& e) { return e.second > 0; })) {
            m_error = Translate("This node accepts no asset for transaction fees yet, so nothing can be sent. Write the fee whitelist first: "
                                "list assets and prices in exchangerates.json or with setfeeexchangerates, or set up a price server. "
                                "Receiving is not affected.");
            return false;
        }
        if (ExchangeRateMap::GetInstance().ValueInPolicyAsset(100000000, m_fee_asset) == 0) {
            m_error = Translate("The chosen fee asset is not accepted (no exchange rate on this node); choose a different fee asset");
            return false;
        }
    }
    return true;
}

bool TransactionBuild::ReserveRecipientsAndChange()
{
    // The sums the recipients ask per asset, and the change type they suggest.
    m_recipient_sums = AssetAmountMap{{m_fee_asset, 0}};
    m_params.m_long_term_feerate = m_wallet.m_consolidate_feerate;
    std::vector<CRecipient> as_recipients;
    for (const auto& r : m_recipients) as_recipients.push_back({r.script, r.amount, r.asset, r.blinding_pubkey, r.subtract_fee});
    m_change_type = m_wallet.TransactionChangeType(m_coin_control.m_change_type ? m_coin_control.m_change_type
                                                                                : m_wallet.m_default_change_type,
                                                   as_recipients);

    // One change reservation, and one more per asset met.
    m_reserves.list.push_back(std::make_unique<ReserveDestination>(&m_wallet, m_change_type));
    for (const WalletRecipient& r : m_recipients) {
        if (m_seen.insert(r.asset).second) m_reserves.list.push_back(std::make_unique<ReserveDestination>(&m_wallet, m_change_type));
        if (!IsIssuancePlaceholder(r.asset)) {
            CAmount& sum = m_recipient_sums[r.asset];
            sum = SaturatingAdd(sum, r.amount);
        }
        if (r.subtract_fee) {
            if (r.asset != m_fee_asset) {
                m_error = tinyformat::format(Translate("Cannot subtract the fee from an output of asset %s while paying the fee in %s: the fee "
                                                       "is taken out of that output, so it is necessarily paid in that output's asset."),
                                             r.asset.GetHex(), m_fee_asset.GetHex());
                return false;
            }
            ++m_subtract_count;
            m_params.m_subtract_fee_outputs = true;
        }
    }

    // A reservation for each further asset the pre-selected outpoints bring.
    for (const COutPoint& outpoint : m_coin_control.SelectedOutpoints()) {
        const auto asset = PreselectedAsset(outpoint);
        if (!asset) continue;
        if (m_seen.insert(*asset).second) m_reserves.list.push_back(std::make_unique<ReserveDestination>(&m_wallet, m_change_type));
    }

    // Change destinations: the caller's, else one reserved per asset.
    if (!m_coin_control.m_change_destinations.empty()) {
        for (const auto& [asset, dest] : m_coin_control.m_change_destinations) {
            m_change_scripts[asset] = {-1, GetScriptForDestination(dest)};
            const CPubKey key = DestinationBlindingKey(dest);
            m_change_keys[asset] = key.IsValid() ? std::optional<CPubKey>(key) : std::nullopt;
        }
    } else {
        size_t index = 0;
        for (const auto& [asset, sum] : m_recipient_sums) {
            CTxDestination dest;
            bilingual_str reserve_error;
            if (index < m_reserves.list.size() && m_reserves.list[index]->GetReservedDestination(dest, true, reserve_error)) {
                m_change_scripts[asset] = {int(index), GetScriptForDestination(dest)};
                ++index;
            } else {
                // Not an error yet: only a change output of this asset needs it.
                m_error = Translate("Transaction needs a change address, but we can't generate it.") + Untranslated(" ") +
                        (reserve_error.empty() ? Translate("Please call keypoolrefill first") : reserve_error);
                m_change_scripts[asset] = {-1, m_dummy_script};
            }
        }
        for (const COutPoint& outpoint : m_coin_control.SelectedOutpoints()) {
            const auto asset = PreselectedAsset(outpoint);
            if (!asset || m_change_scripts.count(*asset)) continue;
            CTxDestination dest;
            bilingual_str reserve_error;
            bool got = false;
            if (index < m_reserves.list.size()) got = m_reserves.list[index]->GetReservedDestination(dest, true, reserve_error);
            if (index >= m_reserves.list.size() || (!got && reserve_error.empty())) {
                reserve_error = Translate("Keypool ran out, please call keypoolrefill first");
            }
            if (!got) {
                m_error = Translate("Transaction needs a change address, but we can't generate it.") + Untranslated(" ") + reserve_error;
                return false;
            }
            const CScript script = GetScriptForDestination(dest);
            CHECK_NONFATAL(IsValidDestination(dest) != (script == m_dummy_script));
            m_change_scripts[*asset] = {int(index), script};
            ++index;
        }
    }
    assert(m_change_scripts.size() > 0 && "mapScriptChange.size() > 0");

    // The change prototype: the size of a change output and of its later spend.
    m_change_prototype = CTxOut(CBlindableAsset(m_change_scripts.begin()->first), CBlindableValue(CAmount{0}),
                                m_change_scripts.begin()->second.second);
    m_params.m_change_output_size = SerializedSize(m_change_prototype);
    return true;
}

bool TransactionBuild::BudgetSizes()
{
    // The coins (the caller's listing when given), what they make available
    // per asset, and the range proof the largest such sum would need.
    if (m_available_coins) {
        m_pool = m_available_coins;
    } else {
        ListCreationCoins(m_wallet, m_coin_control, m_coins);
        m_pool = &m_coins;
    }
    AssetAmountMap available;
    for (const COutput& c : *m_pool) {
        const CAmount v = c.Value(m_wallet);
        if (v <= 0) continue;
        CAmount& a = available[c.Asset(m_wallet)];
        a = SaturatingAdd(a, v);
    }
    CAmount largest{0};
    for (const auto& [asset, sum] : available) largest = std::max(largest, sum);
    int64_t r_max = RangeProofSize(largest);
    for (const COutPoint& outpoint : m_coin_control.SelectedOutpoints()) {
        if (!m_wallet.GetWalletTx(outpoint.hash) && m_coin_control.FindExternalOutput(outpoint)) r_max = RangeProofSize(MAX_MONEY);
    }

    // Change sizes: explicit, or blinded with its commitments and proofs.
    bool blinded_default{false};
    if (g_con_quillonmode) {
        if (!m_params.m_subtract_fee_outputs) {
            for (const auto& [asset, sum] : m_recipient_sums) {
                if (asset == m_fee_asset) continue;
                const auto it = available.find(asset);
                if (it != available.end() && it->second > sum) ++m_extra_change_count;
            }
        }
        blinded_default = Params().DefaultBlindedAddresses();
    }
    m_blinded_addresses = m_wallet.m_args.GetBoolArg("-blindedaddresses", blinded_default);
    if (g_con_quillonmode) {
        const int64_t explicit_size = SerializedSize(m_change_prototype);
        if (m_blinding) {
            // A 33-byte value commitment and a 33-byte nonce, then the proofs.
            m_blinded_change_size = explicit_size + (33 - 9) + (33 - 1) + (r_max + ProofLengthBytes(r_max) + 138) / 4;
            bool any_key = std::any_of(m_recipients.begin(), m_recipients.end(), [](const auto& r) { return r.blinding_pubkey.IsFullyValid(); });
            for (const auto& [asset, key] : m_change_keys) any_key = any_key || key.has_value();
            m_change_blinded_planned = (m_extra_change_count > 0 && m_blinded_addresses) || (m_issuance && IsIssuanceBlinded(*m_issuance)) || any_key;
            m_params.m_change_output_size = m_change_blinded_planned ? m_blinded_change_size : explicit_size;
        } else {
            m_params.m_change_output_size = explicit_size;
        }
    }

    // Fee rates; a rate the caller gave may not undercut the minimum.
    m_params.m_change_spend_size = EstimateSignedInputSize(m_change_prototype, m_wallet, false);
    if (m_params.m_change_spend_size == -1) m_params.m_change_spend_size = 91;
    m_params.m_discard_feerate = GetDiscardRate(m_wallet);
    m_fee_info = SmartFeeDetail{};
    m_params.m_effective_feerate = GetMinimumFeeRate(m_wallet, m_coin_control, &m_fee_info);
    if (m_coin_control.m_feerate && m_params.m_effective_feerate > *m_coin_control.m_feerate) {
        m_error = tinyformat::format(Translate("Fee rate (%s) is lower than the minimum fee rate setting (%s)"),
                                     m_coin_control.m_feerate->ToString(EstimateMode::RFA_VB),
                                     m_params.m_effective_feerate.ToString(EstimateMode::RFA_VB));
        return false;
    }
    if (m_fee_info.reason == FEE_REASON_FALLBACK_FEE && !m_wallet.m_allow_fallback_fee) {
        m_error = Translate("Fee estimation failed. Fallbackfee is disabled. Wait a few blocks or enable -fallbackfee.");
        return false;
    }

    // Change costs, and the bytes every transaction carries.
    ComputeChangeCosts(m_params);
    m_params.m_tx_noinputs_size = m_params.m_subtract_fee_outputs ? 0 : (g_con_quillonmode ? 57 : 11);

    // Supervised assets move only in explicit transactions.
    const auto any_confidential = [&] {
        return std::any_of(m_recipients.begin(), m_recipients.end(), [](const auto& r) { return r.blinding_pubkey.IsFullyValid(); });
    };
    bool explicit_path = m_issuance && m_issuance->supervised;
    if (!explicit_path && m_blinding) {
        const int height = Params().GetConsensus().supervised_assets_height;
        const bool active = m_wallet.GetLastBlockHeight() + 1 >= height && height > 0;
        m_may_need_dummy = true;
        if (active) {
            const SupervisionRegistry& registry = GetSupervisionRegistry();
            bool touches = registry.IsSupervised(m_fee_asset);
            for (const auto& r : m_recipients) touches = touches || registry.IsSupervised(r.asset);
            // A given input of a supervised asset (a record being spent, say)
            // moves it as much as a payment does: consensus then wants every
            // output explicit, so no confidential coin may go in beside it.
            for (const COutPoint& outpoint : m_coin_control.SelectedOutpoints()) {
                const auto asset = PreselectedAsset(outpoint);
                touches = touches || (asset && registry.IsSupervised(*asset));
            }
            if (!registry.IsEmpty() && touches) explicit_path = true;
        }
    }
    if (explicit_path) {
        if (any_confidential()) {
            m_error = Translate("Cannot send a supervised asset to a confidential address: consensus must be able to read the output to freeze "
                                "it, so supervised assets are always explicit.");
            return false;
        }
        m_explicit_required = true;
        m_may_need_dummy = false;
    }

    // Recipient outputs, counted into the size without inputs.
    for (const WalletRecipient& r : m_recipients) {
        CTxOut out(CBlindableAsset(r.asset), CBlindableValue(r.amount), r.script);
        out.nNonce = NonceForKey(r.blinding_pubkey);
        if (!m_params.m_subtract_fee_outputs) m_params.m_tx_noinputs_size += SerializedSize(out);
        if (r.asset == m_fee_asset && IsDust(out, m_wallet.chain().relayDustFee())) {
            m_error = Translate("Transaction amount too small");
            return false;
        }
        m_tx.vout.push_back(out);
        if (m_blinding) {
            m_blinding->o_pubkeys.push_back(r.blinding_pubkey);
            if (r.blinding_pubkey.IsFullyValid()) {
                m_blinding->num_to_blind += 1;
                m_blinding->recipient_blind_index = int32_t(m_tx.vout.size() - 1);
                m_may_need_dummy = false;
                if (!m_params.m_subtract_fee_outputs) m_params.m_tx_noinputs_size += 24 + BlindedProofBytes(r.amount);
            }
        }
    }

    // The budget of blinding (a dummy output) and of the further change outputs.
    m_dummy_size = 136 + BlindedProofBytes(0);
    if (m_may_need_dummy && !m_params.m_subtract_fee_outputs) {
        m_dummy_budgeted = true;
        if (m_change_blinded_planned) {
            if (m_issuance && IsIssuanceBlinded(*m_issuance)) {
                const int64_t previous = m_params.m_change_output_size;
                m_params.m_tx_noinputs_size += previous;
                m_params.m_change_output_size = 0;
                ComputeChangeCosts(m_params);
                m_issuance_change_forced = true;
                m_params.m_tx_noinputs_size += m_extra_change_count * previous;
            } else {
                m_params.m_tx_noinputs_size += m_dummy_size;
            }
        }
    }
    if (!m_issuance_change_forced && m_extra_change_count > 0) {
        m_extra_change_count -= 1;
        m_params.m_tx_noinputs_size += m_extra_change_count * m_params.m_change_output_size;
    }

    // The budget of the outputs an issuance fills.
    if (m_issuance) {
        std::vector<const CTxOut*> placeholders;
        for (const CTxOut& out : m_tx.vout) {
            if (out.nAsset.IsExplicit() && IsIssuancePlaceholder(out.nAsset.GetAsset())) placeholders.push_back(&out);
        }
        const int64_t p = int64_t(placeholders.size());
        if (p > 0) m_params.m_tx_noinputs_size += (34 - p) * 2;
        if (IsIssuanceBlinded(*m_issuance)) {
            for (const CTxOut* out : placeholders) {
                const int64_t r = RangeProofSize(out->nValue.GetAmount());
                const int64_t k = r <= 252 ? 133 : r <= 65535 ? 135 : r <= 4294967295LL ? 137 : 141;
                m_params.m_tx_noinputs_size += (r + k + 3) / 4;
            }
        } else {
            m_params.m_tx_noinputs_size += 9 * p;
        }
    }
    return true;
}

bool TransactionBuild::SelectCoins()
{
    // Targets per asset; the fee asset's also pays for the bytes without inputs.
    AssetAmountMap targets = m_recipient_sums;
    CAmount& fee_target = targets[m_fee_asset];
    fee_target = SaturatingAdd(fee_target, FeeOf(m_params.m_tx_noinputs_size));
    fee_target = std::max(fee_target, m_fee_asset_floor);

    // A supervised asset moves in a fully explicit transaction: explicit coins only.
    if (m_explicit_required) {
        if (m_pool != &m_coins) m_coins = *m_pool;
        m_pool = &m_coins;
        const auto holds = [&](const CAsset& asset) {
            return std::any_of(m_coins.begin(), m_coins.end(), [&](const COutput& coin) { return coin.Asset(m_wallet) == asset; });
        };
        std::vector<CAsset> held;
        for (const auto& [asset, amount] : targets) {
            if (amount > 0 && holds(asset)) held.push_back(asset);
        }
        const bool had = !m_coins.empty();
        m_coins.erase(KeepExplicitOutputs(m_coins.begin(), m_coins.end()), m_coins.end());
        // Explicit coins of another asset do not pay: an asset needed here
        // whose coins are all confidential is the same dead end.
        if ((had && m_coins.empty()) || std::any_of(held.begin(), held.end(), [&](const CAsset& asset) { return !holds(asset); })) {
            m_error = Translate("This wallet holds only confidential coins, and a supervised asset must be moved in a fully explicit "
                                "transaction. Send some funds to an unconfidential address of this wallet first, then retry.");
            return false;
        }
    }

    // Select.
    CreationSelectionState state{m_wallet, *m_pool, targets, m_coin_control, m_params, m_fee_asset_floor, m_blinding, m_change_blinded_planned,
                                 m_blinded_change_size, m_extra_change_count, m_dummy_budgeted, m_dummy_size, m_issuance_change_forced};
    m_selection = SelectInputsAdjustingForBlinding(state);
    if (!m_selection) {
        m_error = Translate("Insufficient funds");
        return false;
    }
    return true;
}

bool TransactionBuild::AddChangeOutputs()
{
    // Blinding is needed when anything blinded goes in or comes out.
    if (m_blinding) {
        m_blind_needed = (m_issuance && IsIssuanceBlinded(*m_issuance)) ||
                         std::any_of(m_blinding->o_pubkeys.begin(), m_blinding->o_pubkeys.end(), [](const CPubKey& k) { return k.IsFullyValid(); }) ||
                         std::any_of(Selected().begin(), Selected().end(), [](const InputCoin& c) { return !IsExplicitOutput(c.m_txout); });
    }

    // What is left per asset for change (and, in the fee asset, the fee).
    m_change_and_fee = m_selection->GetSelectedValue();
    for (const auto& [asset, sum] : m_recipient_sums) {
        CAmount& entry = m_change_and_fee[asset];
        entry = SaturatingSub(entry, sum);
    }
    m_change_and_fee.try_emplace(m_fee_asset, 0);
    std::erase_if(m_change_and_fee, [&](const auto& e) { return e.first != m_fee_asset && e.second == 0; });

    // Change positions: the caller's for the fee asset, the others at random.
    const size_t slot_count = m_tx.vout.size() + m_change_and_fee.size();
    m_slots.assign(slot_count, std::nullopt);
    FastRandomContext rng;
    if (m_change_position != -1) {
        if (m_change_position < 0 || size_t(m_change_position) >= slot_count) {
            m_error = Translate("Transaction change output index out of range");
            return false;
        }
        m_slots[size_t(m_change_position)] = m_fee_asset;
    }
    for (const auto& [asset, amount] : m_change_and_fee) {
        if (asset == m_fee_asset && m_change_position != -1) continue;
        size_t index;
        do {
            index = size_t(rng.randrange(slot_count));
        } while (m_slots[index]);
        m_slots[index] = asset;
        if (asset == m_fee_asset) m_change_position = int(index);
    }

    // The change outputs, blinded where the plan asks.
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (!m_slots[i]) continue;
        const CAsset& asset = *m_slots[i];
        const CAmount amount = m_change_and_fee.at(asset);
        assert(amount >= 0 && "change_and_fee >= 0");
        const auto script_it = m_change_scripts.find(asset);
        if (script_it == m_change_scripts.end()) {
            m_error = Untranslated(tinyformat::format("No change destination provided for asset %s", asset.GetHex()));
            return false;
        }
        CTxOut out(CBlindableAsset(asset), CBlindableValue(amount), script_it->second.second);
        if (m_blinding) {
            std::optional<CPubKey> key;
            if (amount <= 0) {
                assert(asset == m_params.m_fee_asset && "asset == coin_selection_params.m_fee_asset");
            } else if (const auto k = m_change_keys.find(asset); k != m_change_keys.end()) {
                if (k->second) {
                    m_blinding->change_blind_requested = true;
                    key = k->second;
                }
            } else if (!m_explicit_required && (m_blind_needed || m_blinded_addresses)) {
                key = m_wallet.GetBlindingPubKey(out.scriptPubKey);
            }
            if (key) {
                assert(key->IsFullyValid() && "blind_pub->IsFullyValid()");
                m_blinding->o_pubkeys.insert(m_blinding->o_pubkeys.begin() + i, *key);
                m_blinding->num_to_blind += 1;
                m_blinding->num_change_to_blind += 1;
                m_blinding->change_blind_index = int32_t(i);
                out.nNonce = NonceForKey(*key);
            } else {
                m_blinding->o_pubkeys.insert(m_blinding->o_pubkeys.begin() + i, CPubKey());
            }
        }
        m_tx.vout.insert(m_tx.vout.begin() + i, out);
        if (m_blinding && m_blinding->recipient_blind_index >= int32_t(i)) m_blinding->recipient_blind_index += 1;
    }

    // The fee output, last.
    if (g_con_quillonmode && m_params.m_effective_feerate > CFeeRate(0)) {
        CTxOut fee_output(CBlindableAsset(m_fee_asset), CBlindableValue(CAmount{0}), CScript());
        assert(fee_output.IsFee() && "fee.IsFee()");
        m_tx.vout.push_back(fee_output);
        if (m_blinding) m_blinding->o_pubkeys.push_back(CPubKey());
    }
    assert(m_change_position != -1 && "nChangePosInOut != -1");
    return true;
}

void TransactionBuild::AddInputsAndIssuance()
{
    // The inputs, in random order.
    m_inputs = m_selection->GetShuffledInputVector();
    const bool rbf = m_coin_control.m_signal_rbf.value_or(m_wallet.m_signal_rbf);
    const uint32_t sequence = rbf ? 0xFFFFFFFD : 0xFFFFFFFE;
    for (const InputCoin& coin : m_inputs) {
        m_tx.vin.emplace_back(coin.m_outpoint, CScript(), sequence);
        if (m_issuance && coin.m_asset == m_issuance->reissue_token && !m_issuance->reissue_token.IsNull()) {
            m_reissuance_index = int(m_tx.vin.size() - 1);
            m_token_asset_blinder = coin.m_asset_blinding_factor;
        }
    }

    // The issuance, into the first input, or the reissuance, into the token's.
    if (m_issuance) {
        assert(m_tx.vin.size() > 0 && "txNew.vin.size() > 0");
        int asset_pos{-1};
        int token_pos{-1};
        for (size_t i = 0; i < m_tx.vout.size(); ++i) {
            if (!m_tx.vout[i].nAsset.IsExplicit()) continue;
            const CAsset a = m_tx.vout[i].nAsset.GetAsset();
            if (a == IssuancePlaceholderAsset()) asset_pos = int(i);
            if (a == IssuancePlaceholderToken()) token_pos = int(i);
        }
        const bool new_issuance = m_issuance->reissue_asset.IsNull() && m_issuance->reissue_token.IsNull();
        if (new_issuance && (asset_pos != -1 || token_pos != -1)) {
            const COutPoint& first = m_tx.vin[0].prevout;
            uint256 entropy;
            if (m_issuance->supervised) {
                entropy = ComputeSupervisedAssetEntropy(first, m_issuance->contract_hash, m_issuance->supervision_policy);
            } else {
                GenerateAssetEntropy(entropy, first, m_issuance->contract_hash);
            }
            CAsset asset_id;
            CAsset token_id;
            CalculateAsset(asset_id, entropy);
            CalculateReissuanceToken(token_id, entropy, m_issuance->blind_issuance);
            const CScript blind_script = IssuanceBlindingScript(first);
            CAssetIssuance& iss = m_tx.vin[0].assetIssuance;
            iss.assetEntropy = m_issuance->contract_hash;
            if (asset_pos != -1) {
                iss.nAmount = m_tx.vout[size_t(asset_pos)].nValue;
                m_tx.vout[size_t(asset_pos)].nAsset = CBlindableAsset(asset_id);
                if (m_issuance->blind_issuance && m_blinding) {
                    m_issuance_keys.push_back(m_wallet.GetBlindingKey(&blind_script));
                    m_blinding->num_to_blind += 1;
                }
            }
            if (token_pos != -1) {
                iss.nInflationKeys = m_tx.vout[size_t(token_pos)].nValue;
                m_tx.vout[size_t(token_pos)].nAsset = CBlindableAsset(token_id);
                if (m_issuance->blind_issuance && m_blinding) {
                    m_token_keys.push_back(m_wallet.GetBlindingKey(&blind_script));
                    m_blinding->num_to_blind += 1;
                    if (asset_pos == -1) {
                        iss.nAmount = CBlindableValue(CAmount{0});
                        m_issuance_keys.push_back(m_wallet.GetBlindingKey(&blind_script));
                        m_blinding->num_to_blind += 1;
                    }
                }
            }
            iss.denomination = m_issuance->denomination;
            if (m_issuance->supervised) {
                size_t pos = m_tx.vout.size();
                while (pos > 0 && m_tx.vout[pos - 1].IsFee()) --pos;
                m_tx.vout.insert(m_tx.vout.begin() + pos, CTxOut(CBlindableAsset(asset_id), CBlindableValue(CAmount{0}),
                                                                 MakeSupervisionPolicyScript(asset_id, m_issuance->supervision_policy)));
                if (m_blinding) m_blinding->o_pubkeys.insert(m_blinding->o_pubkeys.begin() + pos, CPubKey());
                if (m_blinding && m_blinding->recipient_blind_index >= int32_t(pos)) m_blinding->recipient_blind_index += 1;
                if (m_blinding && m_blinding->change_blind_index >= int32_t(pos)) m_blinding->change_blind_index += 1;
                if (m_change_position >= int(pos)) m_change_position += 1;
            }
        } else if (!new_issuance && asset_pos != -1) {
            assert(m_reissuance_index != -1 && "reissuance_index != -1");
            m_tx.vout[size_t(asset_pos)].nAsset = CBlindableAsset(m_issuance->reissue_asset);
            CAssetIssuance& iss = m_tx.vin[size_t(m_reissuance_index)].assetIssuance;
            iss.assetBlindingNonce = m_token_asset_blinder.IsNull() ? uint256::ONE : m_token_asset_blinder;
            iss.assetEntropy = m_issuance->entropy;
            iss.nAmount = m_tx.vout[size_t(asset_pos)].nValue;
            CAsset confidential_token;
            CalculateReissuanceToken(confidential_token, m_issuance->entropy, true);
            if (confidential_token == m_issuance->reissue_token && m_blinding) {
                const CScript blind_script = IssuanceBlindingScript(m_tx.vin[size_t(m_reissuance_index)].prevout);
                m_issuance_keys.resize(size_t(m_reissuance_index));
                m_issuance_keys.push_back(m_wallet.GetBlindingKey(&blind_script));
                m_blinding->num_to_blind += 1;
            }
        }
    }
}

bool TransactionBuild::SizeAndSettleChange()
{
    // The size is measured on a blinded trial copy: proofs weigh.
    m_trial = m_tx;
    if (m_blinding) {
        if (!m_blinding->Fill(m_wallet, m_tx, m_inputs, m_error)) return false;
        if (!MeasureTrial()) return false;
    }
    m_size = EstimateSignedTxSize(CTransaction(m_blinding ? m_trial : m_tx), m_wallet, &m_coin_control);
    if (m_size.vsize == -1) {
        m_error = Translate("Missing solving data for estimating transaction size");
        return false;
    }

    // The fee, taken from the fee-asset change first.
    m_fee_needed = FeeOf(m_size.vsize);
    m_fee = m_fee_needed;
    CTxOut& change_out = m_tx.vout[size_t(m_change_position)];
    if (!m_params.m_subtract_fee_outputs) change_out.nValue = CBlindableValue(SaturatingSub(change_out.nValue.GetAmount(), m_fee_needed));
    m_amt = change_out.nValue.GetAmount();
    const bool dust = IsDust(change_out, m_params.m_discard_feerate);

    // Keep, drop or burn the fee-asset change.
    const auto valid_len = [](const CPubKey& k) { return HasKeyLength(k); };
    const bool cb = m_blinding && valid_len(m_blinding->o_pubkeys[size_t(m_change_position)]);
    const int cnt = m_blinding ? int(std::count_if(m_blinding->o_pubkeys.begin(), m_blinding->o_pubkeys.end(), valid_len)) : 0;
    const bool inb = std::any_of(Selected().begin(), Selected().end(), [](const InputCoin& c) { return IsBlindedOutput(c.m_txout); });
    enum class Outcome { KEEP, DROP_CHECKED, DROP_BLINDED, DROP_BLINDED_CHECKED, SHORT, BURN };
    Outcome outcome;
    const CAmount cost_of_change = m_params.m_cost_of_change;
    if (!cb) {
        outcome = (dust || m_amt <= cost_of_change) ? Outcome::DROP_CHECKED : Outcome::KEEP;
    } else if (m_blinding->recipient_dummy_allowed && !inb && m_blinding->dummy_output_index == -1 && cnt == 2 && m_blinding->num_to_blind > 2) {
        if (dust) {
            outcome = Outcome::DROP_BLINDED;
        } else if (m_amt > cost_of_change) {
            outcome = Outcome::KEEP;
        } else {
            outcome = Outcome::DROP_BLINDED;
        }
    } else if (m_blinding->recipient_dummy_allowed && !inb && m_blinding->dummy_output_index == -1 && cnt == 2) {
        if (m_issuance_change_forced && m_amt < 0) {
            outcome = Outcome::SHORT;
        } else {
            outcome = dust ? Outcome::BURN : Outcome::KEEP;
        }
    } else if (m_issuance_change_forced && m_amt < 0 && cnt == 1) {
        outcome = Outcome::SHORT;
    } else if (dust && cnt == 1) {
        outcome = Outcome::BURN;
    } else if (dust) {
        outcome = Outcome::DROP_BLINDED_CHECKED;
    } else if (m_amt > cost_of_change || cnt == 1) {
        outcome = Outcome::KEEP;
    } else {
        outcome = Outcome::DROP_BLINDED_CHECKED;
    }

    if (outcome == Outcome::SHORT) {
        if (m_needed) *m_needed = SaturatingSub(EffectiveSum(Selected()), m_amt);
        m_error = Translate("Insufficient funds");
        return false;
    }
    if (outcome == Outcome::BURN) {
        change_out.scriptPubKey = CScript() << OP_RETURN;
        change_out.nValue = CBlindableValue(CAmount{0});
        if (m_blinding) m_trial.vout[size_t(m_change_position)].scriptPubKey = change_out.scriptPubKey;
        if (!Remeasure()) return false;
    } else if (outcome != Outcome::KEEP) {
        const bool checked = outcome == Outcome::DROP_CHECKED || outcome == Outcome::DROP_BLINDED_CHECKED;
        const bool blinded_drop = outcome == Outcome::DROP_BLINDED || outcome == Outcome::DROP_BLINDED_CHECKED;
        const size_t pos = size_t(m_change_position);
        if (checked && m_blinding && m_blinding->dummy_output_index != -1) {
            const size_t dummy_pos = size_t(m_blinding->dummy_output_index);
            assert(dummy_pos > (size_t)m_change_position && "dummy_pos > (size_t) nChangePosInOut");
            assert(dummy_pos < m_tx.vout.size() && "dummy_pos < txNew.vout.size()");
            EraseOutput(dummy_pos);
            m_blinding->num_to_blind -= 1;
            m_blinding->dummy_output_index = -1;
            m_wallet.WalletLogPrintf("Dropping the blinding dummy output at index %d along with the change it was added for.\n", dummy_pos);
        }
        EraseOutput(pos);
        if (m_blinding && m_blinding->recipient_blind_index > int32_t(pos)) m_blinding->recipient_blind_index -= 1;
        m_slots[pos].reset();
        m_slots.erase(m_slots.begin() + pos);
        if (blinded_drop) {
            m_blinding->num_to_blind -= 1;
            m_blinding->num_change_to_blind -= 1;
            if (m_blinding->num_to_blind <= 1) {
                m_blinding->Reset(true);
                if (!m_blinding->Fill(m_wallet, m_tx, m_inputs, m_error)) return false;
                // The plan may have changed the outputs: measure it anew.
                if (!MeasureTrial()) return false;
            }
        }
        if (!Remeasure()) return false;
    }
    return true;
}

bool TransactionBuild::CoverFee()
{
    // The fee asset's inputs cover the recipients, the change and the fee.
    const CAmount fee_asset_total = m_change_and_fee.at(m_fee_asset);
    if (!m_params.m_subtract_fee_outputs) {
        if (SaturatingSub(fee_asset_total, m_amt) < m_fee_needed) {
            if (m_needed) {
                *m_needed = SaturatingSub(SaturatingAdd(SaturatingAdd(m_fee_needed, EffectiveSum(Selected())), m_amt), fee_asset_total);
                m_error = Translate("Insufficient funds");
                return false;
            }
            m_wallet.WalletLogPrintf("ERROR: not enough coins to cover for fee (needed: %d, total: %d, change: %d)\n", m_fee_needed,
                                     fee_asset_total, m_amt);
            m_error = Translate("Could not cover fee");
            return false;
        }
        m_fee = SaturatingSub(fee_asset_total, m_amt);
    }

    // Or the fee comes out of the recipients who asked for it.
    if (m_params.m_subtract_fee_outputs) {
        const CAmount to_reduce = SaturatingSub(SaturatingAdd(m_fee_needed, m_amt), fee_asset_total);
        const CAmount n = m_subtract_count;
        bool first = true;
        size_t out_index = 0;
        for (const WalletRecipient& r : m_recipients) {
            while (out_index < m_slots.size() && m_slots[out_index]) ++out_index;
            // Outputs added by the plan or an issuance come after every
            // recipient's, so walking past change positions is enough.
            CTxOut& out = m_tx.vout[out_index];
            ++out_index;
            if (!r.subtract_fee) continue;
            if (r.asset != m_fee_asset) {
                m_error = Untranslated(tinyformat::format("Wallet does not support more than one type of fee at a time, therefore can not "
                                                        "subtract fee from address amount, which is of a different asset id. fee asset: "
                                                        "%s recipient asset: %s",
                                                        m_fee_asset.GetHex(), r.asset.GetHex()));
                return false;
            }
            CAmount value = out.nValue.GetAmount() - to_reduce / n;
            if (first) {
                value -= to_reduce % n;
                first = false;
            }
            out.nValue = CBlindableValue(value);
            if (IsDust(out, m_wallet.chain().relayDustFee())) {
                m_error = value < 0 ? Translate("The transaction amount is too small to pay the fee")
                                    : Translate("The transaction amount is too small to send after the fee has been deducted");
                return false;
            }
        }
        m_fee = m_fee_needed;
    }

    // The change destinations in use are kept; the fee output takes the fee.
    for (const auto& slot : m_slots) {
        if (!slot) continue;
        const auto it = m_change_scripts.find(*slot);
        if (it == m_change_scripts.end()) continue;
        const bool dummy = it->second.second == m_dummy_script;
        m_change_scripts.erase(it);
        if (dummy) return false; // the error left when no change address could be had
    }
    if (g_con_quillonmode) {
        for (CTxOut& out : m_tx.vout) {
            if (out.IsFee()) {
                out.nValue = CBlindableValue(m_fee);
                break;
            }
        }
    }
    return true;
}

bool TransactionBuild::BlindOutputs()
{
    // The plan's amounts become the final ones; signing blinds the transaction itself.
    if (m_blinding) {
        for (size_t i = 0; i < m_blinding->o_amounts.size() && i < m_tx.vout.size(); ++i) {
            m_blinding->o_amounts[i] = m_tx.vout[i].nValue.GetAmount();
        }
        LogBlindedTransaction(m_wallet, m_inputs, m_tx, *m_blinding);
        m_blinding->o_amount_blinds.clear();
        m_blinding->o_asset_blinds.clear();
        for (size_t i = 0; i < m_tx.vout.size(); ++i) {
            assert(m_blinding->o_assets[i] == m_tx.vout[i].nAsset.GetAsset() &&
                   "blind_details->o_assets[i] == txNew.vout[i].nAsset.GetAsset()");
        }
        if (m_sign) {
            const int ret = BlindWithPlan(m_tx);
            assert(ret != -1 && "ret != -1");
            if (ret != m_blinding->num_to_blind) {
                m_wallet.WalletLogPrintf("ERROR: tried to blind %d outputs but only blinded %d\n", m_blinding->num_to_blind, ret);
                m_error = Translate("Unable to blind the transaction properly. This should not happen.");
                return false;
            }
        }
    }

    // A reissuance's amount must match the token's blinding.
    if (m_sign && m_issuance && m_reissuance_index != -1 && !m_issuance->reissue_token.IsNull()) {
        CAsset derived;
        CalculateReissuanceToken(derived, m_issuance->entropy,
                                 IsCommittedValue(m_tx.vin[size_t(m_reissuance_index)].assetIssuance.nAmount));
        if (derived != m_issuance->reissue_token) {
            m_wallet.WalletLogPrintf("ERROR: reissuance would derive token %s but the token being spent is %s\n", derived.GetHex(),
                                     m_issuance->reissue_token.GetHex());
            m_error = Translate("Cannot build this reissuance: the issuance amount's blinding does not match the reissuance token that was "
                                "issued. A token issued blinded requires a blinded reissuance amount, and one issued explicitly requires "
                                "an explicit amount.");
            return false;
        }
    }
    return true;
}

bool TransactionBuild::SignAndCheck(SharedTransaction& tx_out, CAmount& fee_out)
{
    // Unused change reservations go back.
    for (const auto& [asset, entry] : m_change_scripts) {
        if (entry.first >= 0) m_reserves.list[size_t(entry.first)]->ReturnDestination();
    }

    // Signed with the default hash type, the form the size estimate counts.
    if (m_sign) {
        if (!m_wallet.SignTransaction(m_tx)) {
            m_error = Translate("Signing transaction failed");
            return false;
        }
    }

    // A witness without any data serializes as none.
    if (m_tx.witness.IsNull()) m_tx.witness.SetNull();
    SharedTransaction result = MakeTransactionRef(std::move(m_tx));

    // Limits: weight, the fee cap (in the policy asset), mempool chains.
    const int64_t weight = m_sign ? GetTransactionWeight(*result) : m_size.weight;
    if (weight > MAX_CREATED_TX_WEIGHT) {
        m_error = Translate("Transaction too large");
        return false;
    }
    if (g_con_any_asset_fees) {
        const CAmount value = ExchangeRateMap::GetInstance().ValueInPolicyAsset(m_fee, m_fee_asset);
        if (m_fee > 0 && value == 0) {
            m_error = Translate("Fee asset has no exchange rate on this node; cannot enforce the maximum-fee limit");
            return false;
        }
        if (value > m_wallet.m_default_max_tx_fee) {
            m_error = TransactionErrorString(TransactionError::FEE_ABOVE_MAXIMUM);
            return false;
        }
    } else if (m_fee > m_wallet.m_default_max_tx_fee) {
        m_error = TransactionErrorString(TransactionError::FEE_ABOVE_MAXIMUM);
        return false;
    }
    if (m_wallet.m_args.GetBoolArg("-walletrejectlongchains", false) && !m_wallet.chain().checkChainLimits(result)) {
        m_error = Translate("Transaction has too long of a mempool chain");
        return false;
    }

    // Done: the reservations are kept and the fee calculation logged.
    for (auto& r : m_reserves.list) r->KeepDestination();
    m_wallet.WalletLogPrintf("%s", FeeCalculationLine(m_fee, unsigned(m_size.vsize), m_fee_info));
    tx_out = std::move(result);
    fee_out = m_fee;
    return true;
}

void TransactionBuild::EraseOutput(size_t pos)
{
    m_tx.vout.erase(m_tx.vout.begin() + pos);
    if (m_blinding) {
        if (pos < m_trial.vout.size()) m_trial.vout.erase(m_trial.vout.begin() + pos);
        if (pos < m_trial.witness.vtxoutwit.size()) m_trial.witness.vtxoutwit.erase(m_trial.witness.vtxoutwit.begin() + pos);
        m_blinding->o_amounts.erase(m_blinding->o_amounts.begin() + pos);
        m_blinding->o_assets.erase(m_blinding->o_assets.begin() + pos);
        m_blinding->o_pubkeys.erase(m_blinding->o_pubkeys.begin() + pos);
        if (pos < m_blinding->o_amount_blinds.size()) m_blinding->o_amount_blinds.erase(m_blinding->o_amount_blinds.begin() + pos);
        if (pos < m_blinding->o_asset_blinds.size()) m_blinding->o_asset_blinds.erase(m_blinding->o_asset_blinds.begin() + pos);
        if (m_blinding->change_blind_index > int32_t(pos)) m_blinding->change_blind_index -= 1;
    }
}

bool CreateTransactionInternal(CWallet& wallet, const std::vector<WalletRecipient>& recipients, SharedTransaction& tx, CAmount& fee,
                               int& change_position, bilingual_str& error, const CCoinControl& coin_control, SmartFeeDetail& fee_info,
                               bool sign, BlindDetails* blinding, const IssuanceRequest* issuance, CAmount fee_asset_floor,
                               CAmount* needed, const std::vector<COutput>* available_coins)
{
    Reservations reserves;
    try {
        TransactionBuild build(wallet, recipients, change_position, error, coin_control, fee_info, sign, blinding, issuance,
                               fee_asset_floor, needed, reserves, available_coins);
        if (build.Run(tx, fee)) return true;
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

    // Every attempt, the one grouping coins by script too, selects from one
    // listing of the wallet's coins.
    std::vector<COutput> available_coins;
    ListCreationCoins(wallet, coin_control, available_coins);

    const int caller_position = change_position;
    CAmount floor{0};
    bool ok = false;
    for (int attempt = 1; attempt <= 4; ++attempt) {
        CAmount needed{0};
        change_position = caller_position;
        ok = CreateTransactionInternal(wallet, recipients, tx, fee, change_position, error, coin_control, fee_info, sign, blinding, issuance,
                                       floor, &needed, &available_coins);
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
                                      grouped_plan ? &*grouped_plan : nullptr, issuance, floor, nullptr, &available_coins)) {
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
