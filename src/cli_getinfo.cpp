// -getinfo: four calls in one batch, merged into one result, then written as
// a short summary text.
#include <cli_views.h>

#include <common/args.h>
#include <rpc/request.h>
#include <tinyformat.h>
#include <util/string.h>

#include <algorithm>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

/** A string without quotes, a number as the server wrote it, "" for null;
 *  other values as compact JSON. */
std::string PlainText(const UniValue& value)
{
    // Null goes first because write() would print it as the word null; this way an absent field
    // becomes blank text.
    if (value.isNull()) return "";
    if (value.isStr() || value.isNum()) return value.getValStr();
    return value.write();
}

// An empty name is shown as a pair of quotes so that the line does not look cut off; a null name
// comes out the same way.
std::string WalletNameText(const UniValue& name)
{
    const std::string text = PlainText(name);
    return text.empty() ? "\"\"" : text;
}

} // namespace

// Turns a batch reply into a table indexed by request id. Once it returns, entries 0 to count - 1
// are present and non-null, so callers may dereference them without a test. The entries are
// pointers, so what they point at must outlive their use.
std::vector<const UniValue*> SplitViewBatch(const UniValue& reply, size_t count)
{
    std::vector<const UniValue*> batch = IndexJSONRPCBatchReply(reply);
    for (size_t id = 0; id < count; ++id) {
        // The size test must come first, as it guards the access to batch[id].
        if (id >= batch.size() || !batch[id]) {
            throw std::runtime_error(tinyformat::format("Batch reply has no member for request id %u", id));
        }
    }
    return batch;
}

// Builds the four calls as one array. Each id is also the index under which ReadReply looks up the
// answer, so the two methods must use the same constants. The wallet calls are always sent;
// ReadReply copes if they fail.
UniValue GetinfoRequestHandler::BuildRequest(const std::string&, const std::vector<std::string>& args)
{
    if (!args.empty()) throw std::runtime_error("-getinfo takes no arguments");
    UniValue batch(UniValue::VARR);
    batch.push_back(MakeJSONRPCRequestObject("getnetworkinfo", NullUniValue, ID_NETWORKINFO));
    batch.push_back(MakeJSONRPCRequestObject("getblockchaininfo", NullUniValue, ID_BLOCKCHAININFO));
    batch.push_back(MakeJSONRPCRequestObject("getwalletinfo", NullUniValue, ID_WALLETINFO));
    batch.push_back(MakeJSONRPCRequestObject("getbalances", NullUniValue, ID_BALANCES));
    return batch;
}

UniValue GetinfoRequestHandler::ReadReply(const UniValue& reply)
{
    // The count must match the number of calls in BuildRequest, and each id must be below it, or
    // the lookups below would be unchecked.
    const std::vector<const UniValue*> batch = SplitViewBatch(reply, 4);
    // A failure of either node call replaces the whole result, since most fields come from these
    // two. If both failed, the network error is the one reported.
    if (!(*batch[ID_NETWORKINFO])["error"].isNull()) return *batch[ID_NETWORKINFO];
    if (!(*batch[ID_BLOCKCHAININFO])["error"].isNull()) return *batch[ID_BLOCKCHAININFO];
    const UniValue& network = (*batch[ID_NETWORKINFO])["result"];
    const UniValue& chain = (*batch[ID_BLOCKCHAININFO])["result"];

    UniValue result(UniValue::VOBJ);
    result.pushKV("version", network["version"]);
    result.pushKV("blocks", chain["blocks"]);
    result.pushKV("headers", chain["headers"]);
    result.pushKV("verificationprogress", chain["verificationprogress"]);
    result.pushKV("timeoffset", network["timeoffset"]);
    UniValue connections(UniValue::VOBJ);
    connections.pushKV("in", network["connections_in"]);
    connections.pushKV("out", network["connections_out"]);
    connections.pushKV("total", network["connections"]);
    result.pushKV("connections", std::move(connections));
    result.pushKV("networks", network["networks"]);
    result.pushKV("difficulty", chain["difficulty"]);
    result.pushKV("chain", chain["chain"]);
    // A wallet call that brings no result is not an error here: its keys are left out, and
    // FormatGetinfoText skips the wallet lines when has_wallet is missing.
    const UniValue& wallet = (*batch[ID_WALLETINFO])["result"];
    if (!wallet.isNull()) {
        result.pushKV("has_wallet", true);
        result.pushKV("keypoolsize", wallet["keypoolsize"]);
        result.pushKV("walletname", wallet["walletname"]);
        if (!wallet["unlocked_until"].isNull()) result.pushKV("unlocked_until", wallet["unlocked_until"]);
        result.pushKV("paytxfee", wallet["paytxfee"]);
    }
    const UniValue& balances = (*batch[ID_BALANCES])["result"];
    // Tested apart from the wallet details, so either part can appear without the other.
    if (!balances.isNull()) result.pushKV("balance", balances["mine"]["trusted"]);
    result.pushKV("relayfee", network["relayfee"]);
    result.pushKV("warnings", network["warnings"]);
    return MakeJSONRPCReplyObject(result, NullUniValue, 1);
}

// Replaces the object in result with its text form, in place. An object that carries an error is
// left as it is, still an object.
void FormatGetinfoText(UniValue& result)
{
    if (!result["error"].isNull()) return;

    bool colour = false;
    if (g_args.IsArgSet("-color")) {
        const std::string choice = g_args.GetArg("-color", "auto");
        if (choice == "always") {
            colour = true;
        } else if (choice != "never" && choice != "auto") {
            // Any other text, the empty one included, ends the call before result is changed.
            throw std::runtime_error("Invalid value for -color option. Valid values: always, auto, never.");
        }
    }
    // With colour off the codes are empty strings, so the same format strings serve both cases.
    const std::string RESET = colour ? "\x1b[0m" : "";
    const std::string GREEN = colour ? "\x1b[32m" : "";
    const std::string BLUE = colour ? "\x1b[34m" : "";
    const std::string YELLOW = colour ? "\x1b[33m" : "";
    const std::string MAGENTA = colour ? "\x1b[35m" : "";
    const std::string CYAN = colour ? "\x1b[36m" : "";

    std::string text;
    text += tinyformat::format("%sChain: %s%s\n", BLUE, PlainText(result["chain"]), RESET);
    text += tinyformat::format("Blocks: %s\n", PlainText(result["blocks"]));
    text += tinyformat::format("Headers: %s\n", PlainText(result["headers"]));

    // get_real throws if the value is not a number, so a missing progress stops the summary
    // instead of printing as blank.
    const double progress = result["verificationprogress"].get_real();
    std::string bar;
    if (progress < 0.99) {
        if (progress >= 0) {
            // One cell stands for 5%, and a started cell counts on both sides. At 0.42 the
            // quotients are 8.4 and 11.6, giving 9 dark and 12 light cells. From 0.99 up no bar is
            // drawn, and a negative progress draws no cells.
            for (int i = 0; i < progress / 0.05; ++i) bar += "\u2592";
            for (int i = 0; i < (1 - progress) / 0.05; ++i) bar += "\u2591";
        }
        bar += " ";
    }
    text += tinyformat::format("Verification progress: %s%.4f%%\n", bar, progress * 100);
    text += tinyformat::format("Difficulty: %s\n\n", PlainText(result["difficulty"]));

    const UniValue& connections = result["connections"];
    text += tinyformat::format("%sNetwork: in %s, out %s, total %s%s\n", GREEN, PlainText(connections["in"]),
                               PlainText(connections["out"]), PlainText(connections["total"]), RESET);
    text += tinyformat::format("Version: %s\n", PlainText(result["version"]));
    text += tinyformat::format("Time offset (s): %s\n", PlainText(result["timeoffset"]));

    // Each proxy once, in order of first appearance, with the networks behind it.
    std::vector<std::pair<std::string, std::vector<std::string>>> proxies;
    for (const UniValue& network : result["networks"].getValues()) {
        const std::string proxy = PlainText(network["proxy"]);
        if (proxy.empty()) continue;
        auto it = std::find_if(proxies.begin(), proxies.end(), [&](const auto& p) { return p.first == proxy; });
        // The iterator is taken anew from insert, because growing the vector may invalidate the
        // old one.
        if (it == proxies.end()) it = proxies.insert(proxies.end(), {proxy, {}});
        it->second.push_back(PlainText(network["name"]));
    }
    std::vector<std::string> proxy_items;
    // If ipv4 and onion share proxy P and ipv6 uses Q, the items read "P (ipv4, onion)" and "Q
    // (ipv6)".
    for (const auto& [proxy, names] : proxies) proxy_items.push_back(tinyformat::format("%s (%s)", proxy, Join(names, ", ")));
    text += tinyformat::format("Proxies: %s\n", proxy_items.empty() ? "n/a" : Join(proxy_items, ", "));
    text += tinyformat::format("Min tx relay fee rate (%s/kvB): %s\n\n", "ZOR", PlainText(result["relayfee"]));

    if (!result["has_wallet"].isNull()) {
        text += tinyformat::format("%sWallet: %s%s\n", MAGENTA, WalletNameText(result["walletname"]), RESET);
        text += tinyformat::format("Keypool size: %s\n", PlainText(result["keypoolsize"]));
        if (!result["unlocked_until"].isNull()) text += tinyformat::format("Unlocked until: %s\n", PlainText(result["unlocked_until"]));
        text += tinyformat::format("Transaction fee rate (-paytxfee) (%s/kvB): %s\n\n", "ZOR", PlainText(result["paytxfee"]));
    }
    if (!result["balance"].isNull()) {
        // write() gives JSON for any type, so a balance that is an object prints as well as a
        // plain number.
        text += tinyformat::format("%sBalance:%s %s\n\n", CYAN, RESET, result["balance"].write());
    }
    // ReadReply does not set this key, so the section appears only if it was added to the object
    // before this call.
    const UniValue& balances = result["balances"];
    if (!balances.isNull()) {
        text += tinyformat::format("%sBalances%s\n", CYAN, RESET);
        // Amounts are right-aligned to the longest one, with at least 10 columns. For 1.50000000
        // and 1234.00000000 the width is 13, so the first gets three leading spaces.
        size_t width = 10;
        for (const UniValue& balance : balances.getValues()) width = std::max(width, balance.write().size());
        const std::vector<std::string>& names = balances.getKeys();
        for (size_t i = 0; i < names.size(); ++i) {
            text += tinyformat::format("%*s %s\n", int(width), balances[names[i]].write(), names[i].empty() ? "\"\"" : names[i]);
        }
        text += "\n";
    }
    text += tinyformat::format("%sWarnings:%s %s", YELLOW, RESET, PlainText(result["warnings"]));
    // This must stay last: connections and balances refer into result, and the assignment discards
    // the object they point to.
    result = UniValue(text);
}
