// Who stakes and who produced: the stake registry's stakers by signer or by
// controller (getstakerinfo), and the recent blocks with their producers and
// the fees their coinbases collected (getposrecentblocks).
#include <rpc/pos.h>

#include <chainparams.h>
#include <core_io.h>
#include <node/blockstorage.h>
#include <pos/block_challenge.h>
#include <pos/stake_registry.h>
#include <primitives/chainmode.h>
#include <rpc/pos_util.h>
#include <rpc/request.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <univalue.h>
#include <util/strencodings.h>
#include <validation_chainstate.h>

#include <map>

namespace {

// Answers two questions from chain data: how much weight each staker key carries, and which staker
// led each recent block and what its coinbase paid. getstakerinfo takes a copy of the registry's
// weights, by signer or by controller, and adds details per key when asked. getposrecentblocks
// works in two phases: it notes the block positions under g_chain_lock, then reads the blocks from
// disk without it and sums the coinbase outputs per asset. Neither command changes any state.
// FlagArg reads a missing or null argument as false, the default of both flags.
bool FlagArg(const UniValue& params, size_t i) { return params.size() > i && !params[i].isNull() && params[i].get_bool(); }

} // namespace

RPCHelpMan getstakerinfo()
{
    return RPCHelpMan{
        "getstakerinfo",
        "\nFor Proof-of-Stake chains: returns the registered stakers and their stake weights.\n"
        "By default the weights are effective and keyed by signer: a delegation re-points a controller's weight onto\n"
        "the signer that produces blocks with it, so a controller that has delegated does not appear and its pool\n"
        "operator shows up carrying weight that is not its own. That is the right answer for block production and the\n"
        "wrong one for asking who owns a stake, which bycontroller answers: raw weight keyed by the controller, the\n"
        "only key that can ever spend it, delegated or not.\n",
        {
            {"verbose", RPCArg::Type::BOOL, RPCArg::DefaultValue{false},
             "Each value becomes an object with the weight and the registered committee BLS public key"},
            {"bycontroller", RPCArg::Type::BOOL, RPCArg::DefaultValue{false},
             "Raw weight keyed by controller, before delegation is applied: a delegated stake counts for the key that "
             "owns it, and a pool operator is credited only with its own"},
        },
        {
            RPCResult{"for verbose=false (default)", RPCResult::Type::OBJ_USER_KEYS, "", "",
                      {{RPCResult::Type::NUM, "pubkey", "stake weight, keyed by staker public key (hex)"}}},
            RPCResult{"for verbose=true", RPCResult::Type::OBJ_USER_KEYS, "", "",
                      {
                          {RPCResult::Type::OBJ, "pubkey", "",
                           {
                               {RPCResult::Type::NUM, "weight", "stake weight"},
                               {RPCResult::Type::STR_HEX, "blspubkey", "registered committee BLS public key, or empty"},
                           }},
                      }},
        },
        RPCExampleText{FormatCliExample("getstakerinfo", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RequirePosChain();
            const bool verbose = FlagArg(request.m_params, 0);
            const bool bycontroller = FlagArg(request.m_params, 1);
            const StakeRegistry& registry = GetStakeRegistry();
            StakeRegistry::KeyWeights stakers;
            if (bycontroller) {
                // This call is made with the registry's mutex held by the caller, unlike the
                // signer query below. The scope ends right after the assignment, so the loop works
                // on the local stakers map and makes its further registry reads without holding
                // the mutex here.
                std::lock_guard lock(registry.Mutex());
                stakers = registry.GetAllStakersLocked();
            } else {
                stakers = registry.GetSignerWeights();
            }
            UniValue result(UniValue::VOBJ);
            for (const auto& [key, weight] : stakers) {
                if (!verbose) {
                    result.pushKV(PubKeyHex(key), weight);
                    continue;
                }
                UniValue entry(UniValue::VOBJ);
                entry.pushKV("weight", weight);
                // A key with no registered BLS key still gets the field, as an empty string, so
                // every verbose entry has it.
                const std::vector<unsigned char> bls = registry.GetBlsPubKey(key);
                entry.pushKV("blspubkey", BytesHex(bls));
                // Only this view needs the signer: in the default one the keys are signers
                // already, with delegated weight added to theirs.
                if (bycontroller) {
                    const CPubKey signer = registry.GetEffectiveSigner(key);
                    // A key that is its own effective signer has its weight counted for itself, so
                    // it is reported as not delegated and the signer field is left out.
                    const bool delegated = signer != key;
                    entry.pushKV("delegated", delegated);
                    if (delegated) entry.pushKV("signer", PubKeyHex(signer));
                }
                result.pushKV(PubKeyHex(key), entry);
            }
            return result;
        }};
}

// The count limits how many blocks are examined, not how many are reported. With a producer
// filter, or when a block cannot be used, the list is shorter than the count, while scanned still
// tells how far back the search went.
RPCHelpMan getposrecentblocks()
{
    return RPCHelpMan{
        "getposrecentblocks",
        "\nFor Proof-of-Stake chains: the most recent blocks with the staker that produced each one\n"
        "and the fees it collected.\n"
        "Korvane has no block subsidy: a producer is paid exactly the fees of the block it leads, which are the\n"
        "block's coinbase outputs, listed per asset.\n",
        {
            {"count", RPCArg::Type::NUM, RPCArg::DefaultValue{100}, "How many blocks back from the tip to report (1..1000)"},
            {"producer", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL, "Only report blocks produced by this staker public key"},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::NUM, "scanned", "how many blocks were examined"},
                      {RPCResult::Type::NUM, "from_height", "lowest height examined"},
                      {RPCResult::Type::NUM, "to_height", "the tip height"},
                      {RPCResult::Type::ARR, "blocks", "reported blocks, newest first",
                       {
                           {RPCResult::Type::OBJ, "", "",
                            {
                                {RPCResult::Type::NUM, "height", "block height"},
                                {RPCResult::Type::STR_HEX, "hash", "block hash"},
                                {RPCResult::Type::TIMESTAMP, "time", "block time"},
                                {RPCResult::Type::NUM, "wait", "seconds since the previous block"},
                                {RPCResult::Type::STR_HEX, "producer", "the producer's public key"},
                                {RPCResult::Type::NUM, "txs", "transactions besides the coinbase"},
                                {RPCResult::Type::OBJ_USER_KEYS, "fees", "fees collected, per asset",
                                 {{RPCResult::Type::AMOUNT, "asset", "amount"}}},
                            }},
                       }},
                  }},
        RPCExampleText{FormatCliExample("getposrecentblocks", "100") + FormatCurlExample("getposrecentblocks", "100")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RequirePosChain();
            const UniValue& params = request.m_params;
            const int32_t count = params.size() > 0 && !params[0].isNull() ? params[0].getInt<int32_t>() : 100;
            // Each block in the range costs a read from disk, so the upper bound also limits the
            // work of one call.
            if (count < 1 || count > 1000) throw MakeRPCError(-8, "count must be between 1 and 1000");
            std::optional<CPubKey> filter;
            if (params.size() > 1 && !params[1].isNull()) {
                const CPubKey key = PubKeyFromHexArg(params[1], "producer");
                if (!IsFullyValidKey(key)) throw MakeRPCError(-8, "producer is not a valid public key");
                filter = key;
            }
            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            // Copied under the lock: the block files are read after it.
            struct Entry {
                int height;
                uint256 hash;
                FlatFilePos pos;
                // Worked out during the walk because it needs the previous block's time, which the
                // block read from disk later does not contain.
                int64_t wait;
            };
            std::vector<Entry> entries;
            int to_height{0};
            {
                ChainLock lock(g_chain_lock);
                const CBlockIndex* at = chainman.ActiveTip();
                to_height = at ? at->nHeight : 0;
                // Walks from the tip towards the start and stops before height 0, so the genesis
                // block is never listed. With the tip at 5, a count of 3 takes 5, 4 and 3, and a
                // count of 100 takes 5 down to 1. Without a tip the list stays empty and to_height
                // is 0.
                while (at != nullptr && at->nHeight > 0 && entries.size() < static_cast<size_t>(count)) {
                    // Both times are widened to signed 64 bits before the subtraction, so a block
                    // stamped earlier than its parent would give a negative wait and not a huge
                    // unsigned one.
                    const int64_t prev_time = at->pprev ? int64_t{at->pprev->nTime} : int64_t{at->nTime};
                    entries.push_back({at->nHeight, at->GetBlockHash(), at->GetBlockPos(), int64_t{at->nTime} - prev_time});
                    at = at->pprev;
                }
            }
            UniValue blocks(UniValue::VARR);
            for (const Entry& e : entries) {
                CBlock block;
                // The lock is released by now, so the file may have gone or changed since the
                // position was noted. Comparing the hash makes sure that the height and wait noted
                // earlier are paired with the same block; on a failed read or another hash the
                // block is left out and the call goes on.
                if (!chainman.m_blockman.ReadBlockFromDisk(block, e.pos) || block.GetHash() != e.hash) continue;
                const std::optional<PosChallenge> challenge = ParsePosChallenge(block.proof.challenge);
                if (!challenge) continue;
                // The filter can be applied only here, since the leader's key comes from the
                // challenge inside the block just read.
                if (filter && challenge->leader_key != *filter) continue;
                std::map<CAsset, CAmount> fees;
                if (!block.vtx.empty()) {
                    for (const CTxOut& out : block.vtx[0]->vout) {
                        if (g_con_quillonmode && out.scriptPubKey.empty()) continue;
                        // Outputs that can never be spent pay nobody, so they are not counted:
                        // those starting with OP_RETURN and those over the 10000-byte script
                        // limit. The empty test must come before the look at the first byte.
                        if ((!out.scriptPubKey.empty() && out.scriptPubKey[0] == OP_RETURN) || out.scriptPubKey.size() > 10000) continue;
                        // A blinded asset or value is a commitment with no readable amount. It has
                        // to be skipped before GetAmount and GetAsset, which need the explicit
                        // form.
                        if (!out.nAsset.IsExplicit() || !out.nValue.IsExplicit()) continue;
                        const CAmount value = out.nValue.GetAmount();
                        if (value < 1) continue;
                        CAmount& sum = fees[out.nAsset.GetAsset()];
                        // A new asset starts at 0, and outputs of 300 and 200 in the same asset
                        // add up to 500. Only positive values get this far, so an overflow can
                        // only be upward, and the sum is then held at the maximum in place of the
                        // wrapped number.
                        if (__builtin_add_overflow(sum, value, &sum)) sum = std::numeric_limits<CAmount>::max();
                    }
                }
                UniValue fee_json(UniValue::VOBJ);
                for (const auto& [asset, amount] : fees) fee_json.pushKV(asset.GetHex(), AmountToJson(amount));
                UniValue entry(UniValue::VOBJ);
                entry.pushKV("height", e.height);
                entry.pushKV("hash", e.hash.GetHex());
                entry.pushKV("time", int64_t{block.nTime});
                entry.pushKV("wait", e.wait);
                entry.pushKV("producer", PubKeyHex(challenge->leader_key));
                // The test for an empty list keeps 0 - 1 from wrapping to a huge count. A block of
                // five transactions reports 4.
                entry.pushKV("txs", uint64_t{block.vtx.empty() ? 0 : block.vtx.size() - 1});
                entry.pushKV("fees", fee_json);
                blocks.push_back(entry);
            }
            UniValue result(UniValue::VOBJ);
            result.pushKV("scanned", uint64_t{entries.size()});
            // The entries run from the newest down, so the last one has the lowest height. With
            // nothing examined there is no last entry, and the tip height is reported for both
            // ends.
            result.pushKV("from_height", entries.empty() ? to_height : entries.back().height);
            result.pushKV("to_height", to_height);
            result.pushKV("blocks", blocks);
            return result;
        }};
}
