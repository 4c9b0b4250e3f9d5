/*
 * Keeps the wallet's record of parent-chain sends and reconciles it with what the parent daemon
 * reports. Reads turn any failure into an empty journal, while appending inspects the file itself
 * so that damaged content can be set aside first. The pending-send functions walk unsettled
 * records, ask the daemon for each transaction and use only those without a confirmation. One
 * collects the outpoints they spend, another overlays them on a coin store, and the last undoes
 * such marks once the daemon no longer knows the send.
 */
#include <wallet/rpc/parent_journal.h>

#include <logging.h>
#include <mainchainrpc.h>
#include <rpc/util.h>
#include <util/fs_helpers.h>
#include <util/readwritefile.h>
#include <util/time.h>
#include <wallet/wallet.h>

#include <map>

namespace wallet {

namespace {

// 64 << 20 is 67,108,864 bytes. Reading and appending use the same limit, so they agree on which
// files count as readable.
constexpr size_t MAX_JOURNAL_BYTES = 64 << 20;

/** The parent daemon's transaction for txid, or null when it does not know
 *  it or cannot be asked. */
UniValue ParentTransaction(const std::string& txid)
{
    UniValue params(UniValue::VARR);
    params.push_back(txid);
    // Asks for the decoded transaction object; without it the daemon answers with raw hex, which
    // the isObject test below would refuse.
    params.push_back(true);
    try {
        const UniValue reply = CallMainchainRpcChecked("getrawtransaction", params);
        const UniValue& result = reply["result"];
        if (result.isObject()) return result;
    } catch (const std::exception&) {
    }
    return UniValue();
}

// A record whose settled field is absent or not a boolean counts as unsettled, so the daemon is
// still asked about it.
bool IsSettled(const UniValue& record) { return record["settled"].isBool() && record["settled"].get_bool(); }

} // namespace

std::optional<fs::path> ParentSendJournalPath(const CWallet& wallet) { return ParentWalletFilePath(wallet, "parent_sends.json"); }

UniValue ParseParentSendJournal(const std::string& text)
{
    UniValue journal;
    if (!journal.read(text) || !journal.isArray()) return UniValue(UniValue::VARR);
    return journal;
}

// A missing, unreadable, oversized or malformed file all look the same to the caller: an empty
// array. Code that must tell damage from absence, as AppendParentSendRecord does, has to look at
// the file itself.
UniValue ReadParentSendJournal(const CWallet& wallet)
{
    const std::optional<fs::path> path = ParentSendJournalPath(wallet);
    if (!path) return UniValue(UniValue::VARR);
    const auto [ok, text] = ReadRegularFile(*path, MAX_JOURNAL_BYTES);
    if (!ok || text.size() > MAX_JOURNAL_BYTES) return UniValue(UniValue::VARR);
    return ParseParentSendJournal(text);
}

void WriteParentSendJournal(const CWallet& wallet, const UniValue& journal)
{
    const std::optional<fs::path> path = ParentSendJournalPath(wallet);
    if (!path) return;
    WriteParentWalletFile(*path, journal.write(1, 0) + "\n", "send journal");
}

void AppendParentSendRecord(const CWallet& wallet, const UniValue& record)
{
    const std::optional<fs::path> path = ParentSendJournalPath(wallet);
    if (!path) return;
    UniValue journal(UniValue::VARR);
    std::error_code ec;
    // The error_code form does not throw; a failed query reads as no file, and the journal starts
    // empty.
    if (fs::exists(*path, ec)) {
        const auto [ok, text] = ReadRegularFile(*path, MAX_JOURNAL_BYTES);
        UniValue parsed;
        if (ok && text.size() <= MAX_JOURNAL_BYTES && parsed.read(text) && parsed.isArray()) {
            journal = std::move(parsed);
        } else {
            fs::path bad = *path;
            bad += ".bad";
            if (RenameOver(*path, bad)) {
                LogPrintf("Rudezu send journal: %s could not be read; kept as %s\n", PathToUtf8String(*path), PathToUtf8String(bad));
            } else {
                LogPrintf("Rudezu send journal: %s could not be read, nor kept aside\n", PathToUtf8String(*path));
            }
        }
    }
    // Added at the end, which keeps the journal oldest first; ApplyPendingParentSends depends on
    // that order.
    journal.push_back(record);
    WriteParentSendJournal(wallet, journal);
}

std::set<Sidechain::Rudezu::COutPoint> PendingParentSendInputs(const CWallet& wallet)
{
    std::set<Sidechain::Rudezu::COutPoint> spent;
    const UniValue journal = ReadParentSendJournal(wallet);
    for (const UniValue& record : journal.getValues()) {
        if (!record.isObject() || !record["txid"].isStr() || IsSettled(record)) continue;
        const UniValue tx = ParentTransaction(record["txid"].get_str());
        if (!tx.isObject()) continue;
        // A reply without a confirmations field is treated like 0, as a transaction still in the
        // mempool. From 1 on the send is mined and its inputs are not reported.
        if (tx["confirmations"].isNum() && tx["confirmations"].getInt<int32_t>() >= 1) continue;
        const UniValue& vin = tx["vin"];
        if (!vin.isArray()) continue;
        for (const UniValue& in : vin.getValues()) {
            if (!in.isObject() || !in["txid"].isStr() || !in["vout"].isNum()) continue;
            spent.emplace(uint256S(in["txid"].get_str()), uint32_t(in["vout"].getInt<int32_t>()));
        }
    }
    return spent;
}

// Records are taken oldest first, so change added for one send is already in the store when a
// later record spends it, and gets its spent_by mark like any scanned coin.
void ApplyPendingParentSends(const CWallet& wallet, ParentCoinStore& store)
{
    const UniValue journal = ReadParentSendJournal(wallet);
    for (const UniValue& record : journal.getValues()) {
        if (!record.isObject() || !record["txid"].isStr() || IsSettled(record)) continue;
        const std::string send_txid = record["txid"].get_str();
        const UniValue tx = ParentTransaction(send_txid);
        if (!tx.isObject()) continue;
        if (tx["confirmations"].isNum() && tx["confirmations"].getInt<int32_t>() >= 1) continue;
        const UniValue& vin = tx["vin"];
        if (vin.isArray()) {
            for (const UniValue& in : vin.getValues()) {
                if (!in.isObject() || !in["txid"].isStr() || !in["vout"].isNum()) continue;
                const uint256 txid = uint256S(in["txid"].get_str());
                const int32_t n = in["vout"].getInt<int32_t>();
                // No early exit on a match: a store may hold one outpoint twice, and both copies
                // must be marked.
                for (ParentCoin& coin : store.coins) {
                    if (coin.txid == txid && coin.vout == n) coin.spent_by = send_txid;
                }
            }
        }
        const UniValue& change_vout = record["change_vout"];
        if (!change_vout.isNum()) continue;
        const int32_t n = change_vout.getInt<int32_t>();
        const UniValue& vout = tx["vout"];
        // The sign is tested before the cast to size_t. With two outputs, 0 and 1 pass, while 2
        // and -1 are refused.
        if (n < 0 || !vout.isArray() || vout.size() <= size_t(n)) continue;
        const uint256 send_hash = uint256S(send_txid);
        bool known = false;
        // Keeps a second overlay of the same store from adding the change again.
        for (const ParentCoin& coin : store.coins) known |= coin.txid == send_hash && coin.vout == n;
        if (known) continue;
        const UniValue& out = vout[size_t(n)];
        ParentCoin change;
        change.txid = send_hash;
        change.vout = n;
        change.amount = AmountFromJson(out["value"], /*check_max=*/true, 8);
        // Height 0 stands for unconfirmed. ClearDroppedParentSends recognises phantom change by
        // it, and ApplyParentBlock replaces it once the output appears in a block.
        change.height = 0;
        change.time = record["time"].isNum() ? record["time"].getInt<int64_t>() : GetTimeSeconds();
        const UniValue& spk = out["scriptPubKey"];
        if (spk.isObject() && spk["hex"].isStr()) change.script = spk["hex"].get_str();
        change.address = record["change_address"].isNull() ? "" : record["change_address"].getValStr();
        if (!change.script.empty()) store.coins.push_back(std::move(change));
    }
}

// Works in two passes: the first clears marks and remembers which sends were involved, the second
// removes their change. The store is altered in memory only; the return value tells the caller
// whether it differs.
bool ClearDroppedParentSends(ParentCoinStore& store)
{
    // Caches the daemon's answer, so a send that spent five coins is asked about once.
    std::map<std::string, bool> dropped; // send txid -> the daemon lacks it
    std::set<std::string> cleared;       // sends whose marks were cleared
    for (ParentCoin& coin : store.coins) {
        if (coin.spent_by.empty()) continue;
        auto it = dropped.find(coin.spent_by);
        if (it == dropped.end()) {
            bool lacks = false;
            try {
                UniValue params(UniValue::VARR);
                params.push_back(coin.spent_by);
                params.push_back(true);
                const UniValue reply = CallMainchainRpcChecked("getrawtransaction", params);
                // Only the daemon's own "not found" answer counts: an
                // unreachable daemon proves nothing.
                lacks = !reply["result"].isObject() && reply["error"].isObject();
            } catch (const std::exception&) {
            }
            it = dropped.emplace(coin.spent_by, lacks).first;
        }
        if (!it->second) continue;
        // The send is gone; is the coin still there (mempool counted)?
        bool unspent = false;
        try {
            UniValue params(UniValue::VARR);
            params.push_back(coin.txid.GetHex());
            params.push_back(coin.vout);
            // Includes the mempool, so a coin that another waiting transaction spends is reported
            // as absent and keeps its mark.
            params.push_back(true);
            const UniValue reply = CallMainchainRpcChecked("gettxout", params);
            unspent = reply["result"].isObject() && reply["error"].isNull();
        } catch (const std::exception&) {
        }
        if (!unspent) continue;
        cleared.insert(coin.spent_by);
        coin.spent_by.clear();
    }
    if (cleared.empty()) return false;
    // The change of a send that no longer exists is a phantom.
    std::vector<ParentCoin> kept;
    for (ParentCoin& coin : store.coins) {
        // Only unconfirmed coins go. If send X had marked coins A and B and left change X:1 at
        // height 0, A and B become unspent and X:1 is dropped; a coin of X with a height above 0
        // would stay.
        if (coin.height <= 0 && cleared.count(coin.txid.GetHex())) continue;
        kept.push_back(std::move(coin));
    }
    store.coins = std::move(kept);
    return true;
}

} // namespace wallet
