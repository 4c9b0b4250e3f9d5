// senddrxtoaddress: a native parent-chain send from the parent-chain coins at
// the wallet's own addresses, signed with the wallet's keys (witness v0 key
// hash spends) and broadcast through the parent daemon. The whole of select,
// sign, broadcast and record runs under the wallet's parent-file lock, so
// two sends of one wallet never pick the same coin; cs_wallet is never held
// across a parent call.
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <core_io.h>
#include <mainchainrpc.h>
#include <rpc/util.h>
#include <script/destination_io.h>
#include <streams.h>
#include <tinyformat.h>
#include <util/moneystr.h>
#include <util/strencodings.h>
#include <util/time.h>
#include <wallet/rpc/parent_destination.h>
#include <wallet/rpc/parent_journal.h>
#include <wallet/rpc/parent_scan.h>
#include <wallet/rpc/parent_sighash.h>
#include <wallet/rpc/parent_store.h>
#include <wallet/coinselection.h>
#include <wallet/wallet.h>

#include <set>

namespace wallet {

namespace {

constexpr int64_t INPUT_VBYTES = 68;
constexpr int64_t OUTPUT_VBYTES = 31;
constexpr int64_t OVERHEAD_VBYTES = 11;
constexpr CAmount CHANGE_MIN_EXCESS = 545; //!< change only above this
constexpr CAmount DUST_LIMIT = 546;        //!< the amount sent must exceed it
constexpr CAmount FEE_CEILING = 10'000'000;
constexpr uint32_t SEND_SEQUENCE = 0xFFFFFFFD;

int64_t EstimatedVsize(size_t inputs, size_t outputs) { return INPUT_VBYTES * int64_t(inputs) + OUTPUT_VBYTES * int64_t(outputs) + OVERHEAD_VBYTES; }

/** The fee rate the parent chain estimates for six blocks, in whole
 *  base units per virtual byte; 1 when it gives none. */
int64_t EstimatedParentRate()
{
    int64_t rate = 0;
    try {
        UniValue params(UniValue::VARR);
        params.push_back(6);
        const UniValue reply = CallMainchainRpcChecked("estimatesmartfee", params);
        const UniValue& result = reply["result"];
        if (result.isObject() && result.exists("feerate")) {
            const CAmount per_kvb = AmountFromJson(result["feerate"], /*check_max=*/true, 8);
            rate = per_kvb < 2000 ? 1 : per_kvb / 1000;
        }
    } catch (...) {
        rate = 0;
    }
    return rate < 1 ? 1 : rate;
}

/** The coins a send may use: the store's unspent coins after a catch-up,
 *  else a full scan's; never one an unsettled journal send spends. */
std::vector<ParentScanCoin> SpendableParentCoins(const CWallet& wallet)
{
    std::vector<ParentScanCoin> coins;
    ParentCoinStore store = LoadParentCoinStore(wallet);
    std::string reason;
    if (store.loaded && IncrementalParentScan(wallet, store, reason)) {
        if (ClearDroppedParentSends(store)) SaveParentCoinStore(wallet, store);
        for (const ParentCoin& stored : store.coins) {
            if (!stored.spent_by.empty()) continue;
            ParentScanCoin coin;
            coin.txid = stored.txid;
            coin.vout = stored.vout;
            coin.amount = stored.amount;
            coin.height = stored.height;
            coin.time = stored.time;
            const std::vector<unsigned char> script = ParseHexBytes(stored.script);
            coin.script = CScript(script.begin(), script.end());
            coin.address = stored.address;
            coins.push_back(std::move(coin));
        }
    } else {
        int32_t height = 0;
        std::string error;
        if (!FullParentScan(wallet, coins, height, error)) throw MakeRPCError(-1, "Cannot reach the Rudezu parent chain: " + error);
    }
    // The full scan reads no marks, and a mark can be lost with a rebuilt
    // store: a pending send's inputs are never offered again, or a second
    // send would replace it.
    const std::set<Sidechain::Rudezu::COutPoint> pending = PendingParentSendInputs(wallet);
    if (!pending.empty()) {
        std::vector<ParentScanCoin> free;
        for (ParentScanCoin& coin : coins) {
            if (!pending.count(Sidechain::Rudezu::COutPoint(coin.txid, uint32_t(coin.vout)))) free.push_back(std::move(coin));
        }
        coins = std::move(free);
    }
    return coins;
}

UniValue ParentSend(const JSONRPCRequest& request)
{
    const std::shared_ptr<CWallet> wallet = GetWalletForJSONRPCRequest(request);
    if (!wallet) return UniValue();
    EnsureWalletIsUnlocked(*wallet);

    std::vector<ParentRecipient> recipients;
    const UniValue& first = request.m_params[0];
    if (first.isArray()) {
        if (first.empty()) throw MakeRPCError(-8, "No destinations given");
        for (const UniValue& destination : first.getValues()) {
            if (!destination.isObject() || !destination["address"].isStr() || destination["amount"].isNull()) {
                throw MakeRPCError(-8, "Each destination needs an address and an amount");
            }
            AddParentRecipient(recipients, destination["address"].get_str(), destination["amount"]);
        }
    } else if (!request.m_params[1].isNull()) {
        AddParentRecipient(recipients, first.get_str(), request.m_params[1]);
    } else {
        throw MakeRPCError(-8, "No amount given");
    }
    // Each amount and the running total (summed saturating) are checked at
    // every step, so no list of amounts can wrap the total back into range
    // before anything is spent.
    CAmount requested = 0;
    for (const ParentRecipient& r : recipients) {
        requested = SaturatingAdd(requested, r.amount);
        if (!MoneyRange(r.amount) || !MoneyRange(requested)) throw MakeRPCError(-3, "Amount out of range");
    }

    const bool subtract = !request.m_params[3].isNull() && request.m_params[3].get_bool();
    if (subtract && recipients.size() > 1) {
        throw MakeRPCError(-8, "subtractfeefromamount needs one destination: with several, say which amounts to reduce by lowering them yourself");
    }
    int64_t rate = 0;
    int64_t shown_rate = 0; // the rate as given, for messages
    if (request.m_params[2].isNull()) {
        rate = EstimatedParentRate();
    } else {
        rate = request.m_params[2].getInt<int64_t>();
        if (rate < 1) throw MakeRPCError(-8, "fee_rate must be at least 1 ven/vB");
        // A rate so large that any fee overflows is over the ceiling anyway.
        if (rate > FEE_CEILING) rate = FEE_CEILING + 1;
    }
    shown_rate = request.m_params[2].isNull() ? rate : request.m_params[2].getInt<int64_t>();
    const bool estimate_only = !request.m_params[4].isNull() && request.m_params[4].get_bool();

    const std::unique_lock files = LockParentFiles(*wallet);
    std::vector<ParentSpendCoin> candidates;
    CAmount available = 0;
    CAmount unconfirmed = 0;
    for (ParentScanCoin& coin : SpendableParentCoins(*wallet)) {
        if (coin.amount <= 0) continue;
        ParentSpendCoin spend;
        if (!GetParentCoinKeys(*wallet, coin.script, spend.key, spend.pubkey)) continue;
        static_cast<ParentScanCoin&>(spend) = std::move(coin);
        available += spend.amount;
        if (spend.height == 0) unconfirmed += spend.amount;
        candidates.push_back(std::move(spend));
    }
    if (available < requested) {
        const std::string pending = unconfirmed >= 1 ? tinyformat::format(" (%s of it change not yet mined)", FormatMoney(unconfirmed)) : "";
        throw MakeRPCError(-6, tinyformat::format("Insufficient Rudezu: %s available at this wallet's addresses%s, %s requested",
                                                  FormatMoney(available), pending, FormatMoney(requested)));
    }

    const size_t k = recipients.size();
    CAmount total = 0;
    size_t n = 0;
    bool with_change = false;
    CAmount change = 0;
    CAmount case_fee = 0;
    bool selected = false;
    while (n < candidates.size()) {
        total += candidates[n].amount;
        ++n;
        const CAmount fee_with = rate * EstimatedVsize(n, k + 1);
        const CAmount target_with = subtract ? requested : requested + fee_with;
        if (total >= target_with && total - target_with > CHANGE_MIN_EXCESS) {
            with_change = true;
            change = total - target_with;
            case_fee = fee_with;
            selected = true;
            break;
        }
        const CAmount fee_without = rate * EstimatedVsize(n, k);
        const CAmount target_without = subtract ? requested : requested + fee_without;
        if (total >= target_without) {
            case_fee = fee_without;
            selected = true;
            break;
        }
    }
    if (!selected) {
        throw MakeRPCError(-6, tinyformat::format("Insufficient Rudezu once the fee is counted: %s available, %s requested at %d ven/vB",
                                                  FormatMoney(available), FormatMoney(requested), shown_rate));
    }
    if (subtract) recipients[0].amount = requested - case_fee;
    const CAmount sent = subtract ? recipients[0].amount : requested;
    if (sent <= DUST_LIMIT) throw MakeRPCError(-8, "Amount after the fee would be dust on the parent chain");
    // The ceiling guards a given rate as much as an estimated one: a typo
    // in fee_rate must not burn the coins either.
    if (case_fee > FEE_CEILING) {
        throw MakeRPCError(-4, tinyformat::format("Fee of %s DRX is above the %s DRX safety ceiling for Rudezu sends (the parent chain estimated %d ven/vB). Pass fee_rate to choose the rate yourself.",
                                                  FormatMoney(case_fee), FormatMoney(FEE_CEILING), shown_rate));
    }
    const CAmount fee = with_change ? case_fee : total - sent;

    UniValue result(UniValue::VOBJ);
    if (estimate_only) {
        result.pushKV("fee", AmountToJson(fee));
        result.pushKV("inputs", uint64_t(n));
        result.pushKV("fee_rate", rate);
        return result;
    }

    CScript change_script;
    std::string change_address;
    if (with_change) {
        CTxDestination dest;
        bilingual_str error;
        if (!wallet->GetNewDestination(OutputType::BECH32, "", dest, error, /*add_blinding_key=*/false)) throw MakeRPCError(-12, error.untranslated);
        ClearDestinationBlindingKey(dest);
        change_script = GetScriptForDestination(dest);
        change_address = EncodeDestination(dest);
    }

    ParentMutableTransaction tx;
    tx.nVersion = 2;
    tx.nLockTime = 0;
    for (size_t i = 0; i < n; ++i) tx.vin.emplace_back(candidates[i].txid, uint32_t(candidates[i].vout), CScript(), SEND_SEQUENCE);
    for (const ParentRecipient& r : recipients) tx.vout.emplace_back(r.amount, r.script);
    if (with_change) tx.vout.emplace_back(change, change_script);

    for (size_t j = 0; j < n; ++j) {
        const ParentSpendCoin& coin = candidates[j];
        int version = -1;
        std::vector<unsigned char> program;
        if (!coin.script.IsWitnessProgram(version, program)) throw MakeRPCError(-4, "Signing the parent-chain transaction failed");
        const CScript code = CScript() << OP_DUP << OP_HASH160 << program << OP_EQUALVERIFY << OP_CHECKSIG;
        const uint256 hash = ParentSegwitV0SignatureHash(tx, j, code, coin.amount);
        std::vector<unsigned char> signature;
        if (!coin.key.Sign(hash, signature, /*grind=*/true)) throw MakeRPCError(-4, "Signing the parent-chain transaction failed");
        signature.push_back(0x01);
        const unsigned char lead = coin.pubkey.size() > 0 ? coin.pubkey.data()[0] : 0;
        std::vector<unsigned char> pubkey;
        if (lead == 0x02 || lead == 0x03) pubkey.assign(coin.pubkey.data(), coin.pubkey.data() + 33);
        if (lead == 0x04 || lead == 0x06 || lead == 0x07) pubkey.assign(coin.pubkey.data(), coin.pubkey.data() + 65);
        tx.vin[j].scriptWitness.stack = {signature, pubkey};
    }
    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
    stream << tx;
    const std::string hex = ToHexString(std::span<const std::byte>(stream.data(), stream.size()));

    std::string txid;
    {
        UniValue params(UniValue::VARR);
        params.push_back(hex);
        UniValue reply;
        try {
            reply = CallMainchainRpcChecked("sendrawtransaction", params);
        } catch (const std::exception& e) {
            throw MakeRPCError(-1, std::string("Cannot reach the Rudezu parent chain to broadcast: ") + e.what());
        }
        const UniValue& error = reply["error"];
        if (!error.isNull()) {
            throw MakeRPCError(-1, "The Rudezu node refused the transaction: " +
                                       (error.isObject() && error["message"].isStr() ? error["message"].get_str() : error.write()));
        }
        if (!reply["result"].isStr()) throw MakeRPCError(-1, "Unexpected parent chain response to broadcast");
        txid = reply["result"].get_str();
    }

    std::vector<Sidechain::Rudezu::COutPoint> spent;
    for (size_t i = 0; i < n; ++i) spent.emplace_back(candidates[i].txid, uint32_t(candidates[i].vout));
    RecordParentSpend(*wallet, spent, txid, with_change, change_address, change, change_script, int32_t(k));
    UniValue record(UniValue::VOBJ);
    record.pushKV("txid", txid);
    record.pushKV("time", GetTimeSeconds());
    record.pushKV("address", recipients[0].address);
    record.pushKV("drx", AmountToJson(subtract ? recipients[0].amount : requested));
    if (k > 1) {
        UniValue destinations(UniValue::VARR);
        for (const ParentRecipient& r : recipients) {
            UniValue d(UniValue::VOBJ);
            d.pushKV("address", r.address);
            d.pushKV("drx", AmountToJson(r.amount));
            destinations.push_back(std::move(d));
        }
        record.pushKV("destinations", std::move(destinations));
    }
    record.pushKV("fee", AmountToJson(fee));
    record.pushKV("change_vout", with_change ? int32_t(k) : -1);
    record.pushKV("change_address", change_address);
    AppendParentSendRecord(*wallet, record);

    result.pushKV("txid", txid);
    result.pushKV("fee", AmountToJson(fee));
    result.pushKV("inputs", uint64_t(n));
    result.pushKV("fee_rate", rate);
    return result;
}

} // namespace

RPCHelpMan senddrxtoaddress()
{
    return RPCHelpMan{
        "senddrxtoaddress",
        "\nSend native Rudezu (parent-chain) from this wallet's addresses.\n"
        "The wallet's receiving addresses are Rudezu-identical, so Rudezu received at them is\n"
        "spendable with the wallet's own keys. This scans the parent chain for those coins, builds\n"
        "and signs an ordinary Rudezu transaction, and broadcasts it through the configured\n"
        "-mainchainrpc node. This is native Rudezu on its own chain, not a peg and not a\n"
        "Korvane asset; fees are paid in rudezu out of the coins being spent.\n",
        {
            {"address", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The destination, a bech32 (segwit) address. Korvane and Rudezu share the address format."},
            {"amount", RPCArg::Type::AMOUNT, RPCArg::Presence::REQUIRED, "The amount in DRX to send."},
            {"fee_rate", RPCArg::Type::AMOUNT, RPCArg::Presence::OPTIONAL, "Fee rate in ven/vB. Defaults to the parent chain's estimatesmartfee, floor 1 ven/vB."},
            {"subtractfeefromamount", RPCArg::Type::BOOL, RPCArg::DefaultValue{false}, "Deduct the fee from the amount instead of adding it on top."},
            {"estimate_only", RPCArg::Type::BOOL, RPCArg::DefaultValue{false},
             "Select coins and compute the fee, then stop: nothing is signed, broadcast, or recorded. For showing the fee before sending."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "txid", "the parent-chain transaction id (absent with estimate_only)"},
                      {RPCResult::Type::AMOUNT, "fee", "the rudezu fee paid (or, with estimate_only, the fee that would be)"},
                      {RPCResult::Type::NUM, "inputs", "how many parent-chain coins were spent"},
                      {RPCResult::Type::NUM, "fee_rate", "the ven/vB rate used"},
                  }},
        RPCExampleText{FormatCliExample("senddrxtoaddress", "\"td1q...\" 0.01") + FormatCurlExample("senddrxtoaddress", "\"td1q...\", 0.01")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue { return ParentSend(request); }};
}

} // namespace wallet
