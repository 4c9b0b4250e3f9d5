// The election of the block after the tip: the public stake-weighted
// ranking (getposschedule) and this node's own draws (getposslot).
#include <rpc/pos.h>
#include <rpc/pos_schedule.h>

#include <chainparams.h>
#include <chainparams_globals.h>
#include <pos/next_height_seed.h>
#include <pos/params.h>
#include <pos/sortition.h>
#include <pos/stake_registry.h>
#include <pos_producer.h>
#include <rpc/pos_util.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <univalue.h>
#include <validation_chainstate.h>
#include <vrf.h>

#include <algorithm>
#include <set>

namespace {

// Answers questions about the election of the next block in two stages. The tip is first reduced
// to a small value holding the next height, the tip time and the election seed, read together
// under the chain lock. The JSON builders then work from that value and the stake registry without
// holding the lock. One builder prints the public ranking and its committee, while the other
// evaluates each local producer key, by VRF draw or by rank depending on the chain's sortition
// mode.
PosNextBlock ReadNextBlock(const JSONRPCRequest& request)
{
    ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
    ChainLock lock(g_chain_lock);
    const CBlockIndex* tip = chainman.ActiveTip();
    PosNextBlock next;
    // Without a tip the default-constructed value is returned, so callers get no error from this
    // function.
    if (tip == nullptr) return next;
    next.height = tip->nHeight + 1;
    next.tip_time = int64_t{tip->nTime};
    // The seed is derived from the same tip as the height and time while the lock is still held,
    // so all three describe one block.
    next.seed = NextHeightSeed(tip);
    return next;
}

// Looks up a signer's weight. A key missing from the snapshot counts as zero, so callers need no
// separate case for it.
uint64_t WeightOf(const StakeRegistry::KeyWeights& weights, const CPubKey& key)
{
    const auto it = weights.find(key);
    return it == weights.end() ? 0 : it->second;
}

// Returns a view, not a copy, so the seed must outlive every use of the span.
std::span<const unsigned char> SeedBytes(const uint256& seed) { return {seed.begin(), seed.size()}; }

// Applies the floor of one slot interval after the parent. With an interval of 10, a delay of 0
// proposes at tip time + 10 and a delay of 30 at tip time + 30.
int64_t ProposeAt(int64_t tip_time, int64_t delay)
{
    return tip_time + (delay >= g_pos_slot_interval ? delay : g_pos_slot_interval);
}

} // namespace

// Builds the public ranking from the seed and the registry. The output is cut to count entries,
// but the committee is taken from the full ranking, so a small count does not shorten it.
UniValue PosScheduleToJson(const PosNextBlock& next, int32_t count)
{
    const StakeRegistry& registry = GetStakeRegistry();
    const std::vector<CPubKey> ranked = ComputeLeaderSchedule(registry, next.seed);
    // One snapshot of the signer weights serves every entry.
    const StakeRegistry::KeyWeights weights = registry.GetSignerWeights();

    UniValue schedule(UniValue::VARR);
    // The count is widened with its sign before becoming unsigned, so a negative value turns into
    // a huge one and the minimum picks the whole ranking. A count of 0 yields an empty list.
    const uint64_t shown = std::min<uint64_t>(static_cast<uint64_t>(static_cast<int64_t>(count)), ranked.size());
    schedule.reserve(shown);
    for (uint64_t rank = 0; rank < shown; ++rank) {
        // Four distinct keys: appended without the duplicate-key search.
        UniValue entry(UniValue::VOBJ);
        entry.reserve(4);
        entry.pushKVEnd("rank", UniValue(rank));
        entry.pushKVEnd("pubkey", UniValue(PubKeyHex(ranked[rank])));
        entry.pushKVEnd("weight", UniValue(WeightOf(weights, ranked[rank])));
        // Ranks open one interval apart starting at the tip time: with an interval of 10, rank 0
        // opens at once and rank 3 after 30 seconds. The rank is cast first so that the arithmetic
        // stays signed and 64 bits wide.
        entry.pushKVEnd("slot_opens", UniValue(next.tip_time + static_cast<int64_t>(rank) * g_pos_slot_interval));
        schedule.push_back(std::move(entry));
    }

    UniValue result(UniValue::VOBJ);
    result.pushKV("height", next.height);
    result.pushKV("seed", next.seed.GetHex());
    result.pushKV("slot_interval", g_pos_slot_interval);
    result.pushKV("block_spacing", Params().GetConsensus().pos_block_spacing);
    if (g_pos_vrf) {
        result.pushKV("sortition", "vrf");
        result.pushKV("total_weight", registry.TotalEligibleStake());
    }
    result.pushKV("schedule", schedule);
    // The committee is the first -poscommitteesize keys of this same
    // ranking.
    const size_t members = std::min<size_t>(static_cast<size_t>(std::max(g_pos_committee_size, 0)), ranked.size());
    // A negative size setting was clamped to 0 and the size cannot exceed the ranking. Below two
    // members both the committee and the quorum fields are omitted.
    if (members >= 2) {
        UniValue committee(UniValue::VARR);
        for (size_t i = 0; i < members; ++i) committee.push_back(PubKeyHex(ranked[i]));
        result.pushKV("committee", committee);
        result.pushKV("quorum", uint64_t{CommitteeQuorum(members)});
    }
    return result;
}

// Evaluates each local key against the same seed, total and weight snapshot. A null pointer means
// no producer is running, which gives an empty key list, a best slot of -1 and a best proposal
// time of 0.
UniValue PosSlotToJson(const PosNextBlock& next, const std::vector<CKey>* producer_keys)
{
    const StakeRegistry& registry = GetStakeRegistry();
    const Consensus::Params& consensus = Params().GetConsensus();
    const uint64_t total = registry.TotalEligibleStake();
    const StakeRegistry::KeyWeights weights = registry.GetSignerWeights();
    const uint64_t minimum = PosMinimumEligibleWeight();

    UniValue result(UniValue::VOBJ);
    result.pushKV("height", next.height);
    result.pushKV("sortition", g_pos_vrf ? "vrf" : "schedule");
    result.pushKV("seed", next.seed.GetHex());
    result.pushKV("slot_interval", g_pos_slot_interval);
    result.pushKV("block_spacing", consensus.pos_block_spacing);
    result.pushKV("total_weight", total);
    result.pushKV("stakers", uint64_t{weights.size()});
    // Tests the pointer, not the number of keys, so a running producer with no keys still reports
    // true.
    result.pushKV("producing", producer_keys != nullptr);

    // -1 marks that no key has drawn a slot yet. It cannot be 0, because 0 is the best real slot.
    int64_t best = -1;
    UniValue keys(UniValue::VARR);
    if (producer_keys) {
        std::set<CPubKey> members;
        // The public committee is the same for all keys, so it is computed once here and only
        // looked up inside the loop.
        if (g_pos_vrf && g_pos_public_committee) members = CommitteeMemberMap(registry, next.seed, next.height);
        // Without VRF sortition every key's slot is its rank in one
        // schedule, and the committee that schedule's first seats.
        std::vector<CPubKey> ranked;
        // Under VRF sortition the ranking stays empty, which also makes the committee size below
        // 0. Neither is read on that path.
        if (!g_pos_vrf) ranked = ComputeLeaderSchedule(registry, next.seed);
        const size_t committee_size =
            std::min<size_t>(static_cast<size_t>(std::max(g_pos_committee_size, 0)), ranked.size());
        // Which draw formula applies is decided by the height of the next block, not that of the
        // tip, and so is the same for every key.
        const bool exp_race = IsExpRaceActive(consensus, next.height);

        for (const CKey& key : *producer_keys) {
            const CPubKey pub = key.GetPubKey();
            const uint64_t weight = WeightOf(weights, pub);
            // Keys below the minimum are skipped before any proof is made. They appear neither in
            // the list nor in the best slot.
            if (weight < minimum) continue;
            uint64_t slot{0};
            bool committee{false};
            uint256 vrf_output;
            if (g_pos_vrf) {
                // The proof needs the private key, but only the public key and the VRF output
                // reach the reply.
                const std::vector<unsigned char> proof = VrfProve(key, SeedBytes(next.seed));
                if (proof.empty()) continue;
                std::vector<unsigned char> output;
                // Verifying the node's own proof is also how the output is obtained. The length
                // check guards the conversion to a 256-bit value on the next line, and a key that
                // fails either test is left out.
                if (!VrfVerify(pub, SeedBytes(next.seed), proof, output) || output.size() != 32) continue;
                vrf_output = uint256(output);
                // Both formulas take the output together with the key's weight and the total, so
                // the slot depends on stake as well as on the draw.
                slot = exp_race ? ExpRaceDrawValue(vrf_output, weight, total) : SortitionDrawValue(vrf_output, weight, total);
                // With a public committee, membership comes from the shared set built above.
                // Otherwise it is decided by the key's own VRF output and weight.
                committee = g_pos_public_committee ? members.count(pub) > 0 : IsSortitionSelected(vrf_output, weight, total);
            } else {
                const auto at = std::find(ranked.begin(), ranked.end(), pub);
                // A key absent from the ranking has no slot, so it is skipped. The end position
                // must not be used as a rank.
                if (at == ranked.end()) continue;
                slot = static_cast<uint64_t>(at - ranked.begin());
                // Slots count from 0, so a committee size of 3 seats slots 0, 1 and 2.
                committee = slot < committee_size;
            }
            const int64_t delay = PosSlotDelay(consensus, next.height, slot);
            UniValue entry(UniValue::VOBJ);
            entry.pushKV("pubkey", PubKeyHex(pub));
            entry.pushKV("weight", weight);
            entry.pushKV("share", total == 0 ? 0.0 : static_cast<double>(weight) / static_cast<double>(total));
            entry.pushKV("slot", slot);
            if (g_pos_vrf) entry.pushKV("vrf", vrf_output.GetHex());
            // This is the raw opening time. The next field applies the one-interval floor, so the
            // two differ whenever the delay is shorter than an interval.
            entry.pushKV("slot_opens", next.tip_time + delay);
            entry.pushKV("propose_at", ProposeAt(next.tip_time, delay));
            entry.pushKV("committee", committee);
            keys.push_back(entry);
            // The negative test lets the first key set the value, and later keys replace it only
            // with a strictly lower slot.
            if (best < 0 || static_cast<int64_t>(slot) < best) best = static_cast<int64_t>(slot);
        }
    }
    result.pushKV("best_slot", best);
    // The time is computed again from the winning slot with the same height and floor as the
    // per-key entries, so it matches that key's own proposal time. The check for -1 keeps the
    // marker from being cast to a huge slot.
    result.pushKV("best_propose_at",
                  best < 0 ? int64_t{0} : ProposeAt(next.tip_time, PosSlotDelay(consensus, next.height, static_cast<uint64_t>(best))));
    result.pushKV("keys", keys);
    return result;
}

// Declares the public ranking RPC. Its handler only parses the count and joins the tip reader to
// the JSON builder.
RPCHelpMan getposschedule()
{
    return RPCHelpMan{
        "getposschedule",
        "\nFor Proof-of-Stake chains: returns the stake-weighted leader schedule for the next block, best-ranked first.\n"
        "The schedule is derived deterministically from the current tip and its Rudezu anchor, so every node\n"
        "computes the same ordering. See the project's proof-of-stake document for the rules.\n",
        {
            {"count", RPCArg::Type::NUM, RPCArg::DefaultValue{10}, "Maximum number of ranked leaders to return."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::NUM, "height", "the height this schedule applies to"},
                      {RPCResult::Type::STR_HEX, "seed", "the election seed"},
                      {RPCResult::Type::NUM, "slot_interval", "seconds per rank"},
                      {RPCResult::Type::ARR, "schedule", "ranked leaders, best first",
                       {
                           {RPCResult::Type::OBJ, "", "",
                            {
                                {RPCResult::Type::NUM, "rank", "0 = primary leader"},
                                {RPCResult::Type::STR_HEX, "pubkey", "the signer's public key"},
                                {RPCResult::Type::NUM, "weight", "the signer's own and delegated weight"},
                                {RPCResult::Type::NUM, "slot_opens", "the time at or after which this rank may produce"},
                            }},
                       }},
                  }},
        RPCExampleText{FormatCliExample("getposschedule", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RequirePosChain();
            // An absent count and an explicit null both fall back to 10, matching the default
            // declared in the help.
            const int32_t count = request.m_params.size() > 0 && !request.m_params[0].isNull()
                                      ? request.m_params[0].getInt<int32_t>()
                                      : 10;
            // The argument is evaluated first and the chain lock is released when it returns, so
            // the ranking is computed without blocking chain access.
            return PosScheduleToJson(ReadNextBlock(request), count);
        }};
}

// Declares the RPC for this node's own draws. It takes no arguments, because the keys come from
// the running producer.
RPCHelpMan getposslot()
{
    return RPCHelpMan{
        "getposslot",
        "\nFor Proof-of-Stake chains: this node's own standing in the election for the NEXT block.\n"
        "Under VRF sortition (the Korvane default) each staker draws a private slot from its own secret key, so no\n"
        "public ranking exists; this returns the draws of the keys this node produces with. A slot gates WHEN a\n"
        "staker may propose, not who wins: every eligible staker proposes once its slot has opened, and never\n"
        "sooner than one slot interval after the parent; the committee collects proposals for a short window and\n"
        "backs the proposal whose leader drew the lowest VRF output (after preferring the freshest Rudezu anchor).\n"
        "A staker learns it led only when its proposal collects a quorum certificate.\n",
        {},
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::NUM, "height", "the next height"},
                      {RPCResult::Type::STR, "sortition", "\"vrf\" or \"schedule\""},
                      {RPCResult::Type::STR_HEX, "seed", "the election seed"},
                      {RPCResult::Type::NUM, "slot_interval", "slot interval in seconds"},
                      {RPCResult::Type::NUM, "total_weight", "total eligible stake"},
                      {RPCResult::Type::NUM, "stakers", "number of effective signers"},
                      {RPCResult::Type::BOOL, "producing", "whether the block producer runs in this process"},
                      {RPCResult::Type::NUM, "best_slot", "lowest slot among this node's keys, -1 when none"},
                      {RPCResult::Type::TIMESTAMP, "best_propose_at", "when the best slot proposes, 0 when none"},
                      {RPCResult::Type::ARR, "keys", "one entry per producing key with an eligible stake",
                       {
                           {RPCResult::Type::OBJ, "", "",
                            {
                                {RPCResult::Type::STR_HEX, "pubkey", "the key"},
                                {RPCResult::Type::NUM, "weight", "its own and delegated weight"},
                                {RPCResult::Type::NUM, "share", "weight / total_weight"},
                                {RPCResult::Type::NUM, "slot", "the slot it drew"},
                                {RPCResult::Type::STR_HEX, "vrf", /*optional=*/true, "its VRF output (VRF sortition only)"},
                                {RPCResult::Type::TIMESTAMP, "slot_opens", "tip time + slot delay"},
                                {RPCResult::Type::TIMESTAMP, "propose_at", "tip time + max(slot delay, slot interval)"},
                                {RPCResult::Type::BOOL, "committee", "whether it certifies this block"},
                            }},
                       }},
                  }},
        RPCExampleText{FormatCliExample("getposslot", "") + FormatCurlExample("getposslot", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RequirePosChain();
            const PosNextBlock next = ReadNextBlock(request);
            // Holding the shared pointer keeps the producer alive while its keys are fetched, even
            // if it is stopped elsewhere in the meantime.
            const std::shared_ptr<PosProducer> producer = GetPosProducer();
            if (!producer) return PosSlotToJson(next, nullptr);
            // The keys are held in a local vector that outlives the call below, which receives
            // only a pointer to it.
            const std::vector<CKey> keys = producer->GetKeys();
            return PosSlotToJson(next, &keys);
        }};
}
