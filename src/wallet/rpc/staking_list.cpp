// The read-only staking commands: liststakeutxos, listunbonding and
// listdelegations. They change nothing; cs_wallet is held for the reading,
// the stake registry's mutex only for short copies after it.
#include <wallet/rpc/staking.h>
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <chainparams.h>
#include <core_io.h>
#include <interfaces/chain.h>
#include <pos/payout.h>
#include <pos/stake_registry.h>
#include <rpc/pos_util.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <util/time.h>
#include <wallet/wallet.h>

#include <map>
#include <mutex>
#include <set>

namespace wallet {

namespace {

using Arg = RPCArg;
using Res = RPCResult;
constexpr auto UNMARKED = RPCArg::Presence::OPTIONAL_UNMARKED;

// Returns the timestamp of the block this wallet last processed, which need not be the node's
// newest block. The callers hold the wallet mutex and read GetLastBlockHeight under the same hold,
// so height and time describe the same block.
int64_t LastBlockTime(const CWallet& wallet)
{
    // findBlock writes through this reference only when it finds the block, and its return value
    // is not looked at, so an unknown block gives 0 rather than an error.
    int64_t time = 0;
    wallet.chain().findBlock(wallet.GetLastBlockHash(), interfaces::FoundBlock().time(time));
    return time;
}

} // namespace

// Walks the entries of ListStakeEntries under one hold of the wallet mutex and turns each into a
// JSON row. The lock state is already worked out in the entry; this method only combines the flags
// and leaves out the fields whose value marks them as unset.
RPCHelpMan liststakeutxos()
{
    // In the result table below, an extra true after the type and name marks a field as optional.
    // These are the fields the handler pushes under a condition, so a change to one of those
    // conditions has to be matched here.
    return RPCHelpMan{
        "liststakeutxos",
        "\nList this wallet's staking outputs (see registerstake): amount, staker key, and whether each\n"
        "is withdrawable right now. The unbonding lock counts from the block that funded the stake, so\n"
        "a stake older than the unbonding period can be withdrawn immediately with withdrawstake.\n",
        {
            {"pubkey", Arg::Type::STR_HEX, UNMARKED, "Only staking outputs registered to this staker public key (hex)."},
        },
        Res{Res::Type::ARR, "", "",
            {{Res::Type::OBJ, "", "",
              {
                  {Res::Type::STR_HEX, "txid", "the funding transaction id"},
                  {Res::Type::NUM, "vout", "the funding output index"},
                  {Res::Type::AMOUNT, "amount", "the staked amount"},
                  {Res::Type::STR_HEX, "pubkey", "the staker public key"},
                  {Res::Type::NUM, "funded_height", true, "height the stake confirmed at (absent while unconfirmed)"},
                  {Res::Type::BOOL, "confirmed", "whether the registration has confirmed; the unbonding delay only starts then"},
                  {Res::Type::BOOL, "withdrawing",
                   "a withdrawal of this stake has been sent and is waiting to confirm; it still counts as stake until then"},
                  {Res::Type::BOOL, "withdrawable", "whether the stake can be withdrawn right now"},
                  {Res::Type::NUM, "spendable_height", true, "first block that could contain the withdrawal (height-locked stakes)"},
                  {Res::Type::TIMESTAMP, "spendable_time", true, "earliest withdrawal time (time-locked stakes)"},
                  {Res::Type::NUM, "marlith_locktime", true, "the vesting lock (BIP65) the output carries, if any"},
                  {Res::Type::STR, "status", "human-readable maturity"},
              }}}},
        RPCExampleText{FormatCliExample("liststakeutxos", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // The shared pointer stays in scope for the whole handler, so the wallet object
            // outlives the plain reference taken from it on the next line.
            const std::shared_ptr<CWallet> pwallet = GetSyncedStakingWallet(request);
            CWallet& wallet = *pwallet;
            // Parsed before the mutex is taken, so a malformed key is rejected without making
            // other wallet users wait.
            const std::optional<CPubKey> filter = ReadOptionalKeyArg(request.m_params[0], "pubkey", "Invalid public key");
            std::lock_guard lock(wallet.m_wallet_mutex);
            // Height and time are read once, before the loop, so each maturity text in the reply
            // is measured against the same block.
            const int tip = wallet.GetLastBlockHeight();
            const int64_t tip_time = LastBlockTime(wallet);
            UniValue out(UniValue::VARR);
            for (const StakeEntry& entry : ListStakeEntries(wallet, filter)) {
                UniValue row(UniValue::VOBJ);
                row.pushKV("txid", entry.outpoint.hash.GetHex());
                row.pushKV("vout", static_cast<uint64_t>(entry.outpoint.n));
                row.pushKV("amount", AmountToJson(entry.amount));
                row.pushKV("pubkey", PubKeyHex(entry.staker_key));
                // A negative height means no funding block is known. Zero is a valid block height,
                // so the test is >= 0 and not > 0.
                if (entry.funded_height >= 0) row.pushKV("funded_height", entry.funded_height);
                row.pushKV("confirmed", !entry.unconfirmed);
                row.pushKV("withdrawing", entry.withdrawing);
                // Two independent locks have to be open: the relative unbonding delay and the
                // absolute vesting lock. A stake that has passed its unbonding delay but whose
                // vesting lock still runs gives true && false, so it is reported as not
                // withdrawable and its status comes from StakeMaturityText.
                const bool withdrawable = entry.unbonded && entry.vesting_satisfied;
                row.pushKV("withdrawable", withdrawable);
                // The two fields mark "unset" differently: a height is unset when negative,
                // because 0 is a height, while a time is unset at 0. A stake locked by height
                // therefore shows spendable_height, and one locked by time shows spendable_time.
                if (entry.spendable_height >= 0) row.pushKV("spendable_height", entry.spendable_height);
                if (entry.spendable_time > 0) row.pushKV("spendable_time", entry.spendable_time);
                // Zero stands for an output without a vesting lock. That is unambiguous because
                // registerstake refuses a marlith_locktime below 1.
                if (entry.vesting_lock > 0) row.pushKV("marlith_locktime", entry.vesting_lock);
                // StakeMaturityText is evaluated only for stakes that are still held back; it gets
                // both the height and the time of the last block because a lock can be counted in
                // either.
                row.pushKV("status", withdrawable ? std::string("withdrawable now") : StakeMaturityText(entry, tip, tip_time));
                out.push_back(std::move(row));
            }
            return out;
        },
    };
}

// Lists the outputs from ListUnbondingOutputs and adds up two sums on the way, then puts the
// chain's unbonding settings in front of them. Two different heights are in play: the reference
// height that claims are judged by, and this chain's own height, which decides whether two-step
// unbonding is active.
RPCHelpMan listunbonding()
{
    return RPCHelpMan{
        "listunbonding",
        "\nThis wallet's unbonding outputs (two-step unbonding): stake withdrawn with withdrawstake that\n"
        "no longer counts as stake and waits to be claimed with claimunbonded.\n",
        {},
        Res{Res::Type::OBJ, "", "",
            {
                {Res::Type::BOOL, "active", "whether a withdrawal made now goes through an unbonding output"},
                {Res::Type::NUM, "activation_height", "the block height two-step unbonding starts at (0: not scheduled)"},
                {Res::Type::NUM, "unbond_depth", "how far the unbonding output must wait"},
                {Res::Type::STR, "unit", "what unbond_depth and the heights below count: \"parent-chain block\" or \"block\""},
                {Res::Type::NUM, "current", "where a claim would be judged now, in that unit"},
                {Res::Type::AMOUNT, "total", "KRV in unbonding outputs"},
                {Res::Type::AMOUNT, "claimable", "KRV claimable now"},
                {Res::Type::ARR, "outputs", "",
                 {{Res::Type::OBJ, "", "",
                   {
                       {Res::Type::STR_HEX, "txid", "the withdrawal transaction"},
                       {Res::Type::NUM, "vout", "output index"},
                       {Res::Type::AMOUNT, "amount", "KRV in the output"},
                       {Res::Type::STR_HEX, "pubkey", "staker public key"},
                       {Res::Type::NUM, "confirmations", "confirmations of the withdrawal"},
                       {Res::Type::NUM, "unlock_at", true, "first point (in unit) a claim may be mined at; absent until the withdrawal confirms"},
                       {Res::Type::NUM, "remaining", true, "how many more of unit until then"},
                       {Res::Type::BOOL, "claimable", "whether claimunbonded would spend it now"},
                   }}}},
            }},
        RPCExampleText{FormatCliExample("listunbonding", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetSyncedStakingWallet(request);
            CWallet& wallet = *pwallet;
            std::lock_guard lock(wallet.m_wallet_mutex);
            const Consensus::Params& consensus = Params().GetConsensus();
            // The reference height is in the same unit as each entry's unlock_at, which is why the
            // two can be subtracted below. It is not interchangeable with GetLastBlockHeight: the
            // unit may be parent-chain blocks.
            const int current = GetUnbondReferenceHeight(wallet);
            CAmount total = 0;
            CAmount claimable = 0;
            UniValue outputs(UniValue::VARR);
            for (const UnbondingOutput& entry : ListUnbondingOutputs(wallet)) {
                // Only an explicit value can be read as a number; a blinded one is just a
                // commitment. Such an output still gets its row, but with amount 0, and it adds
                // nothing to either sum.
                const CAmount amount = entry.txout.nValue.IsExplicit() ? entry.txout.nValue.GetAmount() : 0;
                total += amount;
                // The claimable sum is a part of the total, not an addition to it. With one
                // claimable output of 5 and one waiting output of 3, total is 8 and claimable is
                // 5.
                if (entry.claimable) claimable += amount;
                UniValue row(UniValue::VOBJ);
                row.pushKV("txid", entry.outpoint.hash.GetHex());
                row.pushKV("vout", static_cast<uint64_t>(entry.outpoint.n));
                row.pushKV("amount", AmountToJson(amount));
                row.pushKV("pubkey", PubKeyHex(entry.staker_key));
                row.pushKV("confirmations", entry.confirmations);
                // A negative unlock_at means the point is not known yet, as before the withdrawal
                // confirms. Both fields are then left out, so a caller must not read their absence
                // as zero blocks remaining.
                if (entry.unlock_at >= 0) {
                    row.pushKV("unlock_at", entry.unlock_at);
                    // Clamped at zero once the point has passed. With unlock_at 120, a current
                    // height of 100 gives 20 remaining, and a current height of 130 gives 0
                    // instead of -10.
                    row.pushKV("remaining", std::max(0, entry.unlock_at - current));
                }
                row.pushKV("claimable", entry.claimable);
                outputs.push_back(std::move(row));
            }
            UniValue out(UniValue::VOBJ);
            const int activation = consensus.pos_unbond_height;
            // A withdrawal made now can be mined in the next block at the earliest, hence the + 1.
            // With activation at 500, the answer turns true at height 499. The first test is
            // needed because 0 means not scheduled, and any height would satisfy the second
            // comparison.
            out.pushKV("active", activation > 0 && wallet.GetLastBlockHeight() + 1 >= activation);
            out.pushKV("activation_height", activation);
            out.pushKV("unbond_depth", consensus.pos_unbond_depth);
            // This text names the unit of unbond_depth, current, unlock_at and remaining, so it
            // must follow the same choice GetUnbondReferenceHeight makes. activation_height is
            // outside it: that one is compared with this chain's height above.
            out.pushKV("unit", g_con_rudezu_anchor ? "parent-chain block" : "block");
            out.pushKV("current", current);
            out.pushKV("total", AmountToJson(total));
            out.pushKV("claimable", AmountToJson(claimable));
            out.pushKV("outputs", std::move(outputs));
            return out;
        },
    };
}

// Joins two sources per staker key: the wallet knows which keys and delegation records are its
// own, and the stake registry knows who signs with the weight, how much there is and which payout
// policies are announced. The registry is asked about the signer rather than the key, so a key
// that does not delegate gets its own policies reported.
RPCHelpMan listdelegations()
{
    // Describes the fields written for a payout policy. The pending list below repeats the same
    // four and adds its own two, since WritePayoutPolicyJson fills both kinds of object; a field
    // added there belongs in both places.
    const std::vector<Res> policy_keys{
        {Res::Type::NUM, "activation", "height from which it binds"},
        {Res::Type::STR, "mode", "\"direct\", \"lottery\" or \"split\""},
        {Res::Type::STR_HEX, "payout_script", true, "direct: the committed payee"},
        {Res::Type::NUM, "commission_bp", true, "lottery: the operator's basis points"},
    };
    return RPCHelpMan{
        "listdelegations",
        "\nKORVANE staking pools: what this wallet's stake is doing, and what the pools it is delegated\n"
        "to have committed to. One entry per staker key, whether or not it delegates.\n\n"
        "This is the delegator's watch. A pool's payout policy cannot change without announcing it at\n"
        "least the chain's notice period in advance, and leaving is instant and unilateral -- but that\n"
        "only protects a delegator who SEES the notice. Any announced change that has not bound yet is\n"
        "reported here as a pending policy, with how long is left to act, and summarised in `alerts`.\n",
        {
            {"controller", Arg::Type::STR_HEX, UNMARKED, "Only this staker public key (hex)."},
        },
        Res{Res::Type::ARR, "", "",
            {{Res::Type::OBJ, "", "",
              {
                  {Res::Type::STR_HEX, "controller", "the staker key"},
                  {Res::Type::STR_HEX, "signer", "the key producing blocks with this weight (the controller itself when not delegating)"},
                  {Res::Type::BOOL, "delegated", "whether the weight is lent to someone else"},
                  {Res::Type::NUM, "weight", "this key's stake weight (atoms)"},
                  {Res::Type::NUM, "signer_weight", "total weight the signer commands, including everyone else's (atoms)"},
                  {Res::Type::NUM, "pool_share", true, "this key's share of the signer's total weight (0..1)"},
                  {Res::Type::OBJ, "record", true, "the delegation record, when delegating",
                   {
                       {Res::Type::STR_HEX, "txid", "the funding transaction id"},
                       {Res::Type::NUM, "vout", "the funding output index"},
                       {Res::Type::AMOUNT, "amount", "KRV held in the record, reclaimable with undelegatestake"},
                       {Res::Type::BOOL, "confirmed", "whether the record has confirmed; the delegation is not in force until it has"},
                       {Res::Type::BOOL, "changing", "a reclaim or re-pointing has been sent and is waiting to confirm"},
                   }},
                  {Res::Type::OBJ, "policy_in_force", true, "the payout policy binding the signer right now, if it has committed to one",
                   policy_keys},
                  {Res::Type::ARR, "policy_pending", "announced policies that have not bound yet -- the notice window",
                   {{Res::Type::OBJ, "", "",
                     {
                         {Res::Type::NUM, "activation", "height from which it will bind"},
                         {Res::Type::NUM, "blocks_away", "blocks left before it binds"},
                         {Res::Type::TIMESTAMP, "binds_around", "approximate time it binds"},
                         {Res::Type::STR, "mode", "\"direct\", \"lottery\" or \"split\""},
                         {Res::Type::STR_HEX, "payout_script", true, "direct: the committed payee"},
                         {Res::Type::NUM, "commission_bp", true, "lottery: the operator's basis points"},
                     }}}},
                  {Res::Type::ARR, "alerts", "what a delegator should know about this pool right now",
                   {{Res::Type::STR, "", "a plain-language warning"}}},
              }}}},
        RPCExampleText{FormatCliExample("listdelegations", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetSyncedStakingWallet(request);
            CWallet& wallet = *pwallet;
            const std::optional<CPubKey> filter = ReadOptionalKeyArg(request.m_params[0], "controller", "Invalid controller public key");
            std::lock_guard lock(wallet.m_wallet_mutex);
            // The dividing line between policies: one that activates at or below this height is
            // treated as already binding, one above it as pending.
            const int h = wallet.GetLastBlockHeight();
            const int64_t tip_time = LastBlockTime(wallet);
            StakeRegistry& registry = GetStakeRegistry();
            // Taken once before the loop, so the weights of all rows come from the same two copies
            // and the loop needs no registry lookup for them. The first map holds weight per
            // staker key, the second the sum per signer.
            const StakeRegistry::KeyWeights stakers = registry.GetAllStakers();
            const StakeRegistry::KeyWeights signers = registry.GetSignerWeights();
            // Keyed by signer, then by activation height. The full map is needed because
            // GetPayoutPolicyAt answers for one height only and would not show what is announced
            // for later.
            const StakeRegistry::PolicyMap policies = registry.GetChainState().payout_policies;

            std::map<CPubKey, DelegationEntry> records;
            // Indexed by controller key so that each row can find its record directly. If the
            // wallet returns two entries for one controller, the later one replaces the earlier.
            // The filter has already been applied by this call.
            for (DelegationEntry& entry : ListDelegationEntries(wallet, filter)) records[entry.controller_key] = std::move(entry);
            // The rows are the union of two lists: keys with live stake and keys with a delegation
            // record. The set drops duplicates, so a key found in both gets one row, and it fixes
            // the order of the output.
            std::set<CPubKey> keys;
            for (const CPubKey& key : ListLiveStakerKeys(wallet)) {
                // ListLiveStakerKeys takes no filter, so it is applied here; without a filter
                // every key passes.
                if (!filter || key == *filter) keys.insert(key);
            }
            // Adds keys that have a record but no live stake. Without this step the coins held in
            // such a record would not show up in the reply at all.
            for (const auto& [key, entry] : records) keys.insert(key);

            // Seconds per block, used only to turn a distance in blocks into an approximate date.
            const int64_t interval = ExpectedBlockInterval();
            UniValue out(UniValue::VARR);
            for (const CPubKey& key : keys) {
                // The registry returns the key itself when nobody else signs for it, so the
                // comparison below is the whole test for delegation. It does not rest on the
                // wallet's own records, and so also notices a delegation this wallet did not fund.
                const CPubKey signer = registry.GetEffectiveSigner(key);
                const bool delegated = signer != key;
                const auto weight_it = stakers.find(key);
                // A key missing from the map has no registered weight. That is a normal case here,
                // because keys that come only from a delegation record are listed too.
                const uint64_t weight = weight_it == stakers.end() ? 0 : weight_it->second;
                const auto signer_it = signers.find(signer);
                const uint64_t signer_weight = signer_it == signers.end() ? 0 : signer_it->second;
                const auto record_it = records.find(key);
                UniValue row(UniValue::VOBJ);
                row.pushKV("controller", PubKeyHex(key));
                row.pushKV("signer", PubKeyHex(signer));
                row.pushKV("delegated", delegated);
                row.pushKV("weight", weight);
                row.pushKV("signer_weight", signer_weight);
                // Left out when the signer has no weight, as the division would be by zero. A
                // weight of 250 under a signer with 1000 gives 0.25; for a key that signs for
                // itself, the signer's total includes whatever others have lent it.
                if (signer_weight != 0) row.pushKV("pool_share", static_cast<double>(weight) / static_cast<double>(signer_weight));
                if (record_it != records.end()) {
                    const DelegationEntry& record = record_it->second;
                    UniValue r(UniValue::VOBJ);
                    r.pushKV("txid", record.outpoint.hash.GetHex());
                    r.pushKV("vout", static_cast<uint64_t>(record.outpoint.n));
                    r.pushKV("amount", AmountToJson(record.amount));
                    r.pushKV("confirmed", !record.unconfirmed);
                    r.pushKV("changing", record.changing);
                    row.pushKV("record", std::move(r));
                }
                // Created before the policies are read because the pending loop already adds to
                // it. Notices of coming changes therefore stand ahead of the remarks about the
                // present state, and the finished array goes into the row last.
                UniValue alerts(UniValue::VARR);
                // Empty when the signer has no policy binding at this height. The result is used
                // twice: for the optional policy_in_force object and for choosing the alert
                // further down.
                const std::optional<PayoutPolicy> in_force = registry.GetPayoutPolicyAt(signer, h);
                if (in_force) {
                    UniValue p(UniValue::VOBJ);
                    WritePayoutPolicyJson(*in_force, p);
                    row.pushKV("policy_in_force", std::move(p));
                }
                UniValue pending(UniValue::VARR);
                if (const auto it = policies.find(signer); it != policies.end()) {
                    for (const auto& [activation, policy] : it->second) {
                        // Skips what already binds or has been superseded. At height 1000 an entry
                        // activating at 1000 is dropped, while one at 1010 stays with blocks_away
                        // 10.
                        if (activation <= h) continue;
                        const int64_t blocks_away = activation - h;
                        // An estimate counted from the last block's timestamp, not from the clock.
                        // Ten blocks away at an interval of 60 seconds gives the tip time plus
                        // 600. Both factors are 64-bit, so a distant activation height does not
                        // overflow the product.
                        const int64_t binds_around = tip_time + blocks_away * interval;
                        UniValue p(UniValue::VOBJ);
                        WritePayoutPolicyJson(policy, p);
                        p.pushKV("blocks_away", blocks_away);
                        p.pushKV("binds_around", binds_around);
                        pending.push_back(std::move(p));
                        // The notice tells the reader to take the signing rights back, which makes
                        // sense only if they are lent out. A key that signs for itself still sees
                        // its announced policies under policy_pending. Each pending policy yields
                        // its own alert.
                        if (delegated) {
                            alerts.push_back("pool " + PubKeyHex(signer) + " has announced a NEW payout policy (" +
                                             PayoutModeName(policy.mode) + ") binding at block " + std::to_string(activation) +
                                             ", " + std::to_string(blocks_away) + " blocks from now (around " +
                                             FormatISO8601DateTime(binds_around) +
                                             "). If you do not accept it, reclaim your stake's signing rights with undelegatestake "
                                             "before then -- leaving is instant and needs nobody's permission.");
                        }
                    }
                }
                // Pushed even when empty, since the result table lists it as a field that is
                // always there; an empty array means nothing is announced.
                row.pushKV("policy_pending", std::move(pending));
                if (delegated) {
                    if (!in_force) {
                        alerts.push_back("pool " + PubKeyHex(signer) +
                                         " has committed to no payout policy, so by default it keeps everything the blocks it "
                                         "produces earn. Nothing on-chain obliges it to pay you.");
                    } else if (in_force->mode == 1) {
                        // Mode 1 is the direct mode named in the text. The other modes raise no
                        // alert of their own at this point, so a new mode that needs a warning has
                        // to be added to this chain.
                        alerts.push_back("this pool pays a committed address (direct mode). The chain stops the operator redirecting "
                                         "the reward silently, but does NOT check that the destination shares anything with you: "
                                         "check who that address belongs to.");
                    }
                    if (record_it != records.end()) {
                        if (record_it->second.unconfirmed) {
                            alerts.push_back("this delegation has not confirmed yet, so the weight still counts for you.");
                        }
                        if (record_it->second.changing) {
                            alerts.push_back("a change to this delegation has been sent and is waiting to confirm.");
                        }
                    } else {
                        // Reached when the registry reports a delegation but the wallet has no
                        // record for the key. The record's coins belong to whoever funded it, so
                        // the commands that act on it have nothing to spend from this wallet.
                        alerts.push_back("the delegation record for " + PubKeyHex(key) +
                                         " was not funded by this wallet, so it cannot be re-pointed or reclaimed from here.");
                    }
                    // Independent of the branches above, so it can appear next to any of them. It
                    // concerns this key's own weight, not the signer's total.
                    if (weight == 0) alerts.push_back("this key has no registered stake, so the delegation lends nothing.");
                }
                row.pushKV("alerts", std::move(alerts));
                out.push_back(std::move(row));
            }
            return out;
        },
    };
}

} // namespace wallet
