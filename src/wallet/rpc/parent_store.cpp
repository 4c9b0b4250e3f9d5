/*
 * Keeps a wallet's parent-chain coin list in a JSON file and orders access to it. A path is
 * derived from the database file, the text is read and parsed into a ParentCoinStore, and a
 * changed store is rendered and written back whole. The loaded flag carries the outcome through: a
 * missing, oversized or unparsable file leaves it false, and recording a spend then does nothing.
 * The load, edit and save steps take no lock themselves, so a caller that changes the store holds
 * LockParentFiles around the whole sequence.
 */
#include <wallet/rpc/parent_store.h>

#include <anchor_checkpoints.h>
#include <core_io.h>
#include <logging.h>
#include <util/readwritefile.h>
#include <util/strencodings.h>
#include <util/time.h>
#include <wallet/db.h>
#include <wallet/wallet.h>

#include <map>
#include <memory>

namespace wallet {

namespace {

//! A coin store or journal larger than this is not read (it would take the
//! parent chain's whole history at the wallet's addresses to get there).
constexpr size_t MAX_PARENT_FILE_BYTES = 64 << 20;

// Numbers and booleans come back as their literal text, so an unquoted 12 reads as "12"; null,
// arrays, objects and absent keys become the empty string instead of throwing.
std::string ValueText(const UniValue& value)
{
    return value.isStr() || value.isNum() || value.isBool() ? value.getValStr() : std::string();
}

} // namespace

std::optional<fs::path> ParentWalletFilePath(const CWallet& wallet, const std::string& base_name)
{
    return ParentWalletFilePathFor(PathFromUtf8String(wallet.GetDatabase().Filename()), base_name);
}

std::optional<fs::path> ParentWalletFilePathFor(const fs::path& database, const std::string& base_name)
{
    // A relative or nameless path has no dependable directory to put the file in, so it counts as
    // having none.
    if (!database.is_absolute() || !database.has_filename()) return std::nullopt;
    // The wallets of one directory that each have their own database file
    // (the default wallet.dat and the data-file wallets beside it) must not
    // share one store: only wallet.dat keeps the plain name.
    const std::string file = PathToUtf8String(database.filename());
    // For base name "parent_coins.json", /w/wallet.dat gives /w/parent_coins.json, while /w/a.dat
    // gives /w/a.dat.parent_coins.json.
    return database.parent_path() / PathFromUtf8String(file == "wallet.dat" ? base_name : file + "." + base_name);
}

std::optional<fs::path> ParentCoinStorePath(const CWallet& wallet) { return ParentWalletFilePath(wallet, "parent_coins.json"); }

ParentCoinStore ParseParentCoinStore(const std::string& text)
{
    ParentCoinStore store;
    UniValue root;
    // This early return leaves loaded false, which is how callers tell unusable text from a valid
    // store without coins.
    if (!root.read(text) || !root.isObject()) return store;
    const UniValue& height = root["scanned_height"];
    if (height.isNum()) store.scanned_height = height.getInt<int32_t>();
    store.scanned_hash = ValueText(root["scanned_hash"]);
    const UniValue& ms = root["full_scan_ms"];
    if (ms.isNum()) store.full_scan_ms = ms.getInt<int64_t>();
    const UniValue& coins = root["coins"];
    if (coins.isArray()) {
        for (const UniValue& entry : coins.getValues()) {
            // The txid is the one field a coin cannot do without. Any other missing or mistyped
            // field keeps its default and the coin stays in the list.
            if (!entry.isObject() || !entry["txid"].isStr()) continue;
            ParentCoin coin;
            coin.txid = uint256S(entry["txid"].get_str());
            if (const UniValue& v = entry["vout"]; v.isNum()) coin.vout = v.getInt<int32_t>();
            if (const UniValue& drx = entry["drx"]; drx.isStr()) {
                int64_t amount = 0;
                // The amount is stored as a decimal string with 8 places, so "0.5" becomes
                // 50000000 base units. Text that does not parse gives 0 and does not drop the
                // coin.
                coin.amount = ParseScaledDecimal(drx.get_str(), 8, &amount) ? amount : 0;
            }
            if (const UniValue& h = entry["height"]; h.isNum()) coin.height = h.getInt<int32_t>();
            if (const UniValue& t = entry["time"]; t.isNum()) coin.time = t.getInt<int64_t>();
            coin.script = ValueText(entry["script"]);
            coin.address = ValueText(entry["address"]);
            coin.spent_by = ValueText(entry["spent_by"]);
            store.coins.push_back(std::move(coin));
        }
    }
    store.loaded = true;
    return store;
}

std::string RenderParentCoinStore(const ParentCoinStore& store)
{
    // Written directly in the indented JSON form (indent 1): a store of
    // many thousand coins is saved after every catch-up.
    std::string out;
    // Reserves an estimate of 260 bytes a coin to avoid repeated regrowth: 1000 coins reserve
    // 260128 bytes. A longer store still fits, as the string grows by itself.
    out.reserve(128 + store.coins.size() * 260);
    out += "{\n \"scanned_height\": " + std::to_string(store.scanned_height) + ",\n \"scanned_hash\": ";
    AppendJsonString(out, store.scanned_hash);
    out += ",\n \"full_scan_ms\": " + std::to_string(store.full_scan_ms) + ",\n \"coins\": [";
    out += store.coins.empty() ? "\n" : "\n";
    for (size_t i = 0; i < store.coins.size(); ++i) {
        const ParentCoin& coin = store.coins[i];
        out += "  {\n   \"txid\": \"";
        out += coin.txid.GetHex();
        out += "\",\n   \"vout\": ";
        out += std::to_string(coin.vout);
        out += ",\n   \"drx\": \"";
        out += AmountToJson(coin.amount).getValStr();
        out += "\",\n   \"height\": ";
        out += std::to_string(coin.height);
        out += ",\n   \"time\": ";
        out += std::to_string(coin.time);
        // An empty script or spent_by is left out; the parser reads the absent key back as an
        // empty string, so the round trip loses nothing.
        if (!coin.script.empty()) {
            out += ",\n   \"script\": ";
            AppendJsonString(out, coin.script);
        }
        out += ",\n   \"address\": ";
        AppendJsonString(out, coin.address);
        if (!coin.spent_by.empty()) {
            out += ",\n   \"spent_by\": ";
            AppendJsonString(out, coin.spent_by);
        }
        // JSON allows no comma after the last element, so the final coin closes without one.
        out += i + 1 == store.coins.size() ? "\n  }\n" : "\n  },\n";
    }
    out += " ]\n}\n";
    return out;
}

ParentCoinStore ReadParentCoinStore(const CWallet& wallet)
{
    const std::optional<fs::path> path = ParentCoinStorePath(wallet);
    if (!path) return {};
    const auto [ok, text] = ReadRegularFile(*path, MAX_PARENT_FILE_BYTES);
    // The size is tested again on the text received, so content above the 64 MiB limit is never
    // parsed, even if the read reported success.
    if (!ok || text.size() > MAX_PARENT_FILE_BYTES) return {};
    return ParseParentCoinStore(text);
}

ParentCoinStore LoadParentCoinStore(const CWallet& wallet)
{
    ParentCoinStore store = ReadParentCoinStore(wallet);
    if (store.loaded) {
        for (const ParentCoin& coin : store.coins) {
            // One such coin discards the list and its scan height together; keeping the height
            // would make the rebuilt list look complete up to it. Unconfirmed coins, height 0 or
            // less, may lack a script.
            if (coin.height > 0 && coin.script.empty()) return {};
        }
    }
    return store;
}

bool WriteParentWalletFile(const fs::path& path, const std::string& text, const char* what)
{
    if (WriteWholeFile(path, text)) return true;
    LogPrintf("Rudezu %s: could not write %s\n", what, PathToUtf8String(path));
    return false;
}

void SaveParentCoinStore(const CWallet& wallet, const ParentCoinStore& store)
{
    const std::optional<fs::path> path = ParentCoinStorePath(wallet);
    if (!path) return;
    WriteParentWalletFile(*path, RenderParentCoinStore(store), "coin store");
}

void RecordParentSpend(const CWallet& wallet, const std::vector<Sidechain::Rudezu::COutPoint>& spent, const std::string& txid,
                       bool has_change, const std::string& change_address, CAmount change_amount, const CScript& change_script,
                       int32_t change_vout)
{
    ParentCoinStore store = LoadParentCoinStore(wallet);
    if (!store.loaded) return;
    for (ParentCoin& coin : store.coins) {
        for (const Sidechain::Rudezu::COutPoint& outpoint : spent) {
            // Both txid and output index must match, since one transaction can pay the wallet
            // several times. The coin is marked and not erased, so the record of which send spent
            // it is kept.
            if (coin.txid == outpoint.hash && uint32_t(coin.vout) == outpoint.n) coin.spent_by = txid;
        }
    }
    NoteParentWatchTouch();
    if (change_amount > 0 && has_change) {
        ParentCoin change;
        change.txid = uint256S(txid);
        change.vout = change_vout;
        change.amount = change_amount;
        // Height 0 marks the change as unconfirmed, and the time is the local clock because there
        // is no block time yet.
        change.height = 0;
        change.time = GetTimeSeconds();
        change.script = ToHexString(std::span<const unsigned char>(change_script.data(), change_script.size()));
        change.address = change_address;
        store.coins.push_back(std::move(change));
    }
    SaveParentCoinStore(wallet, store);
}

std::unique_lock<std::mutex> LockParentFiles(const CWallet& wallet)
{
    static std::mutex map_mutex;
    // Keyed by store path and not by wallet object, so two CWallet objects over the same database
    // file share one mutex.
    static std::map<std::string, std::shared_ptr<std::mutex>> locks;
    const std::optional<fs::path> path = ParentCoinStorePath(wallet);
    // Wallets without files still get one lock each, by name.
    const std::string key = path ? PathToUtf8String(*path) : "\n" + wallet.GetName();
    std::shared_ptr<std::mutex> lock;
    {
        // The map mutex guards only the lookup and is released before the wallet's own mutex is
        // awaited, so a long scan of one wallet does not hold up the others. The returned mutex is
        // not recursive: a thread that already holds it must not call this again.
        std::lock_guard guard(map_mutex);
        auto& slot = locks[key];
        if (!slot) slot = std::make_shared<std::mutex>();
        lock = slot;
    }
    // The map never drops an entry, so the mutex outlives the lock.
    return std::unique_lock<std::mutex>(*lock);
}

} // namespace wallet
