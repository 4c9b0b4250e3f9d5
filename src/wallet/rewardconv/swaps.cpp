/*
 * Turns a wallet's list of swap records into JSON and back, and keeps that list in the wallet's
 * swap file. Reading is lenient: a field that is absent or of the wrong type becomes empty or
 * zero, and the rest of the record still loads. Saving is strict: SaveXchainSwap takes the file
 * lock, reads the list through ReadXchainSwapsForUpdate, changes and trims it in memory, then
 * writes the whole list back. Just the keys handled by both ParseXchainSwaps and XchainSwapsToJson
 * survive that round trip, so a new field has to be added to both.
 */
#include <wallet/rewardconv/swaps.h>

#include <util/strencodings.h>
#include <wallet/rewardconv/files.h>

#include <limits>

namespace wallet {

namespace {

std::string Text(const UniValue& object, const char* key)
{
    const UniValue& value = object[key];
    return value.isStr() ? value.get_str() : std::string();
}

// A missing key, a non-string and text that is not whole bytes of hex all give an empty vector:
// "0a1" has three digits and yields nothing, "0a1b" yields two bytes. The result does not tell
// these cases apart from a field stored empty.
std::vector<unsigned char> Bytes(const UniValue& object, const char* key)
{
    const UniValue& value = object[key];
    if (!value.isStr()) return {};
    const std::string& text = value.get_str();
    if (text.empty() || text.size() % 2 != 0 || !IsHex(text)) return {};
    return ParseHexBytes(text);
}

CAsset AssetOf(const UniValue& object, const char* key)
{
    const UniValue& value = object[key];
    if (!value.isStr()) return CAsset();
    const std::string& text = value.get_str();
    if (text.empty() || text.size() % 2 != 0 || !IsHex(text)) return CAsset();
    // Digits before the last 64 are ignored; fewer fill the low-order end.
    return CAsset(uint256S(text.size() > 64 ? text.substr(text.size() - 64) : text));
}

std::string Hex(const std::vector<unsigned char>& bytes) { return ToHexString(bytes); }

} // namespace

// TrimXchainSwaps relies on this to choose what may be dropped. A new end state has to be listed
// here, or its records count as unfinished and stay past the cap.
bool XchainSwap::Finished() const { return state == "drx_claimed" || state == "refunded" || state == "failed"; }

int64_t JsonInt64OrZero(const UniValue& value)
{
    // The exception for a number that is not a 64-bit integer is not caught in ParseXchainSwaps,
    // so it ends the whole read, and a save stops before it writes.
    if (value.isNum()) return value.getInt<int64_t>();
    if (!value.isStr()) return 0;
    const std::string& text = value.get_str();
    if (text.empty()) return 0;
    int64_t result = 0;
    for (const char c : text) {
        // A sign, a space or a decimal point also makes the whole string 0, so "-5" and "1.5" both
        // read as 0.
        if (c < '0' || c > '9') return 0;
        const int digit = c - '0';
        // Tested before multiplying, since signed overflow is undefined. The maximum is
        // 9223372036854775807: with result at 922337203685477580, a next digit 7 still passes,
        // while 8 lowers the limit to 922337203685477579 and returns 0.
        if (result > (std::numeric_limits<int64_t>::max() - digit) / 10) return 0;
        result = result * 10 + digit;
    }
    return result;
}

fs::path XchainSwapsPath(const CWallet& wallet) { return RewardWalletFilePath(wallet, "xchainswaps.json"); }

std::vector<XchainSwap> ParseXchainSwaps(const UniValue& root)
{
    std::vector<XchainSwap> swaps;
    if (!root.isArray()) return swaps;
    for (size_t i = 0; i < root.size(); ++i) {
        const UniValue& o = root[i];
        // Entries that are not objects are skipped, so a later save writes the list back without
        // them.
        if (!o.isObject()) continue;
        XchainSwap s;
        s.state = Text(o, "state");
        s.time = JsonInt64OrZero(o["time"]);
        s.offer_id = Text(o, "offer_id");
        s.maker_pubkey = Text(o, "maker_pubkey");
        s.asset = AssetOf(o, "asset");
        s.krv_amount = JsonInt64OrZero(o["krv_amount"]);
        s.drx_amount = JsonInt64OrZero(o["drx_amount"]);
        s.hash_h = Bytes(o, "hash_h");
        s.maker_krv_claim_pub = Bytes(o, "maker_krv_claim_pub");
        s.maker_drx_refund_pub = Bytes(o, "maker_drx_refund_pub");
        s.taker_krv_refund_pub = Bytes(o, "taker_krv_refund_pub");
        s.taker_drx_claim_pub = Bytes(o, "taker_drx_claim_pub");
        s.taker_krv_refund_priv = Bytes(o, "taker_krv_refund_priv");
        s.taker_drx_claim_priv = Bytes(o, "taker_drx_claim_priv");
        s.krv_locktime = static_cast<uint32_t>(JsonInt64OrZero(o["krv_locktime"]));
        s.drx_locktime = static_cast<uint32_t>(JsonInt64OrZero(o["drx_locktime"]));
        s.drx_leg_txid = Text(o, "drx_leg_txid");
        s.drx_leg_vout = static_cast<uint32_t>(JsonInt64OrZero(o["drx_leg_vout"]));
        s.drx_leg_script = Bytes(o, "drx_leg_script");
        s.drx_leg_amount = JsonInt64OrZero(o["drx_leg_amount"]);
        s.drx_leg_height = static_cast<int32_t>(JsonInt64OrZero(o["drx_leg_height"]));
        s.krv_fund_txid = Text(o, "krv_fund_txid");
        s.krv_fund_vout = static_cast<uint32_t>(JsonInt64OrZero(o["krv_fund_vout"]));
        s.krv_redeem = Bytes(o, "krv_redeem");
        s.preimage = Bytes(o, "preimage");
        s.drx_claim_txid = Text(o, "drx_claim_txid");
        s.krv_refund_txid = Text(o, "krv_refund_txid");
        s.error = Text(o, "error");
        swaps.push_back(std::move(s));
    }
    return swaps;
}

// Keeps the order of the list, which TrimXchainSwaps takes as age. Empty byte fields are written
// as "" and come back empty through Bytes.
UniValue XchainSwapsToJson(const std::vector<XchainSwap>& swaps)
{
    UniValue root(UniValue::VARR);
    for (const XchainSwap& s : swaps) {
        UniValue o(UniValue::VOBJ);
        o.pushKV("state", s.state);
        o.pushKV("time", s.time);
        o.pushKV("offer_id", s.offer_id);
        o.pushKV("maker_pubkey", s.maker_pubkey);
        o.pushKV("asset", s.asset.GetHex());
        o.pushKV("krv_amount", s.krv_amount);
        o.pushKV("drx_amount", s.drx_amount);
        o.pushKV("hash_h", Hex(s.hash_h));
        o.pushKV("maker_krv_claim_pub", Hex(s.maker_krv_claim_pub));
        o.pushKV("maker_drx_refund_pub", Hex(s.maker_drx_refund_pub));
        o.pushKV("taker_krv_refund_pub", Hex(s.taker_krv_refund_pub));
        o.pushKV("taker_drx_claim_pub", Hex(s.taker_drx_claim_pub));
        o.pushKV("taker_krv_refund_priv", Hex(s.taker_krv_refund_priv));
        o.pushKV("taker_drx_claim_priv", Hex(s.taker_drx_claim_priv));
        o.pushKV("krv_locktime", int64_t{s.krv_locktime});
        o.pushKV("drx_locktime", int64_t{s.drx_locktime});
        o.pushKV("drx_leg_txid", s.drx_leg_txid);
        o.pushKV("drx_leg_vout", int64_t{s.drx_leg_vout});
        o.pushKV("drx_leg_script", Hex(s.drx_leg_script));
        o.pushKV("drx_leg_amount", s.drx_leg_amount);
        o.pushKV("drx_leg_height", int64_t{s.drx_leg_height});
        o.pushKV("krv_fund_txid", s.krv_fund_txid);
        o.pushKV("krv_fund_vout", int64_t{s.krv_fund_vout});
        o.pushKV("krv_redeem", Hex(s.krv_redeem));
        o.pushKV("preimage", Hex(s.preimage));
        o.pushKV("drx_claim_txid", s.drx_claim_txid);
        o.pushKV("krv_refund_txid", s.krv_refund_txid);
        o.pushKV("error", s.error);
        root.push_back(std::move(o));
    }
    return root;
}

std::vector<XchainSwap> ReadXchainSwaps(const CWallet& wallet) { return ParseXchainSwaps(ReadJsonFile(XchainSwapsPath(wallet))); }

std::optional<std::vector<XchainSwap>> ReadXchainSwapsForUpdate(const CWallet& wallet)
{
    const std::optional<UniValue> root = ReadJsonFileChecked(XchainSwapsPath(wallet));
    if (!root) return std::nullopt;
    // A null root passes and parses to an empty list, which lets the first save create the file.
    // Any other non-array is refused here, because ParseXchainSwaps would turn it into an empty
    // list and the save would then replace the file.
    if (!root->isNull() && !root->isArray()) return std::nullopt;
    return ParseXchainSwaps(*root);
}

bool WriteXchainSwaps(const CWallet& wallet, const std::vector<XchainSwap>& swaps)
{
    return WriteJsonFile(XchainSwapsPath(wallet), XchainSwapsToJson(swaps));
}

void TrimXchainSwaps(std::vector<XchainSwap>& swaps)
{
    for (size_t i = 0; swaps.size() > MAX_XCHAIN_SWAP_RECORDS && i < swaps.size();) {
        // After an erase the next record slides into position i, so i moves on only past
        // unfinished ones. With 102 records, the first unfinished and the next two finished, i
        // goes to 1, erases twice there and stops at 100. If none is finished, i reaches the end
        // and the list stays over the cap.
        if (swaps[i].Finished()) {
            swaps.erase(swaps.begin() + i);
        } else {
            ++i;
        }
    }
}

bool SaveXchainSwap(const CWallet& wallet, const XchainSwap& swap)
{
    // Held until the write is done, so no other holder of the lock can change the file between the
    // read and the write. The mutex is not recursive: a thread that already holds this lock must
    // not call here.
    const std::unique_lock<std::mutex> files = LockRewardFiles(wallet);
    std::optional<std::vector<XchainSwap>> swaps = ReadXchainSwapsForUpdate(wallet);
    if (!swaps) return false;
    bool replaced = false;
    for (XchainSwap& stored : *swaps) {
        // Both fields have to match, so a second swap on the same offer at another time gets its
        // own record. A replaced record keeps its place, and with it its age for trimming.
        if (stored.offer_id == swap.offer_id && stored.time == swap.time) {
            stored = swap;
            replaced = true;
            break;
        }
    }
    if (!replaced) swaps->push_back(swap);
    TrimXchainSwaps(*swaps);
    return WriteXchainSwaps(wallet, *swaps);
}

} // namespace wallet
