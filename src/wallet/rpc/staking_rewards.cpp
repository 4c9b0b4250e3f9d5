/*
 * Finds the wallet's outputs that were paid for staking and reports them over RPC.
 * ListStakingRewards builds a map from payout script to staking key, fed by the stake registry and
 * by the wallet's own stake and delegation entries, then walks the wallet's transactions and sorts
 * each spendable output into a source by that map and by whether it sits in a coinbase.
 * liststakingrewards holds the wallet mutex around that call and turns the ordered result into
 * rows and per-asset totals. The map is rebuilt on every call, so a key that starts staking is
 * picked up without any invalidation step.
 */
#include <wallet/rpc/staking_rewards.h>

#include <assets/asset_directory.h>
#include <core_io.h>
#include <pos/pot_claims.h>
#include <pos/stake_registry.h>
#include <primitives/chainmode.h>
#include <rpc/pos_util.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <script/destination_io.h>
#include <wallet/receive.h>
#include <wallet/rpc/payout_helpers.h>
#include <wallet/rpc/staking.h>
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>
#include <wallet/wallet.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace wallet {

namespace {

/** Adds both payout forms of key, unless a form is already indexed. */
void IndexKey(const CWallet& wallet, std::map<CScript, CPubKey>& index, const CPubKey& key, bool require_spendable)
{
    // Each form is tested by itself, so a key can enter the index with one script and not the
    // other. Both scripts follow from the key alone, which makes it harmless to feed in
    // overlapping key sets, as ListStakingRewards does.
    for (const CScript& script : {GetScriptForDestination(PKHash(key)), DelegatorPayoutScript(key)}) {
        // The registry also knows stakers that have nothing to do with this wallet; this test
        // keeps their keys out of the index. Keys from the wallet's own entries skip it, since the
        // outputs paid to them are tested for spendability later anyway.
        if (require_spendable && !(wallet.IsMine(script) & ISMINE_SPENDABLE)) continue;
        index.emplace(script, key);
    }
}

// Only height and outpoint take part in the order. An outpoint occurs once in the list, so two
// rows never tie and the result of the unstable std::sort is the same on each call.
bool RewardLess(const StakingReward& a, const StakingReward& b)
{
    return StakingRewardRowLess({a.height, a.outpoint}, {b.height, b.outpoint});
}

} // namespace

// Two facts decide what an output is: whether its transaction is a coinbase and whether its script
// is in the index. A known script in a coinbase gives "solo" or "lottery", an unknown one in a
// coinbase gives "direct", a known one elsewhere gives "split", and an unknown one elsewhere is an
// ordinary receipt and is left out.
std::vector<StakingReward> ListStakingRewards(const CWallet& wallet, bool include_spent)
{
    StakeRegistry& registry = GetStakeRegistry();
    StakeRegistry::KeyWeights stakers;
    {
        // The weights are copied and the mutex is released before the loops below, so the
        // ownership checks on every staker do not run while other users of the registry wait.
        std::lock_guard lock(registry.Mutex());
        stakers = registry.GetAllStakersLocked();
    }
    std::map<CScript, CPubKey> index;
    for (const auto& [key, weight] : stakers) IndexKey(wallet, index, key, true);
    for (const auto& [key, weight] : registry.GetSignerWeights()) IndexKey(wallet, index, key, true);
    // The wallet's own entries are added even when the registry does not list their keys, so
    // rewards on such a key are still recognised. For a delegation it is the controller key that
    // payouts are matched against.
    for (const StakeEntry& entry : ListStakeEntries(wallet)) IndexKey(wallet, index, entry.staker_key, false);
    for (const DelegationEntry& entry : ListDelegationEntries(wallet)) IndexKey(wallet, index, entry.controller_key, false);

    std::vector<StakingReward> rewards;
    for (const auto& [txid, wtx] : wallet.mapWallet) {
        const CTransaction& tx = *wtx.tx;
        // A coinbase has exactly one input and that input refers to no earlier output.
        const bool coinbase = tx.vin.size() == 1 && tx.vin[0].prevout.IsNull();
        // A transaction funded by this wallet that pays one of its staking scripts is the wallet
        // moving its own coins, not income. The coinbase is exempt from the test because it spends
        // no coins of anyone.
        if (!coinbase && CachedTxIsFromMe(wallet, wtx, ISMINE_ALL)) continue;
        const int depth = wallet.GetTxDepthInMainChain(wtx);
        // A negative depth means the transaction conflicts with one in the main chain, so its
        // outputs can never be collected. Depth 0 passes: an unconfirmed payout is listed, with
        // height 0.
        if (depth < 0) continue;
        const auto* confirmed = wtx.state<TxStateConfirmed>();
        const int height = confirmed ? confirmed->confirmed_block_height : 0;
        for (uint32_t i = 0; i < tx.vout.size(); ++i) {
            const CTxOut& out = tx.vout[i];
            // In this mode an output with an empty script and an explicit value and asset is the
            // transaction's fee, which belongs to nobody's wallet, so it is passed over before
            // ownership is asked about.
            if (g_con_quillonmode && out.scriptPubKey.empty() && out.nValue.IsExplicit() && out.nAsset.IsExplicit()) continue;
            if (!(wallet.IsMine(out) & ISMINE_SPENDABLE)) continue;
            const auto key_it = index.find(out.scriptPubKey);
            // Outside a coinbase the script is the only evidence of a reward, so an output without
            // a known staking key is dropped here. Inside a coinbase it is kept, because a direct
            // payout goes to an address that need not derive from a staking key.
            if (key_it == index.end() && !coinbase) continue;
            const bool spent = wallet.IsSpent(COutPoint(txid, i));
            if (spent && !include_spent) continue;
            // Amount and asset are read through the wallet transaction rather than from the
            // output, since a blinded output does not show them. An amount that is not above 0 or
            // a null asset drops the output, so callers can add up the list without checking.
            const CAmount amount = wtx.GetOutputValueOut(wallet, i);
            if (amount <= 0) continue;
            const CAsset asset = wtx.GetOutputAsset(wallet, i);
            if (asset.IsNull()) continue;
            StakingReward reward;
            reward.outpoint = COutPoint(txid, i);
            reward.asset = asset;
            reward.amount = amount;
            if (key_it != index.end()) reward.staker_key = key_it->second;
            if (coinbase && !reward.staker_key) {
                reward.source = "direct";
            } else if (coinbase) {
                // A key that is its own effective signer led the block itself, hence "solo". If
                // the registry names another key as signer, the stake is delegated and the
                // coinbase payment came through that signer's draw, hence "lottery".
                reward.source = registry.GetEffectiveSigner(*reward.staker_key) == *reward.staker_key ? "solo" : "lottery";
            } else {
                reward.source = "split";
            }
            // Only coinbase outputs have to mature, so a "split" output gets 0 and counts as
            // mature at once, even while it is unconfirmed.
            reward.blocks_to_maturity = coinbase ? wallet.GetTxBlocksToMaturity(wtx) : 0;
            CTxDestination dest;
            // A script that has no address form leaves destination empty; the reward is still
            // listed, and the RPC then omits "address".
            if (ExtractDestination(out.scriptPubKey, dest)) reward.destination = dest;
            reward.height = height;
            reward.confirmations = depth;
            reward.spent = spent;
            rewards.push_back(std::move(reward));
        }
    }
    // The map's own order says nothing about age. The RPC cuts the list at count, so it is this
    // sort that makes the cut keep the newest rewards.
    std::sort(rewards.begin(), rewards.end(), RewardLess);
    return rewards;
}

RPCHelpMan liststakingrewards()
{
    return RPCHelpMan{
        "liststakingrewards",
        "\nKORVANE staking: every coin this wallet was PAID for staking, in whatever asset it was\n"
        "paid in. Korvane has no block subsidy, so a staker earns the transaction fees of the blocks\n"
        "it produces -- and under the open fee market those arrive in whichever assets the payers chose,\n"
        "one coinbase output per asset. A pool delegator is paid the same way, through its pool.\n\n"
        "Four sources, which are the four ways the rules pay a staker:\n"
        "  solo     this wallet's own key was the elected leader and the coinbase paid it\n"
        "  lottery  a pool's per-block draw landed on this wallet's stake\n"
        "  direct   a pool paid the address it committed to under a direct payout policy\n"
        "  split    a share of a pool's pot, distributed by claimpoolrewards\n\n"
        "Coinbase rewards are spendable only once they mature (100 blocks); immature ones are listed\n"
        "with the blocks left to wait. `totals` adds each asset up, which is what a wallet offering to\n"
        "convert rewards needs: see doc/korvane/reward-autoconvert-design.md.\n",
        {
            {"include_spent", RPCArg::Type::BOOL, RPCArg::DefaultValue{false}, "Also list rewards that have already been spent."},
            {"asset", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL_UNMARKED, "Only this asset (hex id or label)."},
            {"count", RPCArg::Type::NUM, RPCArg::DefaultValue{0}, "Return at most this many rewards (0 = all). Totals always cover everything."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::ARR, "rewards", "the reward outputs, newest first",
                       {{RPCResult::Type::OBJ, "", "",
                         {
                             {RPCResult::Type::STR_HEX, "txid", "the transaction that paid it"},
                             {RPCResult::Type::NUM, "vout", "the output index"},
                             {RPCResult::Type::STR, "source", "\"solo\", \"lottery\", \"direct\" or \"split\""},
                             {RPCResult::Type::STR_HEX, "asset", "the asset it was paid in"},
                             {RPCResult::Type::STR, "assetlabel", true, "the asset's label, when it has one"},
                             {RPCResult::Type::AMOUNT, "amount", "how much"},
                             {RPCResult::Type::STR, "address", true, "where it was paid"},
                             {RPCResult::Type::STR_HEX, "controller", true, "the staking key it was paid on, when it was paid on one"},
                             {RPCResult::Type::NUM, "height", "the height it confirmed at, 0 while unconfirmed"},
                             {RPCResult::Type::NUM, "confirmations", "confirmations"},
                             {RPCResult::Type::BOOL, "mature", "whether it is spendable yet (coinbase value matures at 100 blocks)"},
                             {RPCResult::Type::NUM, "blocks_to_maturity", "blocks left before it is spendable, 0 when it already is"},
                             {RPCResult::Type::BOOL, "spent", "whether this wallet has already spent it"},
                         }}}},
                      {RPCResult::Type::ARR, "totals", "what has been earned, per asset, over every reward listed",
                       {{RPCResult::Type::OBJ, "", "",
                         {
                             {RPCResult::Type::STR_HEX, "asset", "the asset"},
                             {RPCResult::Type::STR, "assetlabel", true, "its label, when it has one"},
                             {RPCResult::Type::AMOUNT, "mature", "spendable now"},
                             {RPCResult::Type::AMOUNT, "immature", "earned, still inside coinbase maturity"},
                             {RPCResult::Type::NUM, "outputs", "how many reward outputs"},
                         }}}},
                  }},
        RPCExampleText{FormatCliExample("liststakingrewards", "") + FormatCliExample("liststakingrewards", "false \"GOLD\"") +
                       FormatCurlExample("liststakingrewards", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetSyncedStakingWallet(request);
            CWallet& wallet = *pwallet;
            const bool include_spent = request.m_params[0].isNull() ? false : request.m_params[0].get_bool();
            std::optional<CAsset> filter;
            // An omitted, null or empty asset means no filter. Any other string must resolve to an
            // asset, so a mistyped label is reported as an error instead of giving an empty list.
            if (request.m_params[1].isStr() && !request.m_params[1].get_str().empty()) {
                const CAsset asset = ParseAssetLabelOrId(request.m_params[1].get_str());
                if (asset.IsNull()) throw MakeRPCError(-11, "Unknown label and invalid asset hex: " + request.m_params[1].get_str());
                filter = asset;
            }
            const int64_t count = request.m_params[2].isNull() ? 0 : request.m_params[2].getInt<int64_t>();
            if (count < 0) throw MakeRPCError(-8, "count cannot be negative");

            // Held until the result is built, so the rows and the totals describe the same state
            // of the wallet. ListStakingRewards relies on its caller for this lock.
            std::lock_guard lock(wallet.m_wallet_mutex);
            struct Totals {
                CAmount mature{0};
                CAmount immature{0};
                uint64_t outputs{0};
            };
            std::map<CAsset, Totals> totals;
            UniValue rows(UniValue::VARR);
            for (const StakingReward& reward : ListStakingRewards(wallet, include_spent)) {
                // The filter comes before the totals, so with a filter set the totals hold that
                // one asset at most.
                if (filter && reward.asset != *filter) continue;
                Totals& t = totals[reward.asset];
                ++t.outputs;
                (reward.blocks_to_maturity < 1 ? t.mature : t.immature) += reward.amount;
                // Skips the row but goes on with the loop, because the totals must cover rewards
                // beyond the limit. With count 1 and three mature rewards of 5, 3 and 2 in one
                // asset, one row is returned while the totals show 10 over 3 outputs.
                if (count != 0 && rows.size() >= static_cast<size_t>(count)) continue;
                UniValue row(UniValue::VOBJ);
                row.pushKV("txid", reward.outpoint.hash.GetHex());
                row.pushKV("vout", static_cast<uint64_t>(reward.outpoint.n));
                row.pushKV("source", reward.source);
                row.pushKV("asset", reward.asset.GetHex());
                const std::string label = g_asset_directory.GetLabel(reward.asset);
                if (!label.empty()) row.pushKV("assetlabel", label);
                row.pushKV("amount", AmountToJson(reward.amount));
                if (reward.destination) row.pushKV("address", EncodeDestination(*reward.destination));
                if (reward.staker_key) row.pushKV("controller", PubKeyHex(*reward.staker_key));
                row.pushKV("height", reward.height);
                row.pushKV("confirmations", reward.confirmations);
                row.pushKV("mature", reward.blocks_to_maturity == 0);
                row.pushKV("blocks_to_maturity", reward.blocks_to_maturity);
                row.pushKV("spent", reward.spent);
                rows.push_back(std::move(row));
            }
            UniValue sums(UniValue::VARR);
            // Only assets with at least one listed reward have an entry here, so an asset never
            // appears with 0 outputs; a wallet without rewards returns two empty arrays.
            for (const auto& [asset, t] : totals) {
                UniValue row(UniValue::VOBJ);
                row.pushKV("asset", asset.GetHex());
                const std::string label = g_asset_directory.GetLabel(asset);
                if (!label.empty()) row.pushKV("assetlabel", label);
                row.pushKV("mature", AmountToJson(t.mature));
                row.pushKV("immature", AmountToJson(t.immature));
                row.pushKV("outputs", t.outputs);
                sums.push_back(std::move(row));
            }
            UniValue out(UniValue::VOBJ);
            out.pushKV("rewards", std::move(rows));
            out.pushKV("totals", std::move(sums));
            return out;
        },
    };
}

} // namespace wallet
