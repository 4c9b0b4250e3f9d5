// listpools: the staking pools with the weight each commands, who lent it,
// what it has committed to paying, what its pot holds and how reliably it
// has produced over a recent window. A pool is a signer that announced a
// payout policy; other signers are listed only on request.
//
// The registry mutex and g_chain_lock are taken one at a time, never
// nested; the answer is assembled from consecutive snapshots.
#include <rpc/pos.h>

#include <chainparams.h>
#include <chainparams_globals.h>
#include <core_io.h>
#include <pos/block_challenge.h>
#include <pos/payout.h>
#include <pos/stake_registry.h>
#include <rpc/pos_util.h>
#include <rpc/request.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <tinyformat.h>
#include <univalue.h>
#include <util/strencodings.h>
#include <validation_chainstate.h>

#include <map>

namespace {

// Builds the pool listing by joining several snapshots on the signer key: staker weights,
// delegations and announced policies from the registry, and block leaders from a walk back from
// the tip. Weights are first folded into one record per signer, then the records are sorted,
// counted, filtered and turned into JSON, with pots and policy state looked up for each pool that
// is shown. The helpers here render a policy as fields or as a sentence, and count the unpaid
// buckets of a round. Network totals are taken before filtering, so they do not depend on which
// pools are shown.
void PayoutPolicyToJson(const PayoutPolicy& policy, UniValue& obj)
{
    obj.pushKV("activation", policy.activation_height);
    obj.pushKV("mode", PayoutModeName(policy.mode));
    // The script and the commission are alternatives: mode 1 writes the script, and any other mode
    // writes the commission in basis points.
    if (policy.mode == 1) {
        obj.pushKV("payout_script", ScriptHex(policy.payout_script));
    } else {
        obj.pushKV("commission_bp", uint64_t{policy.commission});
    }
}

// Turns the policy in force into one sentence for the reader. The caller passes the result of a
// lookup at the tip, so a policy that is announced but not yet binding does not appear here.
std::string PayoutLine(const std::optional<PayoutPolicy>& policy)
{
    // This test must come first, since everything below dereferences the optional.
    if (!policy) return "no policy committed: this pool keeps everything the blocks it produces earn";
    if (policy->mode == 1) {
        return "pays a committed address on every block (direct). The chain stops a silent redirect but does not check "
               "that the address shares anything with delegators";
    }
    // The commission is stored in basis points, so dividing by 100 gives a percentage: 250 becomes
    // 2.50%. Mode 1 has already returned and never gets here.
    const double percent = static_cast<double>(policy->commission) / 100.0;
    if (policy->mode == 3) {
        return tinyformat::format("pays every delegator its exact proportional share (split): rewards pool up on-chain and "
                                  "anyone may trigger the payout, operator commission %.2f%%. The proportional payout most "
                                  "delegators expect",
                                  percent);
    }
    return tinyformat::format("pays one delegator per block, drawn by stake weight from Rudezu's proof of work (lottery), "
                              "operator commission %.2f%%. Each delegator earns its exact share over time, in rare lumps "
                              "rather than smoothly",
                              percent);
}

// Counts the buckets of a round whose bit in the paid bitmap is clear. Bucket i lives in byte i /
// 8 at bit i % 8, lowest bit first, so bucket 10 is bit 2 of byte 1.
uint32_t UnpaidBuckets(const RoundData& round)
{
    uint32_t unpaid = 0;
    for (uint32_t i = 0; i < round.buckets; ++i) {
        const size_t byte = i / 8;
        // The bitmap may be shorter than the bucket count. The size check runs before the byte is
        // read, and buckets past the end count as unpaid: 10 buckets with a single byte 0xFF leave
        // buckets 8 and 9, so the result is 2.
        const bool paid = byte < round.paid.size() && ((round.paid[byte] >> (i % 8)) & 1) != 0;
        unpaid += paid ? 0 : 1;
    }
    return unpaid;
}

// Tally for one leader key during the walk back from the tip. The height and time belong to the
// newest block credited to that key.
struct Production {
    uint32_t produced{0};
    // -1 means no block has been credited yet. Zero could not be confused with a real entry here,
    // but the walk and the output both test for a negative value.
    int last_height{-1};
    int64_t last_time{0};
};

} // namespace

// Declares the RPC and its handler. Fields marked optional in the result description are the ones
// the handler leaves out in some cases, so the two have to change together.
RPCHelpMan listpools()
{
    return RPCHelpMan{
        "listpools",
        "\nKORVANE: the staking pools on the network, with the weight each commands, who lent it, what\n"
        "it has committed to paying, and how reliably it has been producing.\n"
        "A pool is a signer that has declared itself one by announcing a payout policy (announcepayout): that\n"
        "separates operators soliciting delegations from stakers producing for themselves, and anyone may delegate\n"
        "to any signer. An announced policy that has not bound yet still counts as a declaration. include_undeclared\n"
        "lists every signer with weight, each flagged declared; an explicit signer reads one signer whether or not it\n"
        "has declared. A policy change must be announced at least the chain's notice period ahead and shows under\n"
        "policy_pending for that whole window; leaving is instant (undelegatestake). blocks_produced against\n"
        "blocks_expected is the reliability check: a pool with 10% of the stake should produce about 10% of the blocks.\n",
        {
            {"signer", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL, "Only this signer's entry (hex)."},
            {"window", RPCArg::Type::NUM, RPCArg::DefaultValue{500},
             "How many recent blocks to measure production over. 0 skips the measurement (and the block reads it costs)."},
            {"include_delegators", RPCArg::Type::BOOL, RPCArg::DefaultValue{false}, "List each pool's individual delegators and their weights."},
            {"include_undeclared", RPCArg::Type::BOOL, RPCArg::DefaultValue{false},
             "Also list signers that have declared no payout policy, i.e. stakers producing for themselves rather than "
             "pools. Each entry carries `declared` either way."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::NUM, "height", "the tip height"},
                      {RPCResult::Type::NUM, "network_weight", "total eligible stake"},
                      {RPCResult::Type::NUM, "min_stake", "the chain's minimum stake"},
                      {RPCResult::Type::NUM, "notice_blocks", "the payout-policy notice period in blocks"},
                      {RPCResult::Type::NUM, "block_seconds", "the block spacing in seconds"},
                      {RPCResult::Type::NUM, "window", "blocks examined by the production measurement"},
                      {RPCResult::Type::NUM, "declared_pools", "signers with a payout policy"},
                      {RPCResult::Type::NUM, "stakers", "signers with weight"},
                      {RPCResult::Type::ARR, "pools", "heaviest first",
                       {
                           {RPCResult::Type::OBJ, "", "",
                            {
                                {RPCResult::Type::STR_HEX, "signer", "the signer's public key"},
                                {RPCResult::Type::BOOL, "declared", "whether it announced a payout policy"},
                                {RPCResult::Type::NUM, "weight", "own plus delegated weight"},
                                {RPCResult::Type::NUM, "own_weight", "its own undelegated stake"},
                                {RPCResult::Type::NUM, "delegated_weight", "weight lent to it"},
                                {RPCResult::Type::NUM, "delegators", "stakers lending to it"},
                                {RPCResult::Type::NUM, "network_share", "weight / network_weight"},
                                {RPCResult::Type::BOOL, "eligible", "weight reaches the minimum stake"},
                                {RPCResult::Type::BOOL, "committee_ready", "a committee BLS key is registered"},
                                {RPCResult::Type::NUM, "blocks_produced", /*optional=*/true, "blocks it led in the window"},
                                {RPCResult::Type::NUM, "blocks_expected", /*optional=*/true, "blocks its weight should have led"},
                                {RPCResult::Type::NUM, "reliability", /*optional=*/true, "produced / expected"},
                                {RPCResult::Type::NUM, "last_block_height", /*optional=*/true, "its most recent block in the window"},
                                {RPCResult::Type::TIMESTAMP, "last_block_time", /*optional=*/true, "that block's time"},
                                {RPCResult::Type::STR, "payout", "the policy in force, in words"},
                                {RPCResult::Type::OBJ_USER_KEYS, "pot", "amounts still to pay, per asset", {{RPCResult::Type::AMOUNT, "asset", "amount"}}},
                                {RPCResult::Type::NUM, "pot_outputs", "pot and round outputs held"},
                                {RPCResult::Type::ARR, "rounds", "split rounds",
                                 {
                                     {RPCResult::Type::OBJ, "", "",
                                      {
                                          {RPCResult::Type::STR, "outpoint", "the round output"},
                                          {RPCResult::Type::NUM, "epoch", "its epoch"},
                                          {RPCResult::Type::STR_HEX, "asset", "its asset"},
                                          {RPCResult::Type::AMOUNT, "value", "amount still to pay"},
                                          {RPCResult::Type::NUM, "buckets", "bucket count"},
                                          {RPCResult::Type::NUM, "unpaid_buckets", "buckets not paid yet"},
                                      }},
                                 }},
                                {RPCResult::Type::OBJ, "policy_in_force", /*optional=*/true, "the policy binding at the tip",
                                 {{RPCResult::Type::ELLIPSIS, "", ""}}},
                                {RPCResult::Type::ARR, "policy_pending", "announcements not yet binding",
                                 {
                                     {RPCResult::Type::OBJ, "", "",
                                      {
                                          {RPCResult::Type::NUM, "activation", "height from which it binds"},
                                          {RPCResult::Type::NUM, "blocks_away", "activation - tip height"},
                                          {RPCResult::Type::STR, "mode", "the mode"},
                                          {RPCResult::Type::STR_HEX, "payout_script", /*optional=*/true, "direct: the payee"},
                                          {RPCResult::Type::NUM, "commission_bp", /*optional=*/true, "other modes: the commission"},
                                      }},
                                 }},
                                {RPCResult::Type::ARR, "delegator_list", /*optional=*/true, "with include_delegators",
                                 {
                                     {RPCResult::Type::OBJ, "", "",
                                      {
                                          {RPCResult::Type::STR_HEX, "controller", "the delegating staker"},
                                          {RPCResult::Type::NUM, "weight", "its weight"},
                                      }},
                                 }},
                            }},
                       }},
                  }},
        RPCExampleText{FormatCliExample("listpools", "") + FormatCurlExample("listpools", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RequirePosChain();
            const UniValue& params = request.m_params;
            std::optional<CPubKey> only;
            if (params.size() > 0 && !params[0].isNull()) {
                // The argument is decoded first and then checked as a curve point, so a
                // well-formed hex string that is not a usable key is refused instead of quietly
                // matching no pool.
                const CPubKey key = PubKeyFromHexArg(params[0], "signer");
                if (!IsFullyValidKey(key)) throw MakeRPCError(-5, "Invalid signer public key");
                only = key;
            }
            int32_t window = 500;
            if (params.size() > 1 && !params[1].isNull()) {
                window = params[1].getInt<int32_t>();
                // The cast to unsigned lets one comparison reject both ends: -1 becomes 4294967295
                // and fails just as 5001 does. The cap also bounds how many blocks are visited
                // while the chain lock is held.
                if (static_cast<uint32_t>(window) > 5000) throw MakeRPCError(-8, "window must be between 0 and 5000");
            }
            const bool include_delegators = params.size() > 2 && !params[2].isNull() && params[2].get_bool();
            const bool include_undeclared = params.size() > 3 && !params[3].isNull() && params[3].get_bool();
            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);

            const StakeRegistry& registry = GetStakeRegistry();
            StakeRegistry::KeyWeights stakers;
            {
                // The staker weights are copied out inside this scope, so the registry mutex is
                // released before the registry calls that follow and before the chain lock is
                // taken.
                std::lock_guard lock(registry.Mutex());
                stakers = registry.GetAllStakersLocked();
            }
            // This local object owns the data. The two references below point into it, so it must
            // live until the last pool has been written.
            const StakeRegistry::ChainState chain_state = registry.GetChainState();
            const StakeRegistry::DelegationMap& delegation = chain_state.delegation;
            const StakeRegistry::PolicyMap& policies = chain_state.payout_policies;

            // Keyed by signer, not by staker, because several stakers can lend their weight to the
            // same signer.
            std::map<CPubKey, PoolRecord> rows;
            for (const auto& [staker, weight] : stakers) {
                const auto d = delegation.find(staker);
                // A staker without a delegation signs for itself. If A holds 100 and B holds 40
                // delegated to A, then A's row gets own weight 100 and delegated weight 40, and B
                // gets no row from its own stake.
                const CPubKey& signer = d == delegation.end() ? staker : d->second;
                PoolRecord& row = rows[signer];
                row.signer = signer;
                if (signer == staker) {
                    // Sums are clamped instead of wrapping, so a very large total cannot turn into
                    // a small one and upset the ordering or the shares.
                    row.own_weight = SaturatingAddWeight(row.own_weight, weight);
                } else {
                    row.delegated_weight = SaturatingAddWeight(row.delegated_weight, weight);
                    row.delegators.push_back({staker, weight});
                }
            }
            // Adds a row for each signer that announced a policy but has no weight, so a declared
            // pool with nothing staked is still listed. For a signer already present this only
            // stores the same key again.
            for (const auto& [signer, announced] : policies) rows[signer].signer = signer;

            int height = 0;
            int examined = 0;
            std::map<CPubKey, Production> production;
            {
                ChainLock lock(g_chain_lock);
                const CBlockIndex* at = chainman.ActiveTip();
                if (at) height = at->nHeight;
                // The walk ends at the genesis block, at a trimmed index entry or at one without a
                // proof, because the leader is read from the proof. A window of 0 skips it
                // entirely. Fewer blocks than requested may therefore be examined.
                while (window != 0 && at != nullptr && at->nHeight > 0 && !at->m_trimmed && at->proof) {
                    // A challenge that does not parse credits no leader, yet the block still
                    // counts as examined below.
                    if (const std::optional<PosChallenge> challenge = ParsePosChallenge(at->proof->challenge)) {
                        Production& p = production[challenge->leader_key];
                        ++p.produced;
                        // The walk runs from newest to oldest, so the first block seen for a
                        // leader is its latest. Later hits only raise the count.
                        if (p.last_height < 0) {
                            p.last_height = at->nHeight;
                            p.last_time = int64_t{at->nTime};
                        }
                    }
                    // Counting before comparing makes the limit exact: with a window of 3 the loop
                    // stops after the third block and does not step to a fourth.
                    if (++examined >= window) break;
                    at = at->pprev;
                }
            }
            // Read once, after the chain lock has been released, so every pool's share and
            // expected count use the same denominator.
            const uint64_t network_weight = registry.TotalEligibleStake();
            std::vector<PoolRecord> sorted;
            sorted.reserve(rows.size());
            // The records are moved out, so the map must not be used for row data after this
            // point. Each record carries its own signer, which is what the later lookups use.
            for (auto& [key, row] : rows) sorted.push_back(std::move(row));
            SortPools(sorted);
            uint64_t declared_pools = 0, with_weight = 0;
            // Both counters run over all rows before any filtering, so asking for a single signer
            // does not change them. A map holds a key at most once, so count adds 0 or 1.
            for (const PoolRecord& row : sorted) {
                declared_pools += policies.count(row.signer);
                with_weight += PoolTotalWeight(row) != 0;
            }
            // A negative setting is raised to 0 before the cast. Cast directly, it would become a
            // huge unsigned minimum that no pool could reach.
            const uint64_t min_stake = static_cast<uint64_t>(std::max<int64_t>(g_pos_min_stake, 0));
            const Consensus::Params& consensus = Params().GetConsensus();

            UniValue pools(UniValue::VARR);
            // The rows are taken by non-const reference because the delegator list is sorted in
            // place further down.
            for (PoolRecord& row : sorted) {
                const bool declared = policies.count(row.signer) > 0;
                // An explicit signer overrides the declared test: only that key passes, whether or
                // not it has announced a policy. Without one, undeclared signers pass only when
                // they were asked for.
                if (only ? row.signer != *only : !(declared || include_undeclared)) continue;
                const uint64_t weight = PoolTotalWeight(row);
                UniValue obj(UniValue::VOBJ);
                obj.pushKV("signer", PubKeyHex(row.signer));
                obj.pushKV("declared", declared);
                obj.pushKV("weight", weight);
                obj.pushKV("own_weight", row.own_weight);
                obj.pushKV("delegated_weight", row.delegated_weight);
                obj.pushKV("delegators", uint64_t{row.delegators.size()});
                // With no eligible stake the share is reported as 0, which avoids a division by
                // zero.
                obj.pushKV("network_share", network_weight == 0 ? 0.0 : static_cast<double>(weight) / static_cast<double>(network_weight));
                obj.pushKV("eligible", weight >= min_stake);
                obj.pushKV("committee_ready", registry.HasBlsPubKey(row.signer));
                // With no block examined the production fields are left out, so a skipped
                // measurement cannot be mistaken for a pool that produced nothing.
                if (examined > 0) {
                    const auto p = production.find(row.signer);
                    const uint32_t produced = p == production.end() ? 0 : p->second.produced;
                    // The expected count is the examined blocks times the pool's share of the
                    // weight. With 500 blocks examined and 10% of the weight it is 50, so 45
                    // blocks produced gives a reliability of 0.9. It uses today's weights for the
                    // whole window, including blocks made when they were different.
                    const double expected =
                        network_weight == 0 ? 0.0 : static_cast<double>(examined) * static_cast<double>(weight) / static_cast<double>(network_weight);
                    obj.pushKV("blocks_produced", uint64_t{produced});
                    obj.pushKV("blocks_expected", expected);
                    // A pool without weight has an expected count of 0, so the ratio is omitted
                    // rather than divided by zero.
                    if (expected > 0) obj.pushKV("reliability", static_cast<double>(produced) / expected);
                    if (p != production.end() && p->second.last_height >= 0) {
                        obj.pushKV("last_block_height", p->second.last_height);
                        obj.pushKV("last_block_time", p->second.last_time);
                    }
                }
                // Uses the height captured with the tip, the same one that decides below which
                // announcements are pending, so the two parts of the entry agree on where the
                // boundary lies.
                const std::optional<PayoutPolicy> in_force = registry.GetPayoutPolicyAt(row.signer, height);
                obj.pushKV("payout", PayoutLine(in_force));
                const std::map<COutPoint, PotEntry> pot = registry.GetPots(row.signer);
                std::map<CAsset, CAmount> sums;
                UniValue rounds(UniValue::VARR);
                for (const auto& [outpoint, entry] : pot) {
                    // A new asset starts at zero because the map value-initializes it. Holding a
                    // reference lets the addition below write straight into the map.
                    CAmount& sum = sums[CAsset(entry.asset)];
                    // On overflow the sum is pinned to the largest amount, and adding further
                    // positive amounts keeps it there.
                    if (__builtin_add_overflow(sum, entry.amount, &sum)) sum = std::numeric_limits<CAmount>::max();
                    // Outputs that are not rounds stop here. They are already in the per-asset sum
                    // and in the output count, but have no buckets to describe.
                    if (!entry.round) continue;
                    UniValue r(UniValue::VOBJ);
                    r.pushKV("outpoint", outpoint.ToString());
                    r.pushKV("epoch", uint64_t{entry.round->round});
                    r.pushKV("asset", entry.asset.GetHex());
                    r.pushKV("value", AmountToJson(entry.amount));
                    r.pushKV("buckets", uint64_t{entry.round->buckets});
                    r.pushKV("unpaid_buckets", uint64_t{UnpaidBuckets(*entry.round)});
                    rounds.push_back(r);
                }
                UniValue pot_json(UniValue::VOBJ);
                for (const auto& [asset, amount] : sums) pot_json.pushKV(asset.GetHex(), AmountToJson(amount));
                obj.pushKV("pot", pot_json);
                obj.pushKV("pot_outputs", uint64_t{pot.size()});
                obj.pushKV("rounds", rounds);
                if (in_force) {
                    UniValue policy(UniValue::VOBJ);
                    PayoutPolicyToJson(*in_force, policy);
                    obj.pushKV("policy_in_force", policy);
                }
                UniValue pending(UniValue::VARR);
                if (const auto it = policies.find(row.signer); it != policies.end()) {
                    for (const auto& [activation, policy] : it->second) {
                        // An activation at or below the tip height is already binding or has been
                        // superseded. With the tip at 100, an activation at 101 is pending with
                        // one block to go, while 100 is not.
                        if (activation <= height) continue;
                        UniValue p(UniValue::VOBJ);
                        PayoutPolicyToJson(policy, p);
                        p.pushKV("blocks_away", activation - height);
                        pending.push_back(p);
                    }
                }
                obj.pushKV("policy_pending", pending);
                if (include_delegators) {
                    // Sorting happens only when the list is requested. The delegator count above
                    // does not depend on the order.
                    SortDelegatorsByWeight(row.delegators);
                    UniValue list(UniValue::VARR);
                    for (const DelegatorRecord& d : row.delegators) {
                        UniValue entry(UniValue::VOBJ);
                        entry.pushKV("controller", PubKeyHex(d.controller));
                        entry.pushKV("weight", d.weight);
                        list.push_back(entry);
                    }
                    obj.pushKV("delegator_list", list);
                }
                pools.push_back(obj);
            }
            UniValue result(UniValue::VOBJ);
            result.pushKV("height", height);
            result.pushKV("network_weight", network_weight);
            result.pushKV("min_stake", min_stake);
            result.pushKV("notice_blocks", g_pos_payout_notice);
            // The consensus block spacing wins when it is at least one second; otherwise the slot
            // interval stands in for it.
            result.pushKV("block_seconds", consensus.pos_block_spacing >= 1 ? consensus.pos_block_spacing : g_pos_slot_interval);
            // Reports the blocks really examined, not the number requested, because this is the
            // figure the expected counts were computed from.
            result.pushKV("window", examined);
            result.pushKV("declared_pools", declared_pools);
            result.pushKV("stakers", with_weight);
            result.pushKV("pools", pools);
            return result;
        }};
}
