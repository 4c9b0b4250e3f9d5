/*
 * Finds the wallet's coins on the parent chain in two ways. The incremental scan starts from a
 * stored coin set, reads the blocks after the recorded height and applies their spends and outputs
 * through an outpoint index, then saves the store. The full scan hands address descriptors to the
 * daemon's scantxoutset and converts the reply, waiting when another such scan is running. Both
 * derive scripts from address book entries with the blinding key removed, since the parent chain
 * sees only the plain form. The incremental scan gives up with a reason when its record does not
 * fit the chain or catching up would cost more than a full scan.
 */
#include <wallet/rpc/parent_scan.h>

#include <anchor_checkpoints.h>
#include <interfaces/chain.h>
#include <interfaces/handler.h>
#include <mainchainrpc.h>
#include <rpc/util.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <tinyformat.h>
#include <util/strencodings.h>
#include <util/time.h>
#include <wallet/rpc/parent_destination.h>
#include <wallet/wallet.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace wallet {

// Read again after each "in progress" reply, so a changed value takes effect in a retry loop that
// is already running.
ParentScanRetryTiming g_parent_scan_retry;

namespace {

//! Assumed cost of reading one parent block, and of a full scan when the
//! store records none; the cost rule applies above this many blocks.
constexpr int64_t BLOCK_READ_MS = 900;
constexpr int64_t DEFAULT_FULL_SCAN_MS = 30000;
constexpr int64_t COST_RULE_MIN_BLOCKS = 20;

// This text is the key of the script map and is compared character by character with the
// scriptPubKey hex in the daemon's replies.
std::string HexOf(const CScript& script) { return ToHexString(std::span<const unsigned char>(script.data(), script.size())); }

UniValue Params() { return UniValue(UniValue::VARR); }
// Builds the positional argument array from the back: Params(hash, 2) first makes [2] from the
// rest, then puts hash in front and copies the 2 behind it.
template <typename T, typename... Rest>
UniValue Params(T&& first, Rest&&... rest)
{
    UniValue params = Params(std::forward<Rest>(rest)...);
    UniValue out(UniValue::VARR);
    out.push_back(UniValue(std::forward<T>(first)));
    for (const UniValue& v : params.getValues()) out.push_back(v);
    return out;
}

/** The coins of a store, findable by outpoint. Removals only mark their
 *  coins; Compact drops the marked ones at the end, keeping the order of
 *  the rest. */
class CoinIndex
{
public:
    // Keeps a reference to the caller's vector. Until Compact has run, the vector must be changed
    // only through this class, because the index and the side arrays go by position.
    explicit CoinIndex(std::vector<ParentCoin>& coins) : m_coins(coins)
    {
        // Twice the present size leaves room for coins added during the scan before the table has
        // to rehash.
        m_first.reserve(coins.size() * 2);
        m_next.assign(coins.size(), NONE);
        m_removed.assign(coins.size(), false);
        for (size_t i = 0; i < coins.size(); ++i) Link(i);
    }
    void Remove(const uint256& txid, int32_t vout)
    {
        const auto it = m_first.find(Key{txid, vout});
        if (it == m_first.end()) return;
        // Marks the whole chain, so every duplicate of a spent outpoint goes. Erasing the entry
        // afterwards lets the same outpoint be added again later as a fresh chain.
        for (size_t i = it->second; i != NONE; i = m_next[i]) m_removed[i] = true;
        m_first.erase(it);
        m_holes = true;
    }
    // The pointer leads into the vector and is valid only until the next Add, which may reallocate
    // it. Removed coins are not found, as Remove erases their entry.
    ParentCoin* Find(const uint256& txid, int32_t vout)
    {
        const auto it = m_first.find(Key{txid, vout});
        return it == m_first.end() ? nullptr : &m_coins[it->second];
    }
    // Grows the three parallel vectors together before linking, because Link reads m_next at the
    // new position.
    void Add(ParentCoin coin)
    {
        m_coins.push_back(std::move(coin));
        m_next.push_back(NONE);
        m_removed.push_back(false);
        Link(m_coins.size() - 1);
    }
    /** Drops the removed coins; the index is spent afterwards. */
    void Compact()
    {
        if (!m_holes) return;
        // In place: the kept coins move forward over the removed ones.
        size_t kept = 0;
        for (size_t i = 0; i < m_coins.size(); ++i) {
            if (m_removed[i]) continue;
            // With coins A B C D and B removed, C moves to position 1 and D to position 2, and the
            // resize to 3 cuts off the leftover. The test avoids moving a coin onto itself.
            if (kept != i) m_coins[kept] = std::move(m_coins[i]);
            ++kept;
        }
        m_coins.resize(kept);
        m_first.clear();
        m_next.clear();
        m_removed.clear();
        m_holes = false;
    }

private:
    // End of a chain; no real position can reach this value.
    static constexpr size_t NONE = size_t(-1);
    struct Key {
        uint256 txid;
        int32_t vout;
        bool operator==(const Key& other) const { return vout == other.vout && txid == other.txid; }
    };
    struct KeyHash {
        size_t operator()(const Key& key) const
        {
            uint64_t word;
            // The first eight bytes of a txid are already well spread, being hash output, so they
            // serve as the hash directly. The output number is mixed in to separate outputs of one
            // transaction, and goes through uint32_t so that a negative value is not
            // sign-extended. memcpy avoids an unaligned read.
            std::memcpy(&word, key.txid.begin(), sizeof(word));
            return size_t(word ^ (uint64_t(uint32_t(key.vout)) * 0x9E3779B97F4A7C15ULL));
        }
    };
    /** Coins of one outpoint (a store may hold one twice) chain through
     *  m_next from the first. */
    void Link(size_t i)
    {
        // If coins 0, 3 and 5 share an outpoint, m_first holds 0, m_next[0] is 3, m_next[3] is 5
        // and m_next[5] is NONE.
        const auto [it, inserted] = m_first.try_emplace(Key{m_coins[i].txid, m_coins[i].vout}, i);
        if (inserted) return;
        size_t last = it->second;
        while (m_next[last] != NONE) last = m_next[last];
        m_next[last] = i;
    }
    std::vector<ParentCoin>& m_coins;
    std::unordered_map<Key, size_t, KeyHash> m_first;
    // Runs parallel to m_coins, as does m_removed: entry i belongs to coin i.
    std::vector<size_t> m_next;
    std::vector<bool> m_removed;
    // Lets Compact return at once when nothing was removed.
    bool m_holes{false};
};

/** obj[key] without making a key string: the first member named key, or
 *  the null value (also when obj is no object). */
const UniValue& Member(const UniValue& obj, std::string_view key)
{
    // The result refers into obj or to the shared null value, so it must not outlive obj. Chained
    // lookups on absent members simply yield null again.
    if (!obj.isObject()) return NullUniValue;
    const std::vector<std::string>& keys = obj.getKeys();
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) return obj.getValues()[i];
    }
    return NullUniValue;
}

/** uint256S(text), decoded directly when text is the usual 64 hex digits. */
uint256 TxidFromHex(const std::string& text)
{
    if (text.size() != 64) return uint256S(text);
    // Built at compile time. Characters that are no hex digit hold -1, which the decoding loop
    // detects by sign.
    static constexpr auto NIBBLES = [] {
        std::array<int8_t, 256> t{};
        t.fill(-1);
        for (int c = '0'; c <= '9'; ++c) t[size_t(c)] = int8_t(c - '0');
        for (int c = 'a'; c <= 'f'; ++c) t[size_t(c)] = int8_t(c - 'a' + 10);
        for (int c = 'A'; c <= 'F'; ++c) t[size_t(c)] = int8_t(c - 'A' + 10);
        return t;
    }();
    uint256 out;
    unsigned char* bytes = out.begin();
    for (size_t i = 0; i < 32; ++i) {
        const int hi = NIBBLES[uint8_t(text[2 * i])];
        const int lo = NIBBLES[uint8_t(text[2 * i + 1])];
        // If either digit is -1, the combined value is negative. The whole text then goes to
        // uint256S, so odd input gives the same result as it would without the shortcut.
        if ((hi | lo) < 0) return uint256S(text);
        // Txids are printed with their bytes reversed, so the first pair of digits lands in byte
        // 31. A pair "4a" gives 4 and 10, hence 0x4a.
        bytes[31 - i] = uint8_t((hi << 4) | lo);
    }
    return out;
}

/** The wallet's scripts by their hex text, hashed: every output of every
 *  block read is looked up. Views into the map, which outlives it. */
class ScriptLookup
{
public:
    explicit ScriptLookup(const ParentScriptMap& scripts)
    {
        m_entries.reserve(scripts.size());
        for (const auto& entry : scripts) m_entries.emplace(std::string_view(entry.first), &entry);
    }
    const ParentScriptMap::value_type* Find(const std::string& hex) const
    {
        const auto it = m_entries.find(std::string_view(hex));
        return it == m_entries.end() ? nullptr : it->second;
    }

private:
    std::unordered_map<std::string_view, const ParentScriptMap::value_type*> m_entries;
};

/** Reads one getblock reply into the store (inputs before outputs of each
 *  transaction). Throws std::exception for fields of the wrong kind. */
void ApplyParentBlock(const UniValue& block, int32_t height, const ScriptLookup& scripts, CoinIndex& index)
{
    const UniValue& block_time = Member(block, "time");
    const int64_t time = block_time.isNum() ? block_time.getInt<int64_t>() : 0;
    const UniValue& txs = Member(block, "tx");
    if (!txs.isArray()) return;
    // Transactions are applied in block order, so a coin created by one and spent by a later one
    // in the same block is added and then removed. Applying a block twice gives the same coins:
    // spends of absent outpoints do nothing and known outputs are only updated.
    for (const UniValue& tx : txs.getValues()) {
        const std::string& txid_text = Member(tx, "txid").getValStr();
        const UniValue& vin = Member(tx, "vin");
        if (vin.isArray()) {
            for (const UniValue& in : vin.getValues()) {
                const UniValue& in_txid = Member(in, "txid");
                const UniValue& in_vout = Member(in, "vout");
                // A coinbase input names no previous transaction and is skipped here.
                if (!in_txid.isStr() || !in_vout.isNum()) continue;
                index.Remove(TxidFromHex(in_txid.get_str()), in_vout.getInt<int32_t>());
            }
        }
        const UniValue& vout = Member(tx, "vout");
        if (!vout.isArray()) continue;
        uint256 txid;
        // The txid is decoded only when the first output matches, which spares the work for the
        // many transactions that do not concern the wallet.
        bool txid_read = false;
        for (const UniValue& out : vout.getValues()) {
            const UniValue& spk = Member(out, "scriptPubKey");
            if (!spk.isObject()) continue;
            const ParentScriptMap::value_type* match = scripts.Find(Member(spk, "hex").getValStr());
            if (!match) continue;
            if (!txid_read) {
                txid = TxidFromHex(txid_text);
                txid_read = true;
            }
            const int32_t n = Member(out, "n").getInt<int32_t>();
            // The coin may be here already, for example as unconfirmed change with height 0. Only
            // its height and time are updated; its other fields, spent_by included, are kept.
            if (ParentCoin* known = index.Find(txid, n)) {
                known->height = height;
                known->time = time;
                continue;
            }
            ParentCoin coin;
            coin.txid = txid;
            coin.vout = n;
            coin.amount = AmountFromJson(Member(out, "value"), /*check_max=*/true, 8);
            coin.height = height;
            coin.time = time;
            coin.script = match->first;
            coin.address = match->second;
            index.Add(std::move(coin));
        }
    }
}

} // namespace

// Maps each script's hex to its plain address. Entries that differ only in their blinding key
// share one script and so fall together into one map entry.
ParentScriptMap BuildParentScriptMap(const CWallet& wallet)
{
    ParentScriptMap map;
    std::lock_guard lock(wallet.m_wallet_mutex);
    for (const auto& [destination, entry] : wallet.m_address_book) {
        CTxDestination dest = destination;
        ClearDestinationBlindingKey(dest);
        const std::string address = EncodeDestination(dest);
        if (address.empty()) continue;
        const CScript script = GetScriptForDestination(dest);
        // The address book can also hold addresses of others; their outputs must not be counted as
        // the wallet's coins.
        if (wallet.IsMine(script) == ISMINE_NO) continue;
        map[HexOf(script)] = address;
    }
    return map;
}

// Both sets are rebuilt in full and replace the former ones, so scripts and coins that are gone
// stop being watched.
void RefreshParentWatchSets(const CWallet& wallet, const ParentCoinStore& store)
{
    std::set<std::vector<unsigned char>> scripts;
    for (const auto& [hex, address] : BuildParentScriptMap(wallet)) scripts.insert(ParseHexBytes(hex));
    std::set<Sidechain::Rudezu::COutPoint> outpoints;
    for (const ParentCoin& coin : store.coins) outpoints.emplace(coin.txid, uint32_t(coin.vout));
    ReplaceParentWatchSets(scripts, outpoints);
}

bool IncrementalParentScan(const CWallet& wallet, ParentCoinStore& store, std::string& reason)
{
    if (!store.loaded) {
        reason = "no record yet";
        return false;
    }
    // The empty map tells the other overload to build the scripts from the wallet.
    return IncrementalParentScan(wallet, store, reason, {});
}

// Returns true when the store has reached the tip seen at the start, or was there already; false
// comes with a reason. scanned_height and scanned_hash move together and only after a block is
// fully applied, so a later call resumes at the first block not completed.
bool IncrementalParentScan(const CWallet& wallet, ParentCoinStore& store, std::string& reason, const ParentScriptMap& given_scripts)
{
    if (!store.loaded) {
        reason = "no record yet";
        return false;
    }
    int32_t tip = 0;
    try {
        const UniValue reply = CallMainchainRpcChecked("getblockcount", Params());
        if (!reply["result"].isNum()) {
            reason = "parent chain unreachable";
            return false;
        }
        tip = reply["result"].getInt<int32_t>();
    } catch (const std::exception& e) {
        reason = std::string("parent chain unreachable: ") + e.what();
        return false;
    }
    if (store.scanned_height >= tip) return true;

    if (!store.scanned_hash.empty()) {
        try {
            const UniValue reply = CallMainchainRpcChecked("getblockhash", Params(store.scanned_height));
            const UniValue& result = reply["result"];
            // A different hash at the recorded height means that blocks already applied were
            // replaced. The store keeps no spent coins to restore, so it cannot be rolled back and
            // the scan is refused.
            if (result.isStr() && result.get_str() != store.scanned_hash) {
                reason = "parent chain reorganised past the recorded point";
                return false;
            }
        } catch (const std::exception&) {
            reason = "parent chain unreachable";
            return false;
        }
    }

    const int64_t behind = int64_t(tip) - store.scanned_height;
    const int64_t last = store.full_scan_ms > 0 ? store.full_scan_ms : DEFAULT_FULL_SCAN_MS;
    // With the default of 30000 ms, 33 blocks cost 29700 ms and are read, while 34 cost 30600 ms
    // and are refused. If the last full scan took 10000 ms, 20 blocks (18000 ms) are still read,
    // because the rule starts above that count; 21 are refused.
    if (behind > COST_RULE_MIN_BLOCKS && behind * BLOCK_READ_MS > last) {
        reason = tinyformat::format("%d blocks behind: a full scan (%d ms last time) is faster than catching up", behind, last);
        return false;
    }

    // When the caller supplies scripts, built stays empty and the reference below uses the
    // caller's map without copying it.
    const ParentScriptMap built = given_scripts.empty() ? BuildParentScriptMap(wallet) : ParentScriptMap();
    const ParentScriptMap& scripts = given_scripts.empty() ? built : given_scripts;

    std::string next;
    try {
        // Only the first hash is asked for by height. Each block reply names its successor, which
        // saves one call per block.
        const UniValue reply = CallMainchainRpcChecked("getblockhash", Params(store.scanned_height + 1));
        if (!reply["result"].isStr()) {
            reason = "parent chain unreachable";
            return false;
        }
        next = reply["result"].get_str();
    } catch (const std::exception& e) {
        reason = std::string("parent chain unreachable: ") + e.what();
        return false;
    }

    const ScriptLookup lookup(scripts);
    // From here on removed coins are merely marked inside store.coins, so every way out of the
    // loop has to call Compact before the store is used.
    CoinIndex index(store.coins);
    try {
        for (int64_t h = int64_t(store.scanned_height) + 1; h <= tip && !next.empty(); ++h) {
            const UniValue reply = CallMainchainRpcChecked("getblock", Params(next, 2));
            const UniValue& block = reply["result"];
            if (!block.isObject()) {
                index.Compact();
                reason = "parent chain unreachable";
                return false;
            }
            ApplyParentBlock(block, int32_t(h), lookup, index);
            const std::string hash = next;
            next = block["nextblockhash"].isStr() ? block["nextblockhash"].get_str() : std::string();
            store.scanned_height = int32_t(h);
            store.scanned_hash = hash;
        }
    } catch (const std::exception& e) {
        index.Compact();
        // Keeps the blocks read so far. A block that failed halfway is not counted in
        // scanned_height and is applied again next time.
        SaveParentCoinStore(wallet, store);
        reason = std::string("parent chain unreachable: ") + e.what();
        return false;
    } catch (...) {
        // A refused amount ends the command; the store stays consistent.
        index.Compact();
        throw;
    }
    index.Compact();
    SaveParentCoinStore(wallet, store);
    return true;
}

// Gathers the same addresses in two forms, as addr() descriptors for scantxoutset and as raw
// script bytes. With skip_change set, entries the wallet regards as change are left out.
ParentAddressList CollectParentAddresses(const CWallet& wallet, bool skip_change)
{
    ParentAddressList list;
    std::lock_guard lock(wallet.m_wallet_mutex);
    for (const auto& [destination, entry] : wallet.m_address_book) {
        if (skip_change && entry.IsChange()) continue;
        CTxDestination dest = destination;
        ClearDestinationBlindingKey(dest);
        const std::string address = EncodeDestination(dest);
        if (address.empty()) continue;
        list.descriptors.push_back("addr(" + address + ")");
        const CScript script = GetScriptForDestination(dest);
        list.scripts.emplace(script.begin(), script.end());
        ++list.count;
    }
    return list;
}

// Found coins are appended to whatever the caller's vector holds, and the final sort covers the
// whole vector, largest amount first.
bool FullParentScan(const CWallet& wallet, std::vector<ParentScanCoin>& coins, int32_t& height, std::string& error)
{
    const ParentAddressList addresses = CollectParentAddresses(wallet, /*skip_change=*/false);
    if (addresses.descriptors.empty()) {
        error = "no receiving addresses yet";
        return false;
    }
    try {
        const ParentScanInterrupt interrupted(wallet);
        // Passed by reference, so interrupted has to live until the call returns, which this scope
        // ensures.
        const UniValue reply = ScanTxOutSetWithRetry(Params("start", addresses.descriptors), std::cref(interrupted));
        const UniValue& reply_error = reply["error"];
        if (!reply_error.isNull()) {
            // Prefers the daemon's message text; an error of another shape is shown as its JSON.
            error = reply_error.isObject() && reply_error.exists("message") ? reply_error["message"].get_str() : reply_error.write();
            return false;
        }
        const UniValue& result = reply["result"];
        if (!result.isObject()) {
            error = "unexpected parent chain response";
            return false;
        }
        height = result["height"].isNum() ? result["height"].getInt<int32_t>() : 0;
        const UniValue& unspents = result["unspents"];
        if (!unspents.isArray()) return true;
        for (const UniValue& entry : unspents.getValues()) {
            if (!entry.isObject()) continue;
            ParentScanCoin coin;
            if (entry["txid"].isStr()) coin.txid = uint256S(entry["txid"].get_str());
            if (entry["vout"].isNum()) coin.vout = entry["vout"].getInt<int32_t>();
            if (entry.exists("amount")) coin.amount = AmountFromJson(entry["amount"], /*check_max=*/true, 8);
            if (entry["height"].isNum()) coin.height = entry["height"].getInt<int32_t>();
            if (entry["scriptPubKey"].isStr()) {
                const std::vector<unsigned char> bytes = ParseHexBytes(entry["scriptPubKey"].get_str());
                coin.script = CScript(bytes.begin(), bytes.end());
            }
            if (entry["desc"].isStr()) {
                const std::string& desc = entry["desc"].get_str();
                const size_t open = desc.find("addr(");
                const size_t close = open == std::string::npos ? std::string::npos : desc.find(')', open);
                // For "addr(abc)#sum", open is 0 and close is 8, so three characters from position
                // 5 give "abc".
                if (close != std::string::npos) coin.address = desc.substr(open + 5, close - open - 5);
            }
            // When the reply carries no script, it is derived again from the address in the
            // descriptor.
            if (coin.script.empty() && !coin.address.empty()) {
                const CTxDestination dest = DecodeDestination(coin.address);
                if (IsValidDestination(dest)) coin.script = GetScriptForDestination(dest);
            }
            coins.push_back(std::move(coin));
        }
        std::sort(coins.begin(), coins.end(), [](const ParentScanCoin& a, const ParentScanCoin& b) { return a.amount > b.amount; });
        return true;
    } catch (const std::exception& e) {
        error = std::string("parent chain unreachable: ") + e.what();
        return false;
    }
}

struct ParentScanInterrupt::Connection {
    std::unique_ptr<interfaces::Handler> handler;
};

ParentScanInterrupt::ParentScanInterrupt(const CWallet& wallet)
    : m_wallet(wallet), m_unloading(std::make_shared<std::atomic<bool>>(false)), m_connection(std::make_unique<Connection>())
{
    // The handler captures its own share of the flag and not this object, so a notification still
    // running while the object is destroyed writes to live memory.
    auto flag = m_unloading;
    m_connection->handler = interfaces::MakeHandler(const_cast<CWallet&>(wallet).NotifyUnload.connect([flag] { *flag = true; }));
}

// Defined here, where Connection is complete and its handler can be destroyed.
ParentScanInterrupt::~ParentScanInterrupt() = default;

bool ParentScanInterrupt::operator()() const
{
    // Tested first, so that after an unload notice the wallet is not asked for its chain.
    if (*m_unloading) return true;
    return m_wallet.HaveChain() && m_wallet.chain().shutdownRequested();
}

// Returns the daemon's last reply in every case. When time runs out or the wait is interrupted,
// that is the "in progress" error, which the caller handles like any other. Exceptions from the
// call pass straight through.
UniValue ScanTxOutSetWithRetry(const UniValue& params, const std::function<bool()>& interrupted)
{
    const auto start = std::chrono::steady_clock::now();
    while (true) {
        UniValue reply = CallMainchainRpcChecked("scantxoutset", params);
        const UniValue& error = reply["error"];
        if (!error.isObject() || !error.exists("message")) return reply;
        // The daemon runs one scantxoutset at a time, so only this error is worth waiting for;
        // others are returned at once.
        if (error["message"].get_str().find("in progress") == std::string::npos) return reply;
        const ParentScanRetryTiming timing = g_parent_scan_retry;
        // Checked only after a reply, so the last attempt can start up to one interval late. With
        // a window of 60 s and an interval of 2 s, a refusal at 59 s still leads to another call
        // at about 61 s.
        if (std::chrono::steady_clock::now() >= start + timing.window) return reply;
        // Wait for the other walk in short slices, so that shutdown and the
        // wallet's unload are not held up for the whole retry window.
        const auto wake = std::chrono::steady_clock::now() + timing.interval;
        while (std::chrono::steady_clock::now() < wake) {
            if (interrupted && interrupted()) return reply;
            // The last slice is cut to the time left: a wait of 130 ms sleeps about 50, 50 and 30
            // ms.
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(50), wake - std::chrono::steady_clock::now()));
        }
        // Asked once more after the last slice, so that no new scan is started for a wallet that
        // is going away.
        if (interrupted && interrupted()) return reply;
    }
}

} // namespace wallet
