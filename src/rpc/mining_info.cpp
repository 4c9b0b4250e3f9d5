// Mining information and transaction prioritisation: getnetworkhashps,
// getmininginfo and prioritisetransaction.
#include <rpc/mining.h>

#include <arith_uint256.h>
#include <assets/asset_directory.h>
#include <assets/exchange_rates.h>
#include <chain.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <node/context.h>
#include <node/miner.h>
#include <primitives/chainmode.h>
#include <rpc/blockchain.h>
#include <rpc/mining_common.h>
#include <rpc/server_util.h>
#include <txmempool.h>
#include <validation_chainstate.h>
#include <warnings.h>

#include <algorithm>
#include <limits>

namespace {

/** A fee delta in the fee asset, valued in reference fee atoms with the sign
 *  kept: the table values amounts of 0 and above only. */
CAmount SignedValueInPolicyAsset(CAmount delta, const CAsset& asset)
{
    const ExchangeRateMap& rates = ExchangeRateMap::GetInstance();
    if (delta >= 0) return rates.ValueInPolicyAsset(delta, asset);
    // The smallest 64-bit value has no positive counterpart, so negating -9223372036854775808
    // would overflow. It is clamped to 9223372036854775807 instead, one atom short of its true
    // size. Other negative deltas are negated exactly, so -500 is looked up as 500.
    const CAmount magnitude = delta == std::numeric_limits<CAmount>::min() ? std::numeric_limits<CAmount>::max() : -delta;
    // The sign goes back on after the lookup, so a delta of -500 in an asset whose 500 atoms are
    // valued at 250 comes out as -250.
    return -rates.ValueInPolicyAsset(magnitude, asset);
}

} // namespace

// Estimates the hash rate as the chain work added over the last lookup blocks, divided by the
// spread of their timestamps. Both getnetworkhashps and, through it, getmininginfo end up here.
// The caller has to keep the chain from changing during the walk; the handler below does so by
// holding g_chain_lock.
UniValue GetNetworkHashPerSecond(int lookup, int height, const CChain& active_chain)
{
    const CBlockIndex* pb = active_chain.Tip();
    // A negative height, or one at or beyond the tip, leaves the tip selected rather than failing.
    // With a tip at 500, asking for 900 gives the same answer as asking for 500.
    if (height >= 0 && height < active_chain.Height()) pb = active_chain[height];
    // An empty chain has no tip, and the genesis block has no predecessor to measure against, so
    // both report 0. Past this point the height is at least 1.
    if (pb == nullptr || pb->nHeight == 0) return 0;

    const Consensus::Params& consensus = Params().GetConsensus();
    if (lookup <= 0) {
        // Number of blocks per difficulty period, with 0 standing for a spacing that is not
        // positive, which also avoids a division by zero.
        const int64_t interval = consensus.pow_target_spacing > 0 ? consensus.pow_target_timespan / consensus.pow_target_spacing : 0;
        // Reaches back to the last block of the previous period. With a timespan of 1209600 and a
        // spacing of 600 the interval is 2016; at height 4100 the lookup is 4100 % 2016 + 1 = 69,
        // and the walk ends at 4031. Without an interval the whole chain back to genesis is used.
        lookup = interval > 0 ? int(pb->nHeight % interval) + 1 : pb->nHeight;
    }
    // Keeps the walk from running past genesis, where pprev is null. At height 50 the default of
    // 120 becomes 50, and the last step lands on block 0.
    if (lookup > pb->nHeight) lookup = pb->nHeight;

    const CBlockIndex* pb0 = pb;
    int64_t min_time = pb0->GetBlockTime();
    int64_t max_time = min_time;
    for (int i = 0; i < lookup; i++) {
        pb0 = pb0->pprev;
        const int64_t time = pb0->GetBlockTime();
        // Block times need not rise with height, so the extremes over the whole window are tracked
        // instead of subtracting the end points. This keeps the time span from going negative.
        min_time = std::min(time, min_time);
        max_time = std::max(time, max_time);
    }
    // Equal extremes would mean dividing by zero below.
    if (min_time == max_time) return 0;

    // nChainWork is cumulative and includes the block itself, so the difference covers the lookup
    // blocks after pb0 and leaves out pb0. A work gain of 12000 over 600 seconds gives 20 hashes
    // per second.
    const arith_uint256 work_diff = pb->nChainWork - pb0->nChainWork;
    const int64_t time_diff = max_time - min_time;
    return work_diff.getdouble() / double(time_diff);
}

RPCHelpMan getnetworkhashps()
{
    return RPCHelpMan{
        "getnetworkhashps",
        "\nReturns the estimated network hashes per second based on the last n blocks.\n"
        "Pass in [blocks] to override # of blocks, -1 specifies since last difficulty change.\n"
        "Pass in [height] to estimate the network speed at the time when a certain block was found.\n",
        {
            {"nblocks", RPCArg::Type::NUM, RPCArg::DefaultValue{120}, "The number of blocks, or -1 for blocks since last difficulty change."},
            {"height", RPCArg::Type::NUM, RPCArg::DefaultValue{-1}, "To estimate at the time of the given height."},
        },
        RPCResult{RPCResult::Type::NUM, "", "Hashes per second estimated"},
        RPCExampleText{FormatCliExample("getnetworkhashps", "") + FormatCurlExample("getnetworkhashps", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            // Held until the estimate is finished, so that a reorganisation cannot change the
            // chain between picking the block and walking back from it.
            ChainLock lock(g_chain_lock);
            const CChain& active_chain = chainman.ActiveChain();
            // A missing argument and an explicit null both mean -1, which selects the tip. The
            // block count on the next line treats null the same way, with 120 as its default.
            const int height = request.m_params.size() > 1 && !request.m_params[1].isNull() ? request.m_params[1].getInt<int>() : -1;
            const int lookup = request.m_params.size() > 0 && !request.m_params[0].isNull() ? request.m_params[0].getInt<int>() : 120;
            return GetNetworkHashPerSecond(lookup, height, active_chain);
        },
    };
}

RPCHelpMan getmininginfo()
{
    return RPCHelpMan{
        "getmininginfo",
        "\nReturns a json object containing mining-related information.",
        {},
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::NUM, "blocks", "The current block"},
                      {RPCResult::Type::NUM, "currentblockweight", /*optional=*/true, "The block weight of the last assembled block (only present if a block was ever assembled)"},
                      {RPCResult::Type::NUM, "currentblocktx", /*optional=*/true, "The number of block transactions of the last assembled block (only present if a block was ever assembled)"},
                      {RPCResult::Type::NUM, "difficulty", "The current difficulty"},
                      {RPCResult::Type::NUM, "networkhashps", "The network hashes per second"},
                      {RPCResult::Type::NUM, "pooledtx", "The size of the mempool"},
                      {RPCResult::Type::STR, "chain", "current network name (main, test, signet, regtest, zizovova1, rerarevi1vide, redoredarevuza)"},
                      {RPCResult::Type::STR, "warnings", "any network and blockchain warnings"},
                  }},
        RPCExampleText{FormatCliExample("getmininginfo", "") + FormatCurlExample("getmininginfo", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
            const CTxMemPool& mempool = GetMempoolFromContext(node);
            ChainstateManager& chainman = GetChainmanFromContext(node);
            // One lock spans the whole reply, so the height, difficulty and hash rate all describe
            // the same tip.
            ChainLock lock(g_chain_lock);
            const CChain& active_chain = chainman.ActiveChain();

            UniValue obj(UniValue::VOBJ);
            obj.pushKV("blocks", active_chain.Height());
            // These two values are optionals that stay empty until a template has been assembled,
            // so the fields are left out rather than reported as 0.
            if (node::g_last_template_weight) obj.pushKV("currentblockweight", *node::g_last_template_weight);
            if (node::g_last_template_tx_count) obj.pushKV("currentblocktx", *node::g_last_template_tx_count);
            // Difficulty and hash rate are measures of proof of work, so neither field is added
            // when blocks are signed.
            if (!g_signed_blocks) {
                obj.pushKV("difficulty", GetDifficulty(active_chain.Tip()));
                JSONRPCRequest nested = request;
                // An empty parameter array makes the nested call use its own defaults, 120 blocks
                // back from the tip. Its handler takes g_chain_lock again while this one holds it,
                // so the lock has to be recursive.
                nested.m_params = UniValue(UniValue::VARR);
                obj.pushKV("networkhashps", getnetworkhashps().HandleRequest(nested));
            }
            obj.pushKV("pooledtx", uint64_t(mempool.size()));
            obj.pushKV("chain", Params().NetworkIDString());
            obj.pushKV("warnings", GetWarnings(false).untranslated);
            return obj;
        },
    };
}

// All argument checks and the currency conversion come before the mempool is touched, so a call
// that throws on bad input leaves priorities as they were. The handler does not check whether the
// transaction is in the mempool.
RPCHelpMan prioritisetransaction()
{
    return RPCHelpMan{
        "prioritisetransaction",
        "Accepts the transaction into mined blocks at a higher (or lower) priority\n",
        {
            {"txid", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The transaction id."},
            {"dummy", RPCArg::Type::NUM, RPCArg::Presence::OPTIONAL,
             "API-Compatibility for previous API. Must be zero or null.\n"
             "                  DEPRECATED. For forward compatibility use named arguments and omit this parameter."},
            {"fee_delta", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED,
             "The fee value (in reference fee atoms) to add (or subtract, if negative).\n"
             "                  Note, that this value is not a fee rate. It is a value to modify absolute fee of the TX.\n"
             "                  The fee is not actually paid, only the algorithm for selecting transactions into a block\n"
             "                  considers the transaction as it would have paid a higher (or lower) fee."},
            {"fee_asset", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL_UNMARKED,
             "The asset that fee_delta is denominated in, used only when any_asset_fees is enabled.\n"
             "                  Without it, fee_delta is taken as already in reference fee atoms; with it, fee_delta is\n"
             "                  converted to reference fee atoms at the node's current exchange rates."},
        },
        RPCResult{RPCResult::Type::BOOL, "", "Returns true"},
        RPCExampleText{FormatCliExample("prioritisetransaction", "\"txid\" 0.0 10000") +
                       FormatCurlExample("prioritisetransaction", "\"txid\", 0.0, 10000")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            ChainLock lock(g_chain_lock);
            const uint256 hash = ParseHashValue(request.m_params[0], "txid");
            CAmount delta = request.m_params[2].getInt<int64_t>();
            // With any_asset_fees off, a supplied fee_asset is ignored without an error and the
            // delta is taken as reference fee atoms.
            if (g_con_any_asset_fees && request.m_params.size() > 3 && !request.m_params[3].isNull()) {
                const std::string& text = request.m_params[3].get_str();
                const CAsset asset = ParseAssetLabelOrId(text);
                if (asset.IsNull()) throw MakeRPCError(-4, "Unknown label and invalid asset hex for fee: " + text);
                // Converted once, at the rates of this moment. The mempool receives just the
                // resulting number, so a later rate change does not alter a delta already applied.
                delta = SignedValueInPolicyAsset(delta, asset);
            }
            // Read as a real number so that both 0 and 0.0 pass, as does null; a nonzero value is
            // refused.
            if (!request.m_params[1].isNull() && request.m_params[1].get_real() != 0) {
                throw MakeRPCError(-8, "Priority is no longer supported, dummy argument to prioritisetransaction must be 0.");
            }
            CTxMemPool& mempool = GetMempoolOrThrow(request.m_context);
            mempool.PrioritiseTransaction(hash, delta);
            return true;
        },
    };
}
