// Per-block statistics (getblockstats) and the compact block filter query
// (getblockfilter).
#include <rpc/blockchain.h>

#include <assets/asset_directory.h>
#include <blockfilter.h>
#include <chain.h>
#include <chainparams.h>
#include <consensus/amount.h>
#include <index/blockfilterindex.h>
#include <node/blockstorage.h>
#include <policy/feerate.h>
#include <pos/policy_asset.h>
#include <primitives/block.h>
#include <primitives/chainmode.h>
#include <rpc/blockchain_commands.h>
#include <rpc/server_util.h>
#include <serialize.h>
#include <undo.h>
#include <validation_chainstate.h>
#include <validation_checks.h>

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace rpc_blockchain;

namespace {

/** Bytes an output adds to the unspent-output set beyond its own
 *  serialization (outpoint, height and coinbase flag, container cost). */
constexpr int64_t PER_UTXO_OVERHEAD = 41;

/** The median of values, sorted in place: the middle value, or the two
 *  middle values summed and halved toward zero; 0 for none. */
int64_t MedianOf(std::vector<int64_t>& values)
{
    // Without this, the even branch would index n / 2 - 1 with n = 0, which wraps.
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // With 3 values the middle is index 1. With 4 it is indexes 1 and 2, so {1, 2, 4, 7} gives (2
    // + 4) / 2 = 3, and {1, 2} gives 3 / 2 = 1.
    if (n % 2 == 1) return values[n / 2];
    return (values[n / 2 - 1] + values[n / 2]) / 2;
}

// True as soon as one key was selected. getblockstats uses it to decide which passes over the
// block it can skip.
bool SelectionHasAnyKey(const std::set<std::string>& selected, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        if (selected.count(key)) return true;
    }
    return false;
}

bool IsConnected(const CBlockIndex& entry)
{
    // Both conditions matter: the failure bits are separate from the validity level, so a block
    // that got far and was then marked failed does not count. The comparison is strict, so a level
    // of exactly 4 is not enough.
    return !(entry.nStatus & BLOCK_FAILED_MASK) && (entry.nStatus & BLOCK_VALID_MASK) > 4;
}

} // namespace

namespace rpc_blockchain {

RPCHelpMan getblockstats()
{
    // The plural of the unit name, used in the help text below.
    const std::string atoms = std::string(REFERENCE_FEE_ATOM_NAME) + "s";
    return RPCHelpMan{"getblockstats",
        "\nCompute per block statistics for a given window. All amounts are in " + atoms + ".\n"
        "It won't work for some heights with pruning.\n",
        {
            {"hash_or_height", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, "The block hash or height of the target block", "", {"", "string or numeric"}},
            {"stats", RPCArg::Type::ARR, RPCArg::DefaultText{"all values"}, "Values to plot (see result below)",
                {
                    {"height", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL, "Selected statistic"},
                    {"time", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL, "Selected statistic"},
                }},
            {"asset", RPCArg::Type::STR, RPCArg::DefaultText{"policy asset"}, "asset for which the statistics will be computed"},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
            {
                {RPCResult::Type::STR_HEX, "asset", /*optional=*/true, "Asset for which the statistics are computed"},
                {RPCResult::Type::NUM, "avgfee", /*optional=*/true, "Average fee in the block"},
                {RPCResult::Type::NUM, "avgfeerate", /*optional=*/true, "Average feerate (in " + atoms + " per virtual byte)"},
                {RPCResult::Type::NUM, "avgtxsize", /*optional=*/true, "Average transaction size"},
                {RPCResult::Type::STR_HEX, "blockhash", /*optional=*/true, "The block hash (to check for potential reorgs)"},
                {RPCResult::Type::ARR_EXACT, "feerate_percentiles", /*optional=*/true,
                    "Feerates at the 10th, 25th, 50th, 75th, and 90th percentile weight unit (in " + std::string(REFERENCE_FEE_ATOM_NAME) + " per virtual byte)",
                    {
                        {RPCResult::Type::NUM, "10th_percentile_feerate", "The 10th percentile feerate"},
                        {RPCResult::Type::NUM, "25th_percentile_feerate", "The 25th percentile feerate"},
                        {RPCResult::Type::NUM, "50th_percentile_feerate", "The 50th percentile feerate"},
                        {RPCResult::Type::NUM, "75th_percentile_feerate", "The 75th percentile feerate"},
                        {RPCResult::Type::NUM, "90th_percentile_feerate", "The 90th percentile feerate"},
                    }},
                {RPCResult::Type::NUM, "height", /*optional=*/true, "The height of the block"},
                {RPCResult::Type::NUM, "ins", /*optional=*/true, "The number of inputs (excluding coinbase)"},
                {RPCResult::Type::NUM, "maxfee", /*optional=*/true, "Maximum fee in the block"},
                {RPCResult::Type::NUM, "maxfeerate", /*optional=*/true, "Maximum feerate (in " + atoms + " per virtual byte)"},
                {RPCResult::Type::NUM, "maxtxsize", /*optional=*/true, "Maximum transaction size"},
                {RPCResult::Type::NUM, "medianfee", /*optional=*/true, "Truncated median fee in the block"},
                {RPCResult::Type::NUM, "mediantime", /*optional=*/true, "The block median time past"},
                {RPCResult::Type::NUM, "mediantxsize", /*optional=*/true, "Truncated median transaction size"},
                {RPCResult::Type::NUM, "minfee", /*optional=*/true, "Minimum fee in the block"},
                {RPCResult::Type::NUM, "minfeerate", /*optional=*/true, "Minimum feerate (in " + atoms + " per virtual byte)"},
                {RPCResult::Type::NUM, "mintxsize", /*optional=*/true, "Minimum transaction size"},
                {RPCResult::Type::NUM, "outs", /*optional=*/true, "The number of outputs"},
                {RPCResult::Type::NUM, "subsidy", /*optional=*/true, "The block subsidy"},
                {RPCResult::Type::NUM, "swtotal_size", /*optional=*/true, "Total size of all segwit transactions"},
                {RPCResult::Type::NUM, "swtotal_weight", /*optional=*/true, "Total weight of all segwit transactions"},
                {RPCResult::Type::NUM, "swtxs", /*optional=*/true, "The number of segwit transactions"},
                {RPCResult::Type::NUM, "time", /*optional=*/true, "The block time"},
                {RPCResult::Type::NUM, "total_out", /*optional=*/true, "Total amount in all outputs (excluding coinbase and thus reward [ie subsidy + totalfee])"},
                {RPCResult::Type::NUM, "total_size", /*optional=*/true, "Total size of all non-coinbase transactions"},
                {RPCResult::Type::NUM, "total_weight", /*optional=*/true, "Total weight of all non-coinbase transactions"},
                {RPCResult::Type::NUM, "totalfee", /*optional=*/true, "The fee total"},
                {RPCResult::Type::NUM, "txs", /*optional=*/true, "The number of transactions (including coinbase)"},
                {RPCResult::Type::NUM, "utxo_increase", /*optional=*/true, "The increase/decrease in the number of unspent outputs"},
                {RPCResult::Type::NUM, "utxo_size_inc", /*optional=*/true, "The increase/decrease in size for the utxo index (not discounting op_return and similar)"},
            }},
        RPCExampleText{FormatCliExample("getblockstats", "1000 '[\"minfeerate\",\"avgfeerate\"]'") +
                       FormatCliExample("getblockstats", "'\"" + EXAMPLE_BLOCK_HASH + "\"' '[\"minfeerate\",\"avgfeerate\"]'") +
                       FormatCurlExample("getblockstats", "1000, [\"minfeerate\",\"avgfeerate\"]") +
                       FormatCurlExample("getblockstats", "\"" + EXAMPLE_BLOCK_HASH + "\", [\"minfeerate\",\"avgfeerate\"]")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            // Held until the handler returns, so it covers the disk reads and the arithmetic too.
            // Slow work added here would keep other users of the lock waiting.
            ChainLock lock(g_chain_lock);
            const CBlockIndex* pindex = ResolveHashOrHeight(request.m_params[0], chainman);
            BLOCKCHAIN_CHECK(pindex != nullptr);

            // A set removes repeated names and fixes the order of the selected output to
            // alphabetical, whatever order was asked for.
            std::set<std::string> stats;
            if (request.m_params.size() > 1 && !request.m_params[1].isNull()) {
                for (const UniValue& stat : request.m_params[1].get_array().getValues()) stats.insert(stat.get_str());
            }
            CAsset asset = g_policy_asset;
            // The asset argument has an effect only in this mode. Elsewhere it is ignored without
            // an error, and the policy asset is the one reported.
            if (g_con_quillonmode && request.m_params.size() > 2 && !request.m_params[2].isNull()) {
                const std::string& text = request.m_params[2].get_str();
                asset = ParseAssetLabelOrId(text);
                if (asset.IsNull()) throw MakeRPCError(-4, "Unknown label and invalid asset hex: " + text);
            }

            const CBlock block = ReadBlockOrThrow(chainman.m_blockman, *pindex);
            CBlockUndo blockUndo;
            // Tested ahead of the read so that pruned data gets its own message, distinct from a
            // read that fails.
            if (BlockDataWasPruned(chainman.m_blockman, *pindex)) throw MakeRPCError(-1, "Undo data not available (pruned data)");
            if (!chainman.m_blockman.UndoReadFromDisk(blockUndo, *pindex)) throw MakeRPCError(-1, "Can't read undo data from disk");
            // The loop below uses vtxundo[i - 1] with no bounds test of its own, so this check has
            // to stay ahead of it.
            CheckUndoCoversBlock(block, blockUndo, pindex->GetBlockHash());

            // No list and an empty list are the same thing: both select everything.
            const bool all = stats.empty();
            const bool want_median_size = all || stats.count("mediantxsize");
            const bool want_median_fee = all || stats.count("medianfee");
            const bool want_percentiles = all || stats.count("feerate_percentiles");
            // Fees are worked out in the part of the loop that handles inputs, so a fee or fee
            // rate statistic turns it on, even in the mode where the fee itself is found among the
            // outputs. The change in set size needs the spent outputs as well.
            const bool loop_inputs = all || want_median_fee || want_percentiles ||
                                     SelectionHasAnyKey(stats, {"utxo_size_inc", "totalfee", "avgfee", "avgfeerate", "minfee", "maxfee", "minfeerate", "maxfeerate"});
            // A fee needs the output side too, either as the sum to subtract or as the place where
            // fees are listed, so handling inputs implies handling outputs.
            const bool loop_outputs = all || loop_inputs || stats.count("total_out");
            const bool do_calculate_size = all || want_median_size ||
                                           SelectionHasAnyKey(stats, {"total_size", "avgtxsize", "mintxsize", "maxtxsize", "swtotal_size"});
            // Fee rates divide by weight, which is why they are listed here. A request for
            // totalfee alone leaves weight at 0; the rates then come out as 0, but they were not
            // asked for and are not returned.
            const bool do_calculate_weight = all || SelectionHasAnyKey(stats, {"total_weight", "avgfeerate", "swtotal_weight", "feerate_percentiles", "minfeerate", "maxfeerate"});
            const bool do_calculate_sw = all || SelectionHasAnyKey(stats, {"swtxs", "swtotal_size", "swtotal_weight"});

            int64_t inputs = 0, outputs = 0;
            CAmount total_out = 0;
            int64_t total_size = 0, total_weight = 0;
            // The minima start at a high marker value so that the first transaction replaces it.
            // If no transaction does, the marker is turned into 0 when the result is built.
            int64_t minsize = 4000000, maxsize = 0;
            CAmount totalfee = 0, minfee = MAX_MONEY, maxfee = 0;
            CAmount minfeerate = MAX_MONEY, maxfeerate = 0;
            int64_t swtxs = 0, swtotal_size = 0, swtotal_weight = 0;
            int64_t utxo_size_inc = 0;
            std::vector<CAmount> fee_array;
            std::vector<std::pair<CAmount, int64_t>> feerate_array;
            std::vector<int64_t> txsize_array;

            // All totals are gathered in one pass. The coinbase adds to the output count and the
            // set size and then leaves the loop body early.
            for (size_t i = 0; i < block.vtx.size(); ++i) {
                const CTransaction& tx = *block.vtx[i];
                outputs += int64_t(tx.vout.size());
                CAmount tx_total_out = 0, tx_fee_outputs = 0;
                if (loop_outputs) {
                    for (const CTxOut& out : tx.vout) {
                        if (g_con_quillonmode) {
                            // An amount can be credited to the chosen asset only when value and
                            // asset are both explicit; outputs that hide either one are left out
                            // of the sums.
                            const bool explicit_in_asset = out.nValue.IsExplicit() && out.nAsset.IsExplicit() && out.nAsset.GetAsset() == asset;
                            // In this mode a fee is an output with an empty script. A transaction
                            // may have several in the chosen asset, so they are added up. They
                            // count towards the output total as well, through the next line.
                            if (out.scriptPubKey.empty() && explicit_in_asset) tx_fee_outputs = SaturatingAdd(tx_fee_outputs, out.nValue.GetAmount());
                            if (explicit_in_asset) tx_total_out = SaturatingAdd(tx_total_out, out.nValue.GetAmount());
                        } else if (out.nValue.IsExplicit()) {
                            tx_total_out = SaturatingAdd(tx_total_out, out.nValue.GetAmount());
                        }
                        // The same formula is subtracted for a spent output below, so creating and
                        // spending cancel out. An output of 34 serialized bytes adds 34 + 41 = 75
                        // here and takes off 75 when spent.
                        utxo_size_inc += int64_t(GetSerializeSize(out, NET_PROTOCOL_VERSION)) + PER_UTXO_OVERHEAD;
                    }
                }
                // Placed after the output work so that the new coins of the coinbase are counted,
                // and before everything that concerns inputs, fees and sizes. It also keeps i at 1
                // or more for the undo lookup.
                if (tx.IsCoinBase()) continue;

                inputs += int64_t(tx.vin.size());
                // Added after the coinbase has been skipped, so the block reward is not part of
                // total_out.
                total_out = SaturatingAdd(total_out, tx_total_out);

                int64_t tx_size = 0;
                if (do_calculate_size) {
                    tx_size = int64_t(tx.GetTotalSize());
                    // The single sizes are kept just for the median; the other size figures need
                    // no more than running values.
                    if (want_median_size) txsize_array.push_back(tx_size);
                    maxsize = std::max(maxsize, tx_size);
                    minsize = std::min(minsize, tx_size);
                    total_size += tx_size;
                }
                int64_t weight = 0;
                if (do_calculate_weight) {
                    // The same weight formula that BlockToJson applies to a whole block. A
                    // transaction without witness data has equal sizes, so 250 bytes weigh 250 * 3
                    // + 250 = 1000.
                    weight = int64_t(GetSerializeSize(tx, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS)) * 3 +
                             int64_t(GetSerializeSize(tx, NET_PROTOCOL_VERSION));
                    total_weight += weight;
                }
                if (do_calculate_sw && tx.HasWitness()) {
                    ++swtxs;
                    // If size or weight was not calculated, zero is added here. That total is then
                    // wrong but unselected, because selecting it switches the calculation on.
                    swtotal_size += tx_size;
                    swtotal_weight += weight;
                }
                if (loop_inputs) {
                    // The coinbase has no undo record, so the transaction at index 1 finds its
                    // spent outputs in record 0.
                    const CTxUndo& txundo = blockUndo.vtxundo[i - 1];
                    CAmount tx_total_in = 0;
                    for (const Coin& coin : txundo.vprevout) {
                        const CTxOut& prevout = coin.out;
                        // Input amounts are summed only where the fee is a difference. With
                        // explicit fee outputs the sum is not needed, yet the loop still runs for
                        // the set size.
                        if (!g_con_quillonmode && prevout.nValue.IsExplicit()) tx_total_in = SaturatingAdd(tx_total_in, prevout.nValue.GetAmount());
                        utxo_size_inc -= int64_t(GetSerializeSize(prevout, NET_PROTOCOL_VERSION)) + PER_UTXO_OVERHEAD;
                    }
                    // Either the fee outputs found above, or inputs minus outputs: 1000 in and 900
                    // out leave a fee of 100.
                    const CAmount txfee = g_con_quillonmode ? tx_fee_outputs : tx_total_in - tx_total_out;
                    // Rejects a negative fee and one above the money limit. The extremes below
                    // rely on this: maxfee starts at 0 and minfee at MAX_MONEY.
                    BLOCKCHAIN_CHECK(MoneyRange(txfee));
                    if (want_median_fee) fee_array.push_back(txfee);
                    maxfee = std::max(maxfee, txfee);
                    minfee = std::min(minfee, txfee);
                    totalfee = SaturatingAdd(totalfee, txfee);
                    // Four weight units make one virtual byte, hence the factor of 4. Multiplying
                    // before dividing keeps precision: a fee of 1000 at weight 561 gives 4000 /
                    // 561 = 7 after truncation. The test avoids a division by zero when weight was
                    // not calculated.
                    const CAmount feerate = weight ? (txfee * 4) / weight : 0;
                    // The weight travels with the rate because the percentiles are taken over
                    // weight, so a large transaction counts for more than a small one.
                    if (want_percentiles) feerate_array.emplace_back(feerate, weight);
                    maxfeerate = std::max(maxfeerate, feerate);
                    minfeerate = std::min(minfeerate, feerate);
                }
            }

            CAmount feerate_percentiles[5] = {0, 0, 0, 0, 0};
            // Runs even if percentiles were not asked for; the array is then empty and the result
            // goes unused.
            ComputePercentilesByWeight(feerate_percentiles, feerate_array, total_weight);
            UniValue percentiles(UniValue::VARR);
            for (const CAmount rate : feerate_percentiles) percentiles.push_back(rate);

            // The coinbase pays no fee and is left out of the averages. A block with nothing else
            // makes this 0, which the divisions below guard against.
            const int64_t spending = int64_t(block.vtx.size()) - 1;
            // The full object is built whatever was selected, with placeholders for the figures
            // that were skipped. The selection at the end is what keeps those from being returned.
            UniValue ret_all(UniValue::VOBJ);
            ret_all.pushKV("asset", asset.GetHex());
            ret_all.pushKV("avgfee", spending > 0 ? totalfee / spending : 0);
            // This is the rate of the block as a whole, not the mean of the single rates. Fees of
            // 400 at weight 400 and 100 at weight 1600 have rates 4 and 0, while the block gives
            // 500 * 4 / 2000 = 1.
            ret_all.pushKV("avgfeerate", total_weight ? (totalfee * 4) / total_weight : 0);
            ret_all.pushKV("avgtxsize", spending > 0 ? total_size / spending : 0);
            ret_all.pushKV("blockhash", pindex->GetBlockHash().GetHex());
            ret_all.pushKV("feerate_percentiles", std::move(percentiles));
            ret_all.pushKV("height", pindex->nHeight);
            ret_all.pushKV("ins", inputs);
            ret_all.pushKV("maxfee", maxfee);
            ret_all.pushKV("maxfeerate", maxfeerate);
            ret_all.pushKV("maxtxsize", maxsize);
            // Sorts fee_array in place, which is harmless because its order is not used again.
            ret_all.pushKV("medianfee", MedianOf(fee_array));
            ret_all.pushKV("mediantime", pindex->GetMedianTimePast());
            ret_all.pushKV("mediantxsize", MedianOf(txsize_array));
            // Turns the starting marker back into 0, for a block with only a coinbase. The next
            // two minima that follow the same pattern are handled likewise.
            ret_all.pushKV("minfee", minfee == MAX_MONEY ? 0 : minfee);
            ret_all.pushKV("minfeerate", minfeerate == MAX_MONEY ? 0 : minfeerate);
            ret_all.pushKV("mintxsize", minsize == 4000000 ? 0 : minsize);
            ret_all.pushKV("outs", outputs);
            ret_all.pushKV("subsidy", BlockSubsidyAtHeight(pindex->nHeight, Params().GetConsensus()));
            ret_all.pushKV("swtotal_size", swtotal_size);
            ret_all.pushKV("swtotal_weight", swtotal_weight);
            ret_all.pushKV("swtxs", swtxs);
            ret_all.pushKV("time", pindex->GetBlockTime());
            ret_all.pushKV("total_out", total_out);
            ret_all.pushKV("total_size", total_size);
            ret_all.pushKV("total_weight", total_weight);
            ret_all.pushKV("totalfee", totalfee);
            ret_all.pushKV("txs", int64_t(block.vtx.size()));
            // Can be negative, when a block gathers many coins into few. With 3 outputs and 5
            // inputs the result is -2. The coinbase adds its outputs but no input.
            ret_all.pushKV("utxo_increase", outputs - inputs);
            ret_all.pushKV("utxo_size_inc", utxo_size_inc);

            if (all) return ret_all;
            UniValue ret(UniValue::VOBJ);
            for (const std::string& stat : stats) {
                // Looking up a missing key gives a null value, so a misspelled name is noticed
                // here, after the work is done, and fails the request instead of being dropped.
                const UniValue& value = ret_all[stat];
                if (value.isNull()) throw MakeRPCError(-8, tinyformat::format("Invalid selected statistic '%s'", stat));
                ret.pushKV(stat, value);
            }
            return ret;
        }};
}

// Answers from the filter index without reading the block. The chain lock is needed just to find
// the entry and note its state.
RPCHelpMan getblockfilter()
{
    return RPCHelpMan{"getblockfilter",
        "\nRetrieve a BIP 157 content filter for a particular block.\n",
        {
            {"blockhash", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The hash of the block"},
            {"filtertype", RPCArg::Type::STR, RPCArg::DefaultValue{UniValue("basic")}, "The type name of the filter"},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
            {
                {RPCResult::Type::STR_HEX, "filter", "the hex-encoded filter data"},
                {RPCResult::Type::STR_HEX, "header", "the hex-encoded filter header"},
            }},
        RPCExampleText{FormatCliExample("getblockfilter", "\"" + EXAMPLE_BLOCK_HASH + "\" \"basic\"") +
                       FormatCurlExample("getblockfilter", "\"" + EXAMPLE_BLOCK_HASH + "\", \"basic\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const uint256 block_hash = ParseHashValue(request.m_params[0], "blockhash");
            std::string filtertype_name = "basic";
            // Null counts as absent, so a client can pass it and still get the basic filter.
            if (request.m_params.size() > 1 && !request.m_params[1].isNull()) filtertype_name = request.m_params[1].get_str();
            BlockFilterType filtertype;
            if (!BlockFilterTypeFromName(filtertype_name, filtertype)) throw MakeRPCError(-5, "Unknown filtertype");
            // A valid filter type may still have no index on this node. That gets its own error
            // here, so the lookups below have an index to work with.
            BlockFilterIndex* index = FindBlockFilterIndex(filtertype);
            if (!index) throw MakeRPCError(-1, "Index is not enabled for filtertype " + filtertype_name);

            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            const CBlockIndex* block_index;
            bool block_was_connected;
            {
                ChainLock lock(g_chain_lock);
                block_index = chainman.m_blockman.LookupBlockIndex(block_hash);
                if (!block_index) throw MakeRPCError(-5, "Block not found");
                // Noted while the lock is held, for use in choosing an error later. It has no
                // influence on whether a filter is looked up.
                block_was_connected = IsConnected(*block_index);
            }
            // Called with the lock released, because the wait may depend on validation making
            // progress. The result does not stop the lookup: a filter that is already stored is
            // returned even if the index is behind.
            const bool index_ready = index->BlockUntilSyncedToCurrentChain();

            BlockFilter filter;
            uint256 filter_header;
            // Both parts are required. If the filter is missing, the header is not looked up, and
            // a missing header fails the request although the filter was found.
            if (!index->LookupFilter(block_index, filter) || !index->LookupFilterHeader(block_index, filter_header)) {
                std::string message = "Filter not found.";
                int code;
                // The causes are tried from the most specific to the least. A block that was not
                // connected may have no filter however far the index has come, so this is reported
                // ahead of an index still catching up.
                if (!block_was_connected) {
                    code = -5;
                    message += " Block was not connected to active chain.";
                } else if (!index_ready) {
                    code = -1;
                    message += " Block filters are still in the process of being indexed.";
                } else {
                    // What remains is a connected block and an index that says it is up to date,
                    // so the missing record cannot be put down to timing.
                    code = -32603;
                    message += " This error is unexpected and indicates index corruption.";
                }
                throw MakeRPCError(code, message);
            }
            UniValue ret(UniValue::VOBJ);
            // Reached only when both lookups succeeded, so the filter and its header are returned
            // together.
            ret.pushKV("filter", ToHex(filter.GetEncodedFilter()));
            ret.pushKV("header", filter_header.GetHex());
            return ret;
        }};
}

} // namespace rpc_blockchain
