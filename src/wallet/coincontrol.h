// The options of one spend: which coins must or may be used, where change
// goes, how the fee is chosen and in which asset it is paid, which coins are
// acceptable at all, and the outputs, signing data and weights of inputs the
// wallet does not hold. A plain value, copied freely and only read by coin
// listing, selection, size estimation and creation.
#ifndef KORVANE_WALLET_COINCONTROL_H
#define KORVANE_WALLET_COINCONTROL_H

#include <outputtype.h>
#include <policy/feerate.h>
#include <primitives/asset.h>
#include <primitives/transaction.h>
#include <script/signingprovider.h>
#include <script/standard.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace wallet {

/** The largest confirmation depth a default coin control offers. */
inline constexpr int DEFAULT_MAX_DEPTH{9999999};
inline constexpr int DEFAULT_MIN_DEPTH{0};
inline constexpr bool DEFAULT_AVOIDPARTIALSPENDS{false};

class CCoinControl
{
public:
    /** Change destination per asset; when not empty, change of exactly these
     *  assets is possible and no change address is taken from the wallet. */
    std::map<CAsset, CTxDestination> m_change_destinations;
    /** Output type of wallet change addresses; absent: the wallet's default. */
    std::optional<OutputType> m_change_type;
    /** False: only the selected outpoints are offered. */
    bool m_add_inputs{true};
    bool m_include_unsafe_inputs{false};
    /** With selected outpoints: whether further coins may be added. */
    bool m_allow_other_inputs{false};
    /** Solvable watch-only outputs count as spendable; sizes assume
     *  maximum-size signatures. */
    bool m_allow_watch_only{false};
    /** Use m_feerate unchanged, without the required-rate floor. */
    bool m_override_fee_rate{false};
    std::optional<CFeeRate> m_feerate;
    std::optional<unsigned int> m_confirm_target;
    std::optional<bool> m_signal_rbf;
    /** Spend all coins sent to one script together (-avoidpartialspends). */
    bool m_avoid_partial_spends;
    bool m_avoid_address_reuse{false};
    /** 0 unset, 1 economical, 2 conservative. */
    int m_fee_mode{0};
    /** Scripts and keys with which inputs the wallet cannot solve are sized. */
    FlatSigningProvider m_external_provider;
    int m_min_depth{DEFAULT_MIN_DEPTH};
    int m_max_depth{DEFAULT_MAX_DEPTH};
    /** Asset paying the fee; absent: the policy asset. */
    std::optional<CAsset> m_fee_asset;
    /** Only coins with an explicit value and asset are offered. */
    bool m_explicit_only{false};
    /** An unsigned creation may still plan the zero-value balancing output
     *  for a lone blinded recipient. */
    bool m_allow_blinding_dummy{false};
    std::set<COutPoint> m_selected;
    /** Spent output of a selected outpoint the wallet does not hold. */
    std::map<COutPoint, CTxOut> m_external_outputs;
    /** Caller-given weight of the signed input spending an outpoint. */
    std::map<COutPoint, int64_t> m_input_weights;

    /** Reads -avoidpartialspends (default false) from the process arguments. */
    CCoinControl();

    bool HasSelectedOutpoints() const { return !m_selected.empty(); }
    bool IsOutpointSelected(const COutPoint& outpoint) const { return m_selected.count(outpoint) > 0; }
    void SelectOutpoint(const COutPoint& outpoint) { m_selected.insert(outpoint); }
    void UnselectOutpoint(const COutPoint& outpoint) { m_selected.erase(outpoint); }
    void ClearSelection() { m_selected.clear(); }
    /** In set order: by transaction id, then output index. */
    std::vector<COutPoint> SelectedOutpoints() const { return {m_selected.begin(), m_selected.end()}; }
    std::optional<CTxOut> FindExternalOutput(const COutPoint& outpoint) const
    {
        const auto it = m_external_outputs.find(outpoint);
        if (it == m_external_outputs.end()) return std::nullopt;
        return it->second;
    }
    /** The entry must exist (callers test presence first). */
    int64_t InputWeightOf(const COutPoint& outpoint) const;
};

} // namespace wallet

#endif // KORVANE_WALLET_COINCONTROL_H
