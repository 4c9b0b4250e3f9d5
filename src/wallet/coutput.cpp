#include <wallet/coutput.h>

#include <util/moneystr.h>
#include <tinyformat.h>
#include <wallet/receive.h>
#include <wallet/spend_size.h>
#include <wallet/transaction.h>
#include <wallet/wallet.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace wallet {

COutput::COutput(const CWallet& wallet, const CWalletTx& wtx_in, int n_in, int depth_in, bool spendable_in, bool solvable_in,
                 bool safe_in, bool use_max_sig_in)
    : COutput(&wtx_in, n_in, depth_in, EstimateSignedInputSize(wallet, wtx_in, static_cast<unsigned int>(n_in), use_max_sig_in),
              spendable_in, solvable_in, safe_in, use_max_sig_in)
{
    Open(wallet);
}

void COutput::Locate()
{
    if (!wtx) return;
    txid = wtx->GetHash();
    const auto& vout = wtx->tx->vout;
    txout = n >= 0 && static_cast<size_t>(n) < vout.size() ? &vout[static_cast<size_t>(n)] : nullptr;
}

void COutput::Open(const CWallet& wallet)
{
    OpenedOutput data;
    wtx->GetOutputBlindingData(wallet, static_cast<unsigned int>(n), nullptr, &data.value, &data.value_blinder, &data.asset,
                               &data.asset_blinder);
    opened = data;
}

CAmount COutput::Value(const CWallet& wallet) const
{
    return opened ? opened->value : wtx->GetOutputValueOut(wallet, static_cast<unsigned int>(n));
}

CAsset COutput::Asset(const CWallet& wallet) const
{
    return opened ? opened->asset : wtx->GetOutputAsset(wallet, static_cast<unsigned int>(n));
}

InputCoin COutput::SelectionCoin(const CWallet& wallet) const
{
    const unsigned int index = static_cast<unsigned int>(n);
    if (!opened) {
        InputCoin coin(wallet, wtx, index);
        coin.m_input_bytes = input_bytes;
        return coin;
    }
    InputCoin coin(COutPoint(txid, index), txout ? *txout : wtx->tx->vout.at(index), opened->value, opened->asset, opened->value_blinder,
                   opened->asset_blinder);
    coin.m_input_bytes = input_bytes;
    return coin;
}

SelectionFacts COutput::Facts(const CWallet& wallet) const
{
    if (facts) return *facts;
    SelectionFacts read;
    wallet.chain().getTransactionAncestry(txid, read.ancestors, read.descendants);
    read.from_me = CachedTxIsFromMe(wallet, *wtx, ISMINE_ALL);
    return read;
}

void PrepareSelectionFacts(const CWallet& wallet, std::vector<COutput>& outputs)
{
    for (COutput& output : outputs) {
        if (!output.spendable) continue;
        output.facts.reset();
        output.facts = output.Facts(wallet);
    }
}

std::string COutput::ToString(const CWallet& wallet) const
{
    return tinyformat::format("COutput(%s, %d, %d) [%s] [%s]", wtx->GetHash().ToString(), n, depth,
                              FormatMoney(wtx->GetOutputValueOut(wallet, static_cast<unsigned int>(n))),
                              wtx->GetOutputAsset(wallet, static_cast<unsigned int>(n)).GetHex());
}

bool IsOutputConfidential(const CWalletTx& wtx, int n)
{
    const CTxOut& out = wtx.tx->vout.at(static_cast<size_t>(n));
    const auto& value = out.nValue.vchCommitment;
    const auto& asset = out.nAsset.vchCommitment;
    const bool explicit_value = value.size() == 9 && value[0] == 0x01;
    const bool explicit_asset = asset.size() == 33 && asset[0] == 0x01;
    return !(explicit_value && explicit_asset);
}

std::vector<COutput>::iterator KeepExplicitOutputs(std::vector<COutput>::iterator first, std::vector<COutput>::iterator last)
{
    return std::stable_partition(first, last, [](const COutput& out) { return !IsOutputConfidential(*out.wtx, out.n); });
}

const CTxOut& FindOriginOfChange(const CWallet& wallet, const CTransaction& tx, int n)
{
    const CTransaction* ptx = &tx;
    int prev_n = n;
    while (OutputIsChange(wallet, ptx->vout.at(static_cast<size_t>(prev_n))) && !ptx->vin.empty()) {
        const COutPoint& prevout = ptx->vin[0].prevout;
        const CWalletTx* prev = wallet.GetWalletTx(prevout.hash);
        if (!prev || prevout.n >= prev->tx->vout.size()) break;
        if (wallet.IsMine(prev->tx->vout[prevout.n]) == ISMINE_NO) break;
        ptx = prev->tx.get();
        prev_n = static_cast<int>(prevout.n);
    }
    return ptx->vout.at(static_cast<size_t>(prev_n));
}

namespace {

/** How far ahead of its use an output is fetched: the loops below read
 *  outputs scattered over the wallet's transactions, each a cache miss,
 *  and a miss asked for early overlaps with the work on the ones before. */
constexpr size_t FETCH_AHEAD{16};

/** Start loading what making an output's selection record reads: the
 *  output first, at twice the distance, then its commitments, whose place
 *  the output holds. */
void FetchOutput(const COutput& output) { __builtin_prefetch(output.txout); }
void FetchCommitments(const COutput& output)
{
    if (!output.txout) return;
    __builtin_prefetch(output.txout->nValue.vchCommitment.data());
    __builtin_prefetch(output.txout->nAsset.vchCommitment.data());
}

/** A spendable output's script as a sort key: its length and its first
 *  bytes inline, so that ordering the outputs by script rarely reads the
 *  scripts themselves. */
struct ScriptKey {
    static constexpr size_t PREFIX = 32;
    uint32_t size;
    uint32_t position;
    std::array<unsigned char, PREFIX> prefix;
    const CScript* script;
    const COutput* output;

    /** Scripts by length, then by their bytes. */
    int CompareScript(const ScriptKey& other) const
    {
        if (size != other.size) return size < other.size ? -1 : 1;
        if (const int c = std::memcmp(prefix.data(), other.prefix.data(), PREFIX)) return c;
        if (size <= PREFIX) return 0;
        return std::memcmp(script->data() + PREFIX, other.script->data() + PREFIX, size - PREFIX);
    }
};

/** The spendable outputs by script, each script's in listing order. */
std::vector<ScriptKey> SpendableByScript(const std::vector<COutput>& outputs)
{
    std::vector<ScriptKey> keys;
    keys.reserve(outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (i + FETCH_AHEAD < outputs.size()) FetchOutput(outputs[i + FETCH_AHEAD]);
        const COutput& output = outputs[i];
        if (!output.spendable) continue;
        const CScript& script = (output.txout ? *output.txout : output.wtx->tx->vout.at(static_cast<size_t>(output.n))).scriptPubKey;
        ScriptKey& key = keys.emplace_back();
        key.size = static_cast<uint32_t>(script.size());
        key.position = static_cast<uint32_t>(keys.size() - 1);
        key.prefix.fill(0);
        std::memcpy(key.prefix.data(), script.data(), std::min<size_t>(script.size(), ScriptKey::PREFIX));
        key.script = &script;
        key.output = &output;
    }
    std::sort(keys.begin(), keys.end(), [](const ScriptKey& a, const ScriptKey& b) {
        const int c = a.CompareScript(b);
        return c < 0 || (c == 0 && a.position < b.position);
    });
    return keys;
}

/** One script's outputs in groups of at most MAX_OUTPUTS_PER_GROUP, filled
 *  in turn (a group is opened when the last is full, even for an output
 *  that positive_only then leaves out). */
void FillScriptGroups(const CWallet& wallet, const std::vector<ScriptKey>& by_script, size_t begin, size_t end,
                      const CoinSelectionParams& coin_sel_params, bool positive_only, std::vector<OutputGroup>& groups)
{
    groups.clear();
    for (size_t i = begin; i < end; ++i) {
        // Runs are short, so the fetches look past the run into the next.
        if (i + 2 * FETCH_AHEAD < by_script.size()) {
            __builtin_prefetch(by_script[i + 2 * FETCH_AHEAD].output);
            __builtin_prefetch(by_script[i + 2 * FETCH_AHEAD].script);
        }
        if (i + FETCH_AHEAD < by_script.size()) FetchCommitments(*by_script[i + FETCH_AHEAD].output);
        const COutput& output = *by_script[i].output;
        const SelectionFacts facts = output.Facts(wallet);
        if (groups.empty()) groups.emplace_back(coin_sel_params);
        if (groups.back().m_outputs.size() >= MAX_OUTPUTS_PER_GROUP) groups.emplace_back(coin_sel_params);
        groups.back().Insert(output.SelectionCoin(wallet), output.depth, facts.from_me, facts.ancestors, facts.descendants, positive_only);
    }
}

/** A script's groups that go out, last first. */
void EmitScriptGroups(std::vector<OutputGroup>& groups, const CoinEligibilityFilter& filter, bool positive_only,
                      std::vector<OutputGroup>& groups_out)
{
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
        OutputGroup& group = *it;
        // The last group of a script counts as partial, even when full.
        const bool partial = it == groups.rbegin() && groups.size() > 1;
        if (partial && !filter.m_include_partial_groups) continue;
        if (positive_only && group.GetSelectionAmount() <= 0) continue;
        if (group.m_outputs.empty() || !group.EligibleForSpending(filter)) continue;
        groups_out.push_back(std::move(group));
    }
}

/** The run of by_script from begin that holds one script. */
size_t ScriptRunEnd(const std::vector<ScriptKey>& by_script, size_t begin)
{
    size_t end = begin + 1;
    while (end < by_script.size() && by_script[end].CompareScript(by_script[begin]) == 0) ++end;
    return end;
}

std::vector<OutputGroup> GroupByScript(const CWallet& wallet, const std::vector<ScriptKey>& by_script,
                                       const CoinSelectionParams& coin_sel_params, const CoinEligibilityFilter& filter, bool positive_only)
{
    std::vector<OutputGroup> groups_out;
    groups_out.reserve(by_script.size());
    std::vector<OutputGroup> groups;
    for (size_t begin = 0; begin < by_script.size();) {
        const size_t end = ScriptRunEnd(by_script, begin);
        FillScriptGroups(wallet, by_script, begin, end, coin_sel_params, positive_only, groups);
        EmitScriptGroups(groups, filter, positive_only, groups_out);
        begin = end;
    }
    return groups_out;
}

} // namespace

std::vector<OutputGroup> GroupSpendableOutputs(const CWallet& wallet, const std::vector<COutput>& outputs,
                                               const CoinSelectionParams& coin_sel_params, const CoinEligibilityFilter& filter,
                                               bool positive_only)
{
    if (coin_sel_params.m_avoid_partial_spends) {
        return GroupByScript(wallet, SpendableByScript(outputs), coin_sel_params, filter, positive_only);
    }

    std::vector<OutputGroup> groups_out;
    groups_out.reserve(outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (i + 2 * FETCH_AHEAD < outputs.size()) FetchOutput(outputs[i + 2 * FETCH_AHEAD]);
        if (i + FETCH_AHEAD < outputs.size()) FetchCommitments(outputs[i + FETCH_AHEAD]);
        const COutput& output = outputs[i];
        if (!output.spendable) continue;
        const SelectionFacts facts = output.Facts(wallet);
        // A group of one coin has the coin's depth (capped as a group's is),
        // origin and ancestry: an ineligible one is not built.
        if (std::min(output.depth, 999) < (facts.from_me ? filter.m_conf_mine : filter.m_conf_theirs) ||
            facts.ancestors > filter.m_max_ancestors || facts.descendants > filter.m_max_descendants) {
            continue;
        }
        OutputGroup group(coin_sel_params);
        group.Insert(output.SelectionCoin(wallet), output.depth, facts.from_me, facts.ancestors, facts.descendants, positive_only);
        if (positive_only && group.GetSelectionAmount() <= 0) continue;
        if (!group.m_outputs.empty() && group.EligibleForSpending(filter)) groups_out.push_back(std::move(group));
    }
    return groups_out;
}

void GroupSpendableOutputsBoth(const CWallet& wallet, const std::vector<COutput>& outputs, const CoinSelectionParams& coin_sel_params,
                               const CoinEligibilityFilter& filter, std::vector<OutputGroup>& all, std::vector<OutputGroup>& positive_own,
                               std::vector<const OutputGroup*>& positive)
{
    const std::vector<ScriptKey> by_script = SpendableByScript(outputs);
    all.clear();
    positive_own.clear();
    positive.clear();
    // Most scripts of a big wallet hold one output: a group each, made in
    // place rather than moved at every growth.
    all.reserve(by_script.size());
    // Where each script's positive groups are: a range of all (when every
    // output of the script is of positive effective value, grouping with
    // positive_only leaves none out and gives the same groups) or of
    // positive_own. The ranges become references once neither vector grows.
    struct Range {
        bool own;
        size_t begin;
        size_t end;
    };
    std::vector<Range> ranges;
    std::vector<OutputGroup> groups;
    for (size_t begin = 0; begin < by_script.size();) {
        const size_t end = ScriptRunEnd(by_script, begin);
        FillScriptGroups(wallet, by_script, begin, end, coin_sel_params, false, groups);
        const bool all_positive = std::all_of(groups.begin(), groups.end(), [](const OutputGroup& group) {
            return std::all_of(group.m_outputs.begin(), group.m_outputs.end(), [](const InputCoin& coin) { return coin.m_effective_value > 0; });
        });
        if (all_positive) {
            const size_t first = all.size();
            EmitScriptGroups(groups, filter, false, all);
            ranges.push_back({false, first, all.size()});
        } else {
            EmitScriptGroups(groups, filter, false, all);
            FillScriptGroups(wallet, by_script, begin, end, coin_sel_params, true, groups);
            const size_t first = positive_own.size();
            EmitScriptGroups(groups, filter, true, positive_own);
            ranges.push_back({true, first, positive_own.size()});
        }
        begin = end;
    }
    for (const Range& range : ranges) {
        const std::vector<OutputGroup>& from = range.own ? positive_own : all;
        for (size_t i = range.begin; i < range.end; ++i) positive.push_back(&from[i]);
    }
}

} // namespace wallet
