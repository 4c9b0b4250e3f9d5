// getmempoolcongestion: how full the queue is and what a transaction must
// pay to make the next block, as one figure in the reference fee unit that
// fees in every asset are valued in; optionally also in one asset's atoms.
#include <rpc/pos.h>

#include <assets/asset_directory.h>
#include <assets/exchange_rates.h>
#include <core_io.h>
#include <policy/feerate.h>
#include <rpc/request.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <tinyformat.h>
#include <txmempool.h>
#include <txmempool_fee_state.h>
#include <univalue.h>

#include <optional>

namespace {

// Only the help texts use this; the numbers in the reply carry no unit name, so changing it alters
// the wording and no figure.
constexpr const char* UNIT = "ZOR";

} // namespace

// The help block declares the reply and the lambda at the end fills it, so a field added to one
// has to be added to the other. Eleven fields are sent in every reply. The last four are marked
// optional because they depend on fee_asset: two are sent when an asset is given, all four when
// this node also accepts fees in it.
RPCHelpMan getmempoolcongestion()
{
    return RPCHelpMan{
        "getmempoolcongestion",
        "\nKORVANE: how full the queue is, and what a transaction must pay to be in the next block.\n"
        "The mempool is walked in the block assembler's order (descending ancestor fee value per discounted virtual\n"
        "size, value being the fee converted into the reference unit at this node's exchange rates). That ordering is\n"
        "what makes fees in different assets comparable, so the answer is one figure for every asset. The projection\n"
        "is an approximation (no signature-operation limits, no package rebuilding) meant for a fee slider, not a block\n"
        "template.\n",
        {
            {"fee_asset", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL,
             "Label or hex id of an asset to also express the rates in, at this node's whitelist rate."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::NUM, "size", "Transactions in the mempool"},
                      {RPCResult::Type::NUM, "bytes", "Sum of their virtual sizes"},
                      {RPCResult::Type::NUM, "backlog_blocks", "The queue expressed in blocks: total weight over the block weight "
                       "limit. Below 1 means everything waiting fits in the next block"},
                      {RPCResult::Type::NUM, "next_block_txs", "Transactions the next block would take"},
                      {RPCResult::Type::NUM, "next_block_weight", "Weight they occupy, not counting the space reserved for the coinbase"},
                      {RPCResult::Type::BOOL, "next_block_full", "Whether the projected block ran out of room. When false there is no "
                       "competition and the rate below is just the mempool or relay floor"},
                      {RPCResult::Type::AMOUNT, "next_block_min_feerate", tinyformat::format("What a transaction must pay per kvB, in %s"
                       ", to make the next block: the cheapest rate that still fits, or the mempool/relay floor when the block is not full.", UNIT)},
                      {RPCResult::Type::NUM, "next_block_min_atoms_per_kvb", "The same figure in reference fee atoms"},
                      {RPCResult::Type::AMOUNT, "mempoolminfee", tinyformat::format("Minimum rate to enter the mempool at all, in %s"
                       "/kvB. Rises above minrelaytxfee only once the mempool is trimming.", UNIT)},
                      {RPCResult::Type::AMOUNT, "minrelaytxfee", tinyformat::format("Minimum rate this node relays, in %s/kvB", UNIT)},
                      {RPCResult::Type::AMOUNT, "incrementalrelayfee", tinyformat::format("What a BIP125 replacement must add on top of the fee it "
                       "replaces, in %s per kvB of the replacement's own size", UNIT)},
                      {RPCResult::Type::STR_HEX, "asset", /*optional=*/true, "The requested fee asset's id"},
                      {RPCResult::Type::BOOL, "accepted", /*optional=*/true, "Whether this node accepts fees in it"},
                      {RPCResult::Type::NUM, "next_block_min_asset_atoms_per_kvb", /*optional=*/true,
                       "next_block_min_atoms_per_kvb in that asset's atoms (when accepted)"},
                      {RPCResult::Type::NUM, "mempoolminfee_asset_atoms_per_kvb", /*optional=*/true,
                       "The mempool floor in that asset's atoms (when accepted)"},
                  }},
        RPCExampleText{FormatCliExample("getmempoolcongestion", "") + FormatCliExample("getmempoolcongestion", "\"USDX\"") +
                       FormatCurlExample("getmempoolcongestion", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // Stays empty when the argument is missing or null, and that emptiness is what later
            // leaves out the asset fields.
            std::optional<CAsset> asset;
            if (request.m_params.size() > 0 && !request.m_params[0].isNull()) {
                const std::string& text = request.m_params[0].get_str();
                const CAsset resolved = ParseAssetLabelOrId(text);
                // A null asset is how the lookup reports no match. Stopping here, before the
                // mempool is reached, keeps a mistyped label from getting a reply as if it had
                // named an asset.
                if (resolved.IsNull()) throw MakeRPCError(-5, "Unknown label and invalid asset hex: " + text);
                asset = resolved;
            }
            const CTxMemPool& pool = GetMempoolOrThrow(request.m_context);
            // The mempool figures below are all read from this one state rather than by asking the
            // pool again for each field. A pool that changes in between could give figures that do
            // not fit together, such as a size from before a new transaction and a bytes total
            // from after it.
            const MempoolFeeState state = GetMempoolFeeState(pool);
            UniValue result(UniValue::VOBJ);
            result.pushKV("size", uint64_t{state.size});
            result.pushKV("bytes", state.bytes);
            result.pushKV("backlog_blocks", state.backlog_blocks);
            result.pushKV("next_block_txs", state.next_block_txs);
            result.pushKV("next_block_weight", state.next_block_weight);
            result.pushKV("next_block_full", state.next_block_full);
            // The same rate goes out twice: here formatted by AmountToJson, then as the bare atom
            // count, which is also the value the asset conversion below starts from.
            result.pushKV("next_block_min_feerate", AmountToJson(state.next_block_min_feerate));
            result.pushKV("next_block_min_atoms_per_kvb", state.next_block_min_feerate);
            result.pushKV("mempoolminfee", AmountToJson(state.mempoolminfee));
            result.pushKV("minrelaytxfee", AmountToJson(state.minrelaytxfee));
            result.pushKV("incrementalrelayfee", AmountToJson(state.incrementalrelayfee));
            if (asset) {
                // The id is sent even if the asset is not accepted, so a caller who passed a label
                // learns what it resolved to.
                result.pushKV("asset", asset->GetHex());
                const auto [listed, rate] = ExchangeRateMap::GetInstance().GetRate(*asset);
                // Both halves count: a listed asset with rate 0 is reported as not accepted. The
                // reply then ends with accepted as false, since without a positive rate there is
                // nothing to convert with.
                const bool accepted = listed && rate > 0;
                result.pushKV("accepted", accepted);
                if (accepted) {
                    // A CFeeRate built from one amount is a rate per 1000 virtual bytes, so asking
                    // for the fee of size 1000 gives the full per-kvB figure, converted to the
                    // asset. At 2500 atoms per kvB, size 1000 stands for 2500 reference atoms;
                    // size 250 would stand for 625 and understate the rate fourfold.
                    result.pushKV("next_block_min_asset_atoms_per_kvb", CFeeRate(state.next_block_min_feerate).GetFeeInAsset(1000, *asset));
                    result.pushKV("mempoolminfee_asset_atoms_per_kvb", CFeeRate(state.mempoolminfee).GetFeeInAsset(1000, *asset));
                }
            }
            return result;
        }};
}
