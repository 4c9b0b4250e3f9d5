#include <wallet/coutput.h>

#include <util/moneystr.h>
#include <tinyformat.h>
#include <wallet/receive.h>
#include <wallet/spend_size.h>
#include <wallet/transaction.h>
#include <wallet/wallet.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace wallet {

COutput::COutput(const CWallet& wallet, const CWalletTx& wtx_in, int n_in, int depth_in, bool spendable_in, bool solvable_in,
                 bool safe_in, bool use_max_sig_in)
    : COutput(&wtx_in, n_in, depth_in, EstimateSignedInputSize(wallet, wtx_in, static_cast<unsigned int>(n_in), use_max_sig_in),
              spendable_in, solvable_in, safe_in, use_max_sig_in)
{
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

/** Scripts by length, then by their bytes. */
struct ScriptOrder {
    bool operator()(const CScript& a, const CScript& b) const
    {
        if (a.size() != b.size()) return a.size() < b.size();
        return a.size() > 0 && std::memcmp(a.data(), b.data(), a.size()) < 0;
    }
};

} // namespace

std::vector<OutputGroup> GroupSpendableOutputs(const CWallet& wallet, const std::vector<COutput>& outputs,
                                               const CoinSelectionParams& coin_sel_params, const CoinEligibilityFilter& filter,
                                               bool positive_only)
{
    std::vector<OutputGroup> groups_out;
    interfaces::Chain& chain = wallet.chain();

    if (!coin_sel_params.m_avoid_partial_spends) {
        for (const COutput& output : outputs) {
            if (!output.spendable) continue;
            size_t ancestors, descendants;
            chain.getTransactionAncestry(output.wtx->GetHash(), ancestors, descendants);
            InputCoin coin(wallet, output.wtx, static_cast<unsigned int>(output.n));
            coin.m_input_bytes = output.input_bytes;
            const bool from_me = CachedTxIsFromMe(wallet, *output.wtx, ISMINE_ALL);

            OutputGroup group(coin_sel_params);
            group.Insert(coin, output.depth, from_me, ancestors, descendants, positive_only);
            if (positive_only && group.GetSelectionAmount() <= 0) continue;
            if (!group.m_outputs.empty() && group.EligibleForSpending(filter)) groups_out.push_back(std::move(group));
        }
        return groups_out;
    }

    std::map<CScript, std::vector<OutputGroup>, ScriptOrder> spk_to_groups;
    for (const COutput& output : outputs) {
        if (!output.spendable) continue;
        size_t ancestors, descendants;
        chain.getTransactionAncestry(output.wtx->GetHash(), ancestors, descendants);
        InputCoin coin(wallet, output.wtx, static_cast<unsigned int>(output.n));
        coin.m_input_bytes = output.input_bytes;
        const bool from_me = CachedTxIsFromMe(wallet, *output.wtx, ISMINE_ALL);

        std::vector<OutputGroup>& groups = spk_to_groups[coin.m_txout.scriptPubKey];
        if (groups.empty()) groups.emplace_back(coin_sel_params);
        if (groups.back().m_outputs.size() >= MAX_OUTPUTS_PER_GROUP) groups.emplace_back(coin_sel_params);
        groups.back().Insert(coin, output.depth, from_me, ancestors, descendants, positive_only);
    }

    for (const auto& [script, groups] : spk_to_groups) {
        for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
            const OutputGroup& group = *it;
            // The last group of a script counts as partial, even when full.
            const bool partial = it == groups.rbegin() && groups.size() > 1;
            if (partial && !filter.m_include_partial_groups) continue;
            if (positive_only && group.GetSelectionAmount() <= 0) continue;
            if (group.m_outputs.empty() || !group.EligibleForSpending(filter)) continue;
            groups_out.push_back(group);
        }
    }
    return groups_out;
}

} // namespace wallet
