// The parent-chain wallet's read commands: getdrxbalance (the parent-chain
// coins at the wallet's addresses, kept in the coin store), getdrxscanprogress
// and getdrxfeerate (questions to the parent daemon that need no wallet),
// and listdrxtransactions (receives from a full scan, sends from the
// journal). Parent-daemon failures are answered as text, not as errors.
#include <wallet/rpc/parent_scan.h>
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <anchor_checkpoints.h>
#include <core_io.h>
#include <logging.h>
#include <mainchainrpc.h>
#include <rpc/util.h>
#include <util/strencodings.h>
#include <util/time.h>
#include <wallet/rpc/parent_journal.h>
#include <wallet/rpc/parent_store.h>
#include <wallet/wallet.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace wallet {

namespace {

constexpr size_t MAX_LISTED_UTXOS = 200;
constexpr size_t MAX_TIMED_HEIGHTS = 24;
constexpr int FILL_TIME_LOOKUPS = 8;
constexpr int SETTLE_DEPTH = 6;

UniValue OneParam(UniValue value)
{
    UniValue params(UniValue::VARR);
    params.push_back(std::move(value));
    return params;
}

/** The block time at a parent height: none for a reply of another shape.
 *  Errors raised by the calls pass through. */
std::optional<int64_t> ParentBlockTime(int32_t height)
{
    const UniValue hash = CallMainchainRpcChecked("getblockhash", OneParam(UniValue(height)))["result"];
    if (!hash.isStr()) return std::nullopt;
    const UniValue header = CallMainchainRpcChecked("getblockheader", OneParam(hash))["result"];
    if (!header.isObject() || !header["time"].isNum()) return std::nullopt;
    return header["time"].getInt<int64_t>();
}

int32_t Confirmations(int32_t height, int32_t tip) { return height >= 1 && height <= tip ? tip - height + 1 : 0; }

UniValue BuildParentBalanceResult(const ParentCoinStore& store, int32_t address_count)
{
    std::vector<const ParentCoin*> unspent;
    for (const ParentCoin& coin : store.coins) {
        if (coin.spent_by.empty()) unspent.push_back(&coin);
    }
    std::sort(unspent.begin(), unspent.end(), [](const ParentCoin* a, const ParentCoin* b) { return a->height > b->height; });
    CAmount total = 0;
    for (const ParentCoin* coin : unspent) total += coin->amount;
    UniValue utxos(UniValue::VARR);
    for (size_t i = 0; i < unspent.size() && i < MAX_LISTED_UTXOS; ++i) {
        const ParentCoin& coin = *unspent[i];
        UniValue entry(UniValue::VOBJ);
        entry.pushKV("txid", coin.txid.GetHex());
        entry.pushKV("vout", coin.vout);
        entry.pushKV("drx", AmountToJson(coin.amount));
        entry.pushKV("height", coin.height);
        entry.pushKV("confirmations", Confirmations(coin.height, store.scanned_height));
        entry.pushKV("time", coin.time);
        entry.pushKV("address", coin.address);
        utxos.push_back(std::move(entry));
    }
    UniValue result(UniValue::VOBJ);
    result.pushKV("drx", AmountToJson(total));
    result.pushKV("addresses", address_count);
    result.pushKV("parent_height", store.scanned_height);
    result.pushKV("utxos", std::move(utxos));
    result.pushKV("error", "");
    return result;
}

bool FillParentCoinTimes(ParentCoinStore& store)
{
    int budget = FILL_TIME_LOOKUPS;
    std::map<int32_t, int64_t> cache;
    bool changed = false;
    try {
        for (ParentCoin& coin : store.coins) {
            if (coin.time != 0 || coin.height <= 0) continue;
            if (const auto it = cache.find(coin.height); it != cache.end()) {
                coin.time = it->second;
                changed = true;
                continue;
            }
            if (budget == 0) break;
            --budget;
            if (const std::optional<int64_t> time = ParentBlockTime(coin.height)) {
                coin.time = *time;
                cache[coin.height] = *time;
                changed = true;
            }
        }
    } catch (const std::exception&) {
    }
    return changed;
}

struct ScannedUnspent {
    std::string txid;
    int32_t vout{0};
    UniValue amount;
    int32_t height{0};
    std::string address;
    std::string script;
};

/** The balance's full scan: the answer, and (after a successful scan) the
 *  new coin store saved and the watch sets published. */
UniValue FullScanBalance(const CWallet& wallet, const ParentAddressList& addresses)
{
    if (addresses.count == 0) {
        UniValue result(UniValue::VOBJ);
        result.pushKV("drx", AmountToJson(0));
        result.pushKV("addresses", 0);
        result.pushKV("parent_height", 0);
        result.pushKV("utxos", UniValue(UniValue::VARR));
        return result;
    }
    std::string failure;
    int32_t height = 0;
    CAmount total = 0;
    UniValue utxos(UniValue::VARR);
    std::vector<ParentCoin> coins;
    const int64_t start = GetTimeMillis();
    bool stop = false;
    try {
        UniValue params(UniValue::VARR);
        params.push_back("start");
        params.push_back(addresses.descriptors);
        const ParentScanInterrupt interrupted(wallet);
        const UniValue reply = ScanTxOutSetWithRetry(params, std::cref(interrupted));
        const UniValue& error = reply["error"];
        if (!error.isNull()) {
            failure = error.isObject() && error["message"].isStr() ? error["message"].get_str() : error.write();
            stop = true;
        } else if (!reply["result"].isObject()) {
            failure = "unexpected parent chain response";
            stop = true;
        }
        if (!stop) {
            const UniValue& result = reply["result"];
            height = result["height"].isNum() ? result["height"].getInt<int32_t>() : 0;
            std::vector<ScannedUnspent> records;
            if (result["unspents"].isArray()) {
                for (const UniValue& entry : result["unspents"].getValues()) {
                    if (!entry.isObject()) continue;
                    ScannedUnspent r;
                    if (entry["txid"].isStr()) r.txid = entry["txid"].get_str();
                    if (entry["vout"].isNum()) r.vout = entry["vout"].getInt<int32_t>();
                    if (entry.exists("amount")) r.amount = entry["amount"];
                    if (entry["height"].isNum()) r.height = entry["height"].getInt<int32_t>();
                    if (entry["scriptPubKey"].isStr()) r.script = entry["scriptPubKey"].get_str();
                    if (entry["desc"].isStr()) {
                        const std::string& desc = entry["desc"].get_str();
                        const size_t open = desc.find("addr(");
                        const size_t close = open == std::string::npos ? std::string::npos : desc.find(')', open);
                        if (close != std::string::npos) r.address = desc.substr(open + 5, close - open - 5);
                    }
                    records.push_back(std::move(r));
                }
            }
            std::sort(records.begin(), records.end(), [](const ScannedUnspent& a, const ScannedUnspent& b) { return a.height > b.height; });
            for (const ScannedUnspent& r : records) {
                ParentCoin coin;
                coin.txid = uint256S(r.txid);
                coin.vout = r.vout;
                int64_t amount = 0;
                coin.amount = r.amount.isNum() && ParseScaledDecimal(r.amount.getValStr(), 8, &amount) ? amount : 0;
                coin.height = r.height;
                coin.script = r.script;
                coin.address = r.address;
                total += coin.amount;
                coins.push_back(std::move(coin));
            }
            if (records.size() > MAX_LISTED_UTXOS) records.resize(MAX_LISTED_UTXOS);
            std::map<int32_t, int64_t> times;
            for (const ScannedUnspent& r : records) {
                if (r.height < 1 || times.count(r.height) || times.size() >= MAX_TIMED_HEIGHTS) continue;
                try {
                    if (const std::optional<int64_t> time = ParentBlockTime(r.height)) times[r.height] = *time;
                } catch (const std::exception&) {
                }
            }
            for (ParentCoin& coin : coins) {
                if (const auto it = times.find(coin.height); it != times.end()) coin.time = it->second;
            }
            for (const ScannedUnspent& r : records) {
                UniValue entry(UniValue::VOBJ);
                entry.pushKV("txid", r.txid);
                entry.pushKV("vout", r.vout);
                entry.pushKV("drx", r.amount);
                entry.pushKV("height", r.height);
                entry.pushKV("confirmations", Confirmations(r.height, height));
                const auto it = times.find(r.height);
                entry.pushKV("time", it == times.end() ? int64_t(0) : it->second);
                entry.pushKV("address", r.address);
                utxos.push_back(std::move(entry));
            }
        }
    } catch (const std::exception& e) {
        failure = std::string("parent chain unreachable: ") + e.what();
        height = 0;
        total = 0;
    }

    if (failure.empty()) {
        ParentCoinStore store;
        store.scanned_height = height;
        store.coins = std::move(coins);
        store.full_scan_ms = GetTimeMillis() - start;
        store.loaded = true;
        const ParentCoinStore old = ReadParentCoinStore(wallet);
        if (old.loaded) {
            for (const ParentCoin& stored : old.coins) {
                if (!stored.spent_by.empty()) {
                    for (ParentCoin& coin : store.coins) {
                        if (coin.txid == stored.txid && coin.vout == stored.vout) coin.spent_by = stored.spent_by;
                    }
                } else if (stored.height == 0) {
                    bool found = false;
                    for (const ParentCoin& coin : store.coins) found |= coin.txid == stored.txid && coin.vout == stored.vout;
                    if (!found) store.coins.push_back(stored);
                }
            }
        }
        try {
            const UniValue hash = CallMainchainRpcChecked("getblockhash", OneParam(UniValue(height)))["result"];
            if (hash.isStr()) store.scanned_hash = hash.get_str();
        } catch (const std::exception&) {
        }
        ApplyPendingParentSends(wallet, store);
        ClearDroppedParentSends(store);
        if (!store.scanned_hash.empty()) SaveParentCoinStore(wallet, store);
        std::set<std::vector<unsigned char>> scripts = addresses.scripts;
        std::set<Sidechain::Rudezu::COutPoint> outpoints;
        for (const UniValue& entry : utxos.getValues()) {
            if (entry["txid"].isStr() && entry["vout"].isNum()) outpoints.emplace(uint256S(entry["txid"].get_str()), uint32_t(entry["vout"].getInt<int32_t>()));
        }
        ReplaceParentWatchSets(scripts, outpoints);
    }

    UniValue result(UniValue::VOBJ);
    result.pushKV("drx", AmountToJson(total));
    result.pushKV("addresses", addresses.count);
    result.pushKV("parent_height", height);
    result.pushKV("utxos", std::move(utxos));
    result.pushKV("error", failure);
    return result;
}

UniValue ParentBalance(const JSONRPCRequest& request)
{
    const std::shared_ptr<CWallet> wallet = GetWalletForJSONRPCRequest(request);
    if (!wallet) return UniValue();
    wallet->WaitUntilSyncedWithChain();
    const ParentAddressList addresses = CollectParentAddresses(*wallet, /*skip_change=*/true);
    const std::unique_lock files = LockParentFiles(*wallet);
    ParentCoinStore store = LoadParentCoinStore(*wallet);
    if (store.loaded) {
        std::string reason;
        if (IncrementalParentScan(*wallet, store, reason)) {
            // A send the parent dropped must not hide its inputs for ever.
            const bool cleared = ClearDroppedParentSends(store);
            if (FillParentCoinTimes(store) || cleared) SaveParentCoinStore(*wallet, store);
            RefreshParentWatchSets(*wallet, store);
            return BuildParentBalanceResult(store, addresses.count);
        }
        if (reason.find("unreachable") != std::string::npos) {
            UniValue result = BuildParentBalanceResult(store, addresses.count);
            result.pushKV("stale", true);
            return result;
        }
        LogPrintf("Rudezu balance: falling back to a full parent-chain scan: %s\n", reason);
    }
    return FullScanBalance(*wallet, addresses);
}

UniValue ParentFeeRate(const JSONRPCRequest& request)
{
    int32_t target = 6;
    if (!request.m_params[0].isNull()) target = std::max(1, request.m_params[0].getInt<int32_t>());
    int64_t sat_vb = 1;
    bool estimated = false;
    try {
        const UniValue reply = CallMainchainRpcChecked("estimatesmartfee", OneParam(UniValue(target)));
        const UniValue& result = reply["result"];
        if (result.isObject() && result.exists("feerate")) {
            const CAmount rate = AmountFromJson(result["feerate"], /*check_max=*/true, 8);
            sat_vb = std::max<int64_t>(1, rate / 1000);
            estimated = rate >= 1000;
        }
    } catch (const std::exception&) {
        sat_vb = 1;
        estimated = false;
    }
    UniValue out(UniValue::VOBJ);
    out.pushKV("sat_vb", sat_vb);
    out.pushKV("estimated", estimated);
    return out;
}

UniValue ParentScanProgress()
{
    UniValue reply;
    try {
        reply = CallMainchainRpcChecked("scantxoutset", OneParam(UniValue("status")));
    } catch (const std::exception&) {
        UniValue out(UniValue::VOBJ);
        out.pushKV("scanning", false);
        return out;
    }
    UniValue out(UniValue::VOBJ);
    const UniValue& result = reply["result"];
    if (!result.isObject()) {
        out.pushKV("scanning", false);
        return out;
    }
    out.pushKV("scanning", true);
    if (result["progress"].isNum()) out.pushKV("progress", result["progress"].getInt<int32_t>());
    return out;
}

UniValue ParentHistory(const JSONRPCRequest& request)
{
    const std::shared_ptr<CWallet> wallet = GetWalletForJSONRPCRequest(request);
    if (!wallet) return UniValue();
    UniValue result(UniValue::VARR);
    const bool scan = request.m_params[0].isNull() ? true : request.m_params[0].get_bool();
    const std::unique_lock files = LockParentFiles(*wallet);
    std::vector<ParentScanCoin> coins;
    int32_t scan_height = 0;
    bool scanned = false;
    if (scan) {
        std::string error;
        scanned = FullParentScan(*wallet, coins, scan_height, error);
    }
    const UniValue journal = ReadParentSendJournal(*wallet);
    const ParentCoinStore store = ReadParentCoinStore(*wallet);
    std::set<std::string> sent;
    for (const UniValue& record : journal.getValues()) {
        if (record.isObject() && record.exists("txid")) sent.insert(record["txid"].getValStr());
    }
    if (scanned) {
        std::map<int32_t, int64_t> times;
        for (const ParentScanCoin& coin : coins) {
            if (coin.height < 1 || times.count(coin.height) || times.size() >= MAX_TIMED_HEIGHTS) continue;
            try {
                if (const std::optional<int64_t> time = ParentBlockTime(coin.height)) times[coin.height] = *time;
            } catch (const std::exception&) {
            }
        }
        for (const ParentScanCoin& coin : coins) {
            if (sent.count(coin.txid.GetHex())) continue;
            UniValue entry(UniValue::VOBJ);
            entry.pushKV("category", "receive");
            entry.pushKV("txid", coin.txid.GetHex());
            entry.pushKV("address", coin.address);
            entry.pushKV("drx", AmountToJson(coin.amount));
            const auto it = times.find(coin.height);
            entry.pushKV("time", it == times.end() ? int64_t(0) : it->second);
            entry.pushKV("confirmations", coin.height >= 1 && coin.height <= scan_height ? scan_height - coin.height + 1 : 0);
            result.push_back(std::move(entry));
        }
    }

    std::map<size_t, int32_t> settlements;
    const std::vector<UniValue>& records = journal.getValues();
    for (size_t position = 0; position < records.size(); ++position) {
        const UniValue& record = records[position];
        if (!record.isObject()) continue;
        UniValue entry(UniValue::VOBJ);
        entry.pushKV("category", "send");
        entry.pushKV("txid", record.exists("txid") ? record["txid"].get_str() : std::string());
        entry.pushKV("address", record.exists("address") ? record["address"].get_str() : std::string());
        entry.pushKV("drx", record["drx"]);
        if (record.exists("fee")) entry.pushKV("fee", record["fee"]);
        entry.pushKV("time", record.exists("time") ? record["time"].getInt<int64_t>() : int64_t(0));

        int32_t confirmations = -1;
        if (record["settled"].isBool() && record["settled"].get_bool()) {
            confirmations = SETTLE_DEPTH;
            if (record["settled_height"].isNum()) {
                const int32_t h = record["settled_height"].getInt<int32_t>();
                if (h >= 1 && h <= store.scanned_height) confirmations = store.scanned_height - h + 1;
            }
        } else if (record.exists("txid")) {
            std::vector<int32_t> indexes;
            if (record["change_vout"].isNum() && record["change_vout"].getInt<int32_t>() >= 0) indexes.push_back(record["change_vout"].getInt<int32_t>());
            indexes.push_back(0);
            std::optional<int32_t> count;
            for (const int32_t index : indexes) {
                try {
                    UniValue params(UniValue::VARR);
                    params.push_back(record["txid"]);
                    params.push_back(index);
                    params.push_back(true);
                    const UniValue out = CallMainchainRpcChecked("gettxout", params)["result"];
                    if (out.isObject() && out.exists("confirmations")) {
                        count = out["confirmations"].getInt<int32_t>();
                        break;
                    }
                } catch (const std::exception&) {
                }
            }
            if (count && *count >= 0) {
                confirmations = *count;
                if (*count >= SETTLE_DEPTH) settlements[position] = store.scanned_height >= 1 ? store.scanned_height - *count + 1 : 0;
            } else {
                if (count) confirmations = *count;
                if (store.loaded && store.scanned_height >= 1) {
                    const uint256 txid = uint256S(record["txid"].getValStr());
                    for (const ParentCoin& coin : store.coins) {
                        if (coin.txid != txid) continue;
                        if (coin.height <= 0) {
                            confirmations = 0;
                        } else {
                            confirmations = store.scanned_height - coin.height + 1;
                            if (confirmations >= SETTLE_DEPTH) settlements[position] = coin.height;
                        }
                        break;
                    }
                }
            }
        }
        entry.pushKV("confirmations", confirmations);

        const UniValue& destinations = record["destinations"];
        if (destinations.isArray() && destinations.size() > 1) {
            for (size_t k = 0; k < destinations.size(); ++k) {
                const UniValue& destination = destinations[k];
                if (!destination.isObject()) continue;
                UniValue copy(UniValue::VOBJ);
                for (const std::string& key : entry.getKeys()) {
                    if (key == "address") {
                        copy.pushKV(key, destination["address"].getValStr());
                    } else if (key == "drx") {
                        copy.pushKV(key, destination["drx"].getValStr());
                    } else if (key == "fee" && k > 0) {
                        copy.pushKV(key, "0.00000000");
                    } else {
                        copy.pushKV(key, entry[key]);
                    }
                }
                if (k > 0 && !copy.exists("fee")) copy.pushKV("fee", "0.00000000");
                result.push_back(std::move(copy));
            }
        } else {
            result.push_back(std::move(entry));
        }
    }

    if (!settlements.empty()) {
        UniValue rewritten(UniValue::VARR);
        for (size_t position = 0; position < records.size(); ++position) {
            const auto it = settlements.find(position);
            if (it == settlements.end() || !records[position].isObject()) {
                rewritten.push_back(records[position]);
                continue;
            }
            UniValue copy(UniValue::VOBJ);
            bool settled_set = false;
            for (const std::string& key : records[position].getKeys()) {
                if (key == "settled") {
                    copy.pushKV(key, true);
                    settled_set = true;
                } else if (key == "settled_height" && it->second > 0) {
                    copy.pushKV(key, it->second);
                } else {
                    copy.pushKV(key, records[position][key]);
                }
            }
            if (!settled_set) copy.pushKV("settled", true);
            if (it->second > 0 && !copy.exists("settled_height")) copy.pushKV("settled_height", it->second);
            rewritten.push_back(std::move(copy));
        }
        WriteParentSendJournal(*wallet, rewritten);
    }

    std::vector<UniValue> entries = result.getValues();
    std::sort(entries.begin(), entries.end(), [](const UniValue& a, const UniValue& b) {
        const int64_t ta = a["time"].isNum() ? a["time"].getInt<int64_t>() : 0;
        const int64_t tb = b["time"].isNum() ? b["time"].getInt<int64_t>() : 0;
        return ta > tb;
    });
    UniValue sorted(UniValue::VARR);
    for (UniValue& entry : entries) sorted.push_back(std::move(entry));
    return sorted;
}

} // namespace

RPCHelpMan getdrxbalance()
{
    return RPCHelpMan{
        "getdrxbalance",
        "\nReturn the Rudezu (parent-chain) balance held at this wallet's receiving addresses.\n"
        "Korvane addresses are Rudezu-identical, so each receiving address is also valid on\n"
        "the Rudezu parent chain; this scans the parent chain's UTXO set (via the configured\n"
        "-mainchainrpc connection) for unspent outputs paying those addresses. Read-only: the\n"
        "wallet holds the keys, but sending DRX requires a full (non read-only) Rudezu node.\n",
        {},
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::AMOUNT, "drx", "total unspent parent-chain balance across this wallet's addresses"},
                      {RPCResult::Type::NUM, "addresses", "number of wallet receiving addresses scanned"},
                      {RPCResult::Type::NUM, "parent_height", "the parent-chain height the scan covered"},
                      {RPCResult::Type::ARR, "utxos", "the unspent outputs found, newest first (capped at 200)",
                       {
                           {RPCResult::Type::OBJ, "", "",
                            {
                                {RPCResult::Type::STR_HEX, "txid", "the parent-chain transaction id"},
                                {RPCResult::Type::NUM, "vout", "the output index"},
                                {RPCResult::Type::AMOUNT, "drx", "the output's amount"},
                                {RPCResult::Type::NUM, "height", "the parent-chain height it confirmed at"},
                                {RPCResult::Type::NUM, "confirmations", "parent-chain confirmations"},
                                {RPCResult::Type::TIMESTAMP, "time", "the block time of that height, 0 when not resolved"},
                                {RPCResult::Type::STR, "address", "the receiving address it paid"},
                            }},
                       }},
                      {RPCResult::Type::STR, "error", "non-empty if the parent chain could not be queried"},
                  }},
        RPCExampleText{FormatCliExample("getdrxbalance", "") + FormatCurlExample("getdrxbalance", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue { return ParentBalance(request); }};
}

RPCHelpMan getdrxscanprogress()
{
    return RPCHelpMan{
        "getdrxscanprogress",
        "\nHow far along the parent-chain scan behind getdrxbalance is, if one is running.\n"
        "\n"
        "The first reading of a wallet Rudezu balance walks the whole parent-chain UTXO set,\n"
        "which takes seconds on kestrin and minutes on a mainnet-sized set. A caller that shows\n"
        "the balance can poll this to say how far it has got instead of showing nothing at all.\n",
        {},
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::BOOL, "scanning", "whether a parent-chain scan is running right now"},
                      {RPCResult::Type::NUM, "progress", "percent complete, 0-100; absent when nothing is running"},
                  }},
        RPCExampleText{FormatCliExample("getdrxscanprogress", "") + FormatCurlExample("getdrxscanprogress", "")},
        [](const RPCHelpMan&, const JSONRPCRequest&) -> UniValue { return ParentScanProgress(); }};
}

RPCHelpMan getdrxfeerate()
{
    return RPCHelpMan{
        "getdrxfeerate",
        "\nThe fee rate a Rudezu send would use if you do not choose one.\n"
        "\n"
        "This is the parent chain's own estimatesmartfee, in ven/vB, floored at 1. It is worth\n"
        "showing rather than applying silently: an estimator can quote an absurd rate -- kestrin\n"
        "quoted 362 ven/vB on 2026-08-25, which is 0.0005 DRX of fee on a 0.01 DRX send -- and a\n"
        "fee nobody was shown is a fee nobody agreed to.\n",
        {
            {"conf_target", RPCArg::Type::NUM, RPCArg::DefaultValue{6}, "Blocks to target."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::NUM, "sat_vb", "the rate a send would use, in ven/vB"},
                      {RPCResult::Type::BOOL, "estimated", "true if the parent chain answered; false if this is the 1 ven/vB floor"},
                  }},
        RPCExampleText{FormatCliExample("getdrxfeerate", "") + FormatCurlExample("getdrxfeerate", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue { return ParentFeeRate(request); }};
}

RPCHelpMan listdrxtransactions()
{
    return RPCHelpMan{
        "listdrxtransactions",
        "\nThe wallet's Rudezu (parent-chain) history: coins received at its addresses and\n"
        "sends made with senddrxtoaddress, newest first. Receives come from scanning the\n"
        "parent UTXO set, so a received coin later spent elsewhere leaves the list; sends\n"
        "are recorded when made and their confirmations read from the parent chain.\n",
        {
            {"scan", RPCArg::Type::BOOL, RPCArg::DefaultValue{true},
             "Scan the parent chain for receives. false returns only the recorded sends, cheaply, for a caller that already holds a fresh scan."},
        },
        RPCResult{RPCResult::Type::ARR, "", "",
                  {
                      {RPCResult::Type::OBJ, "", "",
                       {
                           {RPCResult::Type::STR, "category", "\"receive\" or \"send\""},
                           {RPCResult::Type::STR_HEX, "txid", "the parent-chain transaction id"},
                           {RPCResult::Type::STR, "address", "the address involved"},
                           {RPCResult::Type::AMOUNT, "drx", "the amount (positive for receive, the amount sent for send)"},
                           {RPCResult::Type::AMOUNT, "fee", "the fee paid (sends only)"},
                           {RPCResult::Type::TIMESTAMP, "time", "block time for receives, broadcast time for sends"},
                           {RPCResult::Type::NUM, "confirmations", "parent-chain confirmations; 0 in the mempool, -1 unknown"},
                       }},
                  }},
        RPCExampleText{FormatCliExample("listdrxtransactions", "") + FormatCurlExample("listdrxtransactions", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue { return ParentHistory(request); }};
}

} // namespace wallet
