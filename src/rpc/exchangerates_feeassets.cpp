// What decides whether a fee can be paid in an asset (getfeeassetinfo), and
// the display-only reference prices (getreferenceprices).
#include <rpc/exchangerates.h>

#include <assets/asset_directory.h>
#include <assets/asset_info.h>
#include <referenceprices.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <univalue.h>

#include <algorithm>

// Turns facts about fee assets, and the cached reference prices, into RPC replies. An AssetInfo,
// looked up for one asset or taken from the list of known assets, passes through the same
// converter, so the single and the full reply hold objects of one shape, keyed by asset hex. The
// converter decides nothing: the listed, accepted and registry flags are copied as they arrive.
// The price command stands apart, copying ticker and price pairs without touching an AssetInfo.
// The handlers keep no state of their own between calls.
UniValue FeeAssetInfoToJson(const AssetInfo& info)
{
    UniValue obj(UniValue::VOBJ);
    obj.pushKV("asset", info.asset.GetHex());
    obj.pushKV("label", info.label);
    // The braces compile only while the precision fits an int without narrowing, and the value is
    // an int before pushKV picks its overload.
    obj.pushKV("precision", int{info.precision});
    obj.pushKV("listed", info.listed);
    obj.pushKV("accepted", info.accepted);
    // An unlisted asset gets no rate key instead of a 0, because 0 is a rate that a listed asset
    // can really have. A client can thus tell "not in the whitelist" from "listed and refused".
    if (info.listed) obj.pushKV("rate", info.rate);
    obj.pushKV("registry_listed", info.registry_listed);
    // A missing key stands for "no quote"; sending a number here would look like a real price.
    if (info.has_market_price) obj.pushKV("market_price", info.market_price);
    return obj;
}

// With an argument the reply holds exactly one key; without one it converts the whole list from
// ListKnownAssets.
RPCHelpMan getfeeassetinfo()
{
    return RPCHelpMan{
        "getfeeassetinfo",
        "\nEverything needed to judge whether a fee can be paid in an asset: whether this node\n"
        "accepts it, whether the Asset Registry publishes it, and whether the reference price\n"
        "feed quotes it.\n"
        "The three are independent and only the first is decisive. \"accepted\" is this node's own answer: false\n"
        "means this node's mempool refuses the transaction outright, so it never even reaches a block producer.\n"
        "\"registry_listed\" and \"market_price\" are about what other nodes are likely to do: price servers\n"
        "discover assets from the registry and price them from a feed, so an accepted asset that is neither\n"
        "published nor quoted still risks confirming nowhere but here.\n"
        "With no argument, reports every asset in the whitelist plus every asset this node's asset directory knows.\n",
        {
            {"asset", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL_UNMARKED, "Label or hex id of a single asset to report on."},
        },
        RPCResult{RPCResult::Type::OBJ_USER_KEYS, "", "keyed by asset hex id",
                  {
                      {RPCResult::Type::OBJ, "asset_id", "",
                       {
                           {RPCResult::Type::STR_HEX, "asset", "The asset's hex id"},
                           {RPCResult::Type::STR, "label", "The asset's label, or its hex id when it has none"},
                           {RPCResult::Type::NUM, "precision", "Decimal places"},
                           {RPCResult::Type::BOOL, "listed", "Present in this node's fee whitelist, whatever the rate"},
                           {RPCResult::Type::BOOL, "accepted", "Listed AND priced above zero: this node values a fee in it"},
                           {RPCResult::Type::NUM, "rate", /*optional=*/true,
                            ExchangeRateHelpText() + " Only present when listed; 0 means explicitly refused."},
                           {RPCResult::Type::BOOL, "registry_listed", "Published by the Asset Registry this node reads"},
                           {RPCResult::Type::NUM, "market_price", /*optional=*/true,
                            "Price of one whole unit in the reference feed's base unit (USD today). Absent when unquoted."},
                       }},
                  }},
        RPCExampleText{FormatCliExample("getfeeassetinfo", "") + FormatCliExample("getfeeassetinfo", "USDX") +
                       FormatCurlExample("getfeeassetinfo", "\"USDX\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            UniValue result(UniValue::VOBJ);
            // An omitted argument and an explicit null both select the full listing. The size test
            // has to come first, since it guards the index.
            if (request.m_params.size() > 0 && !request.m_params[0].isNull()) {
                const std::string& text = request.m_params[0].get_str();
                const CAsset asset = ParseAssetLabelOrId(text);
                // A null id is how the parser reports text that is neither a known label nor a
                // valid hex id, so it must be ruled out before the facts are looked up.
                if (asset.IsNull()) throw MakeRPCError(-5, "Unknown label and invalid asset hex: " + text);
                // The key comes from the parsed id, not from the caller's text: a query by a label
                // such as "USDX" is answered under the asset's hex id.
                result.pushKV(asset.GetHex(), FeeAssetInfoToJson(GetFeeAssetInfo(asset)));
                return result;
            }
            // The known assets come listed by label; the reply runs in the
            // order of the ids' stored bytes.
            std::vector<AssetInfo> all = ListKnownAssets();
            std::sort(all.begin(), all.end(), [](const AssetInfo& a, const AssetInfo& b) { return a.asset < b.asset; });
            // UniValue keeps object keys in the order they are pushed, so the sort must be done
            // before this loop to shape the reply.
            for (const AssetInfo& info : all) result.pushKV(info.asset.GetHex(), FeeAssetInfoToJson(info));
            return result;
        }};
}

// Copies the cached pairs one by one; with nothing cached the loop does not run and the reply is
// an empty object, not an error.
RPCHelpMan getreferenceprices()
{
    return RPCHelpMan{
        "getreferenceprices",
        "\nGet the cached per-asset USD reference prices.\n"
        "Display only: the graphical program uses these to value amounts in a user-chosen reference currency\n"
        "(USD, DRX, or any priced asset). This never affects consensus, fees or the mempool.\n"
        "The result is empty unless -referencepricesurl is set.\n",
        {},
        RPCResult{"prices", RPCResult::Type::OBJ_USER_KEYS, "", "",
                  {
                      {RPCResult::Type::NUM, "TICKER", "USD price of one whole unit of the asset"},
                      {RPCResult::Type::ELLIPSIS, "", ""},
                  }},
        RPCExampleText{FormatCliExample("getreferenceprices", "") + FormatCurlExample("getreferenceprices", "")},
        [](const RPCHelpMan&, const JSONRPCRequest&) -> UniValue {
            UniValue result(UniValue::VOBJ);
            for (const auto& [ticker, price] : GetReferencePrices()) result.pushKV(ticker, price);
            return result;
        }};
}
