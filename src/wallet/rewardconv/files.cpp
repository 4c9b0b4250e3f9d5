/*
 * Turns one wallet's conversion settings and its journal into JSON files beside its database, and
 * back. Loading runs from path to file text to UniValue to struct, and the parsers take each field
 * on its own, so a missing key or one of the wrong JSON type leaves that field at its default.
 * Writing builds a fresh JSON tree and replaces the whole file, so keys the parsers don't know are
 * lost. The load and write functions don't take the lock themselves: a caller that changes a file
 * holds LockRewardFiles from the load through to the write.
 */
#include <wallet/rewardconv/files.h>

#include <assets/asset_directory.h>
#include <util/readwritefile.h>
#include <util/strencodings.h>
#include <wallet/db.h>
#include <wallet/rpc/parent_store.h>
#include <wallet/wallet.h>

#include <map>
#include <memory>

namespace wallet {

namespace {

/** A file of this size is not one of ours; it reads as unparsable. */
constexpr size_t MAX_REWARD_FILE_SIZE{64u << 20};

std::optional<CAsset> ReadTarget(const UniValue& value, const std::optional<CAsset>& fallback)
{
    if (!value.isStr()) return fallback;
    const std::string& text = value.get_str();
    // The counterpart of TargetText: an absent target is written as this word and comes back as
    // absent, so a rewrite keeps the choice. Both places must use the same spelling.
    if (text.empty() || text == "rudezu") return std::nullopt;
    const CAsset asset = ParseAssetLabelOrId(text);
    if (asset.IsNull()) return std::nullopt;
    return asset;
}

std::string TargetText(const std::optional<CAsset>& target)
{
    return target ? target->GetHex() : "rudezu";
}

} // namespace

fs::path RewardWalletFilePathFor(const fs::path& database_file, const std::string& base_name)
{
    const std::optional<fs::path> path = ParentWalletFilePathFor(database_file, base_name);
    // Without a path from the helper the result is relative, so it resolves against the process's
    // current directory.
    return path ? *path : PathFromUtf8String(base_name);
}

fs::path RewardWalletFilePath(const CWallet& wallet, const std::string& base_name)
{
    return RewardWalletFilePathFor(PathFromUtf8String(wallet.GetDatabase().Filename()), base_name);
}

fs::path RewardConvertSettingsPath(const CWallet& wallet) { return RewardWalletFilePath(wallet, "rewardconvert.json"); }
fs::path RewardConversionJournalPath(const CWallet& wallet) { return RewardWalletFilePath(wallet, "rewardconversions.json"); }

std::optional<UniValue> ReadJsonFileChecked(const fs::path& path)
{
    std::error_code ec;
    // Only a clean "does not exist" counts as missing and gives a null value. If the check itself
    // fails, ec is set and control goes on to the read, so a file that can't be examined isn't
    // mistaken for an absent one.
    if (!fs::exists(path, ec) && !ec) return UniValue{};
    const auto [ok, text] = ReadRegularFile(path, MAX_REWARD_FILE_SIZE);
    if (!ok || text.size() > MAX_REWARD_FILE_SIZE) return std::nullopt;
    UniValue value;
    if (!value.read(text)) return std::nullopt;
    return value;
}

// Folds "unreadable" into "missing", which suits readers that can go on with defaults. Code that
// will write the file back needs ReadJsonFileChecked, or it would replace a damaged file as though
// it had been empty.
UniValue ReadJsonFile(const fs::path& path)
{
    std::optional<UniValue> value = ReadJsonFileChecked(path);
    return value ? std::move(*value) : UniValue{};
}

bool WriteJsonFile(const fs::path& path, const UniValue& value)
{
    return WriteWholeFile(path, value.write(1) + "\n");
}

RewardConvertSettings ParseRewardConvertSettings(const UniValue& root)
{
    RewardConvertSettings settings;
    // A null root, which is what ReadJsonFile gives for a missing or damaged file, ends here with
    // the defaults: switched off, a minimum of 10000 and a limit of 200 basis points.
    if (!root.isObject()) return settings;
    const UniValue& enabled = root["enabled"];
    if (enabled.isBool()) settings.enabled = enabled.get_bool();
    const UniValue& target = root["target"];
    if (target.isStr()) settings.target = ReadTarget(target, std::nullopt);
    const UniValue& exclude = root["exclude"];
    if (exclude.isArray()) {
        for (size_t i = 0; i < exclude.size(); ++i) {
            if (!exclude[i].isStr()) continue;
            const CAsset asset = ParseAssetLabelOrId(exclude[i].get_str());
            // Entries that name no asset are dropped one by one, and the rest still count. The set
            // merges duplicates, such as one asset listed both by label and by id, and the next
            // write stores ids only.
            if (!asset.IsNull()) settings.exclude.insert(asset);
        }
    }
    const UniValue& min_receive = root["min_receive"];
    // getInt throws for a number that isn't a 64-bit integer, 1.5 included, so the exception
    // leaves the parser instead of the default being kept.
    if (min_receive.isNum()) settings.min_receive = min_receive.getInt<int64_t>();
    const UniValue& slippage = root["max_slippage_bp"];
    if (slippage.isNum()) settings.max_slippage_bp = static_cast<int32_t>(slippage.getInt<int64_t>());
    return settings;
}

UniValue RewardConvertSettingsToJson(const RewardConvertSettings& settings)
{
    UniValue root(UniValue::VOBJ);
    root.pushKV("enabled", settings.enabled);
    root.pushKV("target", TargetText(settings.target));
    UniValue exclude(UniValue::VARR);
    for (const CAsset& asset : settings.exclude) exclude.push_back(asset.GetHex());
    root.pushKV("exclude", std::move(exclude));
    root.pushKV("min_receive", settings.min_receive);
    root.pushKV("max_slippage_bp", settings.max_slippage_bp);
    return root;
}

std::optional<COutPoint> ParseOutpointText(const std::string& text)
{
    const size_t colon = text.rfind(':');
    // Exactly 64 characters must stand before the last colon. This also rejects text with no
    // colon, since npos is not 64, and it guarantees that substr(65) below starts within the
    // string or at its end.
    if (colon != 64) return std::nullopt;
    const std::string txid = text.substr(0, 64);
    if (!IsHex(txid)) return std::nullopt;
    const std::string index = text.substr(65);
    if (index.empty()) return std::nullopt;
    uint64_t n = 0;
    for (const char c : index) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + uint64_t(c - '0');
        // Checking after every digit keeps n within 32 bits, so the next n * 10 + 9 can't wrap 64
        // bits however long the text is. For "4294967296" the first nine digits give 429496729,
        // and the last makes 4294967296, one past the limit, so the text is refused.
        if (n > 0xffffffffULL) return std::nullopt;
    }
    return COutPoint{uint256S(txid), static_cast<uint32_t>(n)};
}

std::vector<RewardConversionRecord> ParseRewardConversionJournal(const UniValue& root)
{
    std::vector<RewardConversionRecord> journal;
    if (!root.isArray() || root.empty()) return journal;
    for (size_t i = 0; i < root.size(); ++i) {
        const UniValue& item = root[i];
        // Something that isn't an object is skipped, while an object always yields a record, even
        // with fields missing. The order of the array is kept, which the trimming in
        // RewardConversionJournalToJson relies on.
        if (!item.isObject()) continue;
        RewardConversionRecord record;
        // The two helpers write only when the type fits, so the record's own initial values serve
        // as the defaults.
        const auto text = [&item](const char* key, std::string& out) {
            const UniValue& value = item[key];
            if (value.isStr()) out = value.get_str();
        };
        const auto number = [&item](const char* key, int64_t& out) {
            const UniValue& value = item[key];
            if (value.isNum()) out = value.getInt<int64_t>();
        };
        text("id", record.id);
        text("state", record.state);
        number("time", record.time);
        const UniValue& asset = item["asset"];
        if (asset.isStr()) record.asset = ParseAssetLabelOrId(asset.get_str());
        number("value", record.value);
        record.target = ReadTarget(item["target"], std::nullopt);
        number("expected", record.expected);
        number("received", record.received);
        text("txid", record.txid);
        text("error", record.error);
        const UniValue& inputs = item["inputs"];
        if (inputs.isArray()) {
            for (size_t j = 0; j < inputs.size(); ++j) {
                if (!inputs[j].isStr()) continue;
                if (const std::optional<COutPoint> outpoint = ParseOutpointText(inputs[j].get_str())) record.inputs.push_back(*outpoint);
            }
        }
        journal.push_back(std::move(record));
    }
    return journal;
}

UniValue RewardConversionJournalToJson(const std::vector<RewardConversionRecord>& journal)
{
    UniValue root(UniValue::VARR);
    // Trims from the front, where the oldest records are. With 205 records first is 5, so 5 to 204
    // are written. The caller's vector keeps its full length. New records must therefore be
    // appended at the end, or they would be the ones cut.
    const size_t first = journal.size() > MAX_REWARD_JOURNAL_RECORDS ? journal.size() - MAX_REWARD_JOURNAL_RECORDS : 0;
    for (size_t i = first; i < journal.size(); ++i) {
        const RewardConversionRecord& record = journal[i];
        UniValue entry(UniValue::VOBJ);
        entry.pushKV("id", record.id);
        entry.pushKV("state", record.state);
        entry.pushKV("time", record.time);
        entry.pushKV("asset", record.asset.GetHex());
        entry.pushKV("value", record.value);
        entry.pushKV("target", TargetText(record.target));
        entry.pushKV("expected", record.expected);
        entry.pushKV("received", record.received);
        if (!record.txid.empty()) entry.pushKV("txid", record.txid);
        if (!record.error.empty()) entry.pushKV("error", record.error);
        UniValue inputs(UniValue::VARR);
        // This is the form ParseOutpointText accepts: GetHex gives 64 digits, which puts the colon
        // at position 64.
        for (const COutPoint& outpoint : record.inputs) inputs.push_back(outpoint.hash.GetHex() + ":" + std::to_string(outpoint.n));
        entry.pushKV("inputs", std::move(inputs));
        root.push_back(std::move(entry));
    }
    return root;
}

RewardConvertSettings LoadRewardConvertSettings(const CWallet& wallet)
{
    return ParseRewardConvertSettings(ReadJsonFile(RewardConvertSettingsPath(wallet)));
}

bool WriteRewardConvertSettings(const CWallet& wallet, const RewardConvertSettings& settings)
{
    return WriteJsonFile(RewardConvertSettingsPath(wallet), RewardConvertSettingsToJson(settings));
}

std::vector<RewardConversionRecord> LoadRewardConversionJournal(const CWallet& wallet)
{
    return ParseRewardConversionJournal(ReadJsonFile(RewardConversionJournalPath(wallet)));
}

std::optional<std::vector<RewardConversionRecord>> LoadRewardConversionJournalForUpdate(const CWallet& wallet)
{
    const std::optional<UniValue> root = ReadJsonFileChecked(RewardConversionJournalPath(wallet));
    if (!root) return std::nullopt;
    // Null passes because it stands for a file that doesn't exist yet, and it parses to an empty
    // journal. Any other JSON that isn't an array, such as an object, gives none, so that the
    // caller doesn't overwrite content it failed to understand.
    if (!root->isNull() && !root->isArray()) return std::nullopt;
    return ParseRewardConversionJournal(*root);
}

bool WriteRewardConversionJournal(const CWallet& wallet, const std::vector<RewardConversionRecord>& journal)
{
    return WriteJsonFile(RewardConversionJournalPath(wallet), RewardConversionJournalToJson(journal));
}

std::set<COutPoint> ReservedRewardOutpoints(const CWallet& wallet)
{
    std::set<COutPoint> reserved;
    for (const RewardConversionRecord& record : LoadRewardConversionJournal(wallet)) {
        // A "failed" record gives its inputs back for another attempt. The test names the states
        // that hold inputs, so a record with an empty or unknown state reserves nothing.
        if (record.state != "pending" && record.state != "done") continue;
        reserved.insert(record.inputs.begin(), record.inputs.end());
    }
    return reserved;
}

std::unique_lock<std::mutex> LockRewardFiles(const CWallet& wallet)
{
    static std::mutex map_mutex;
    static std::map<std::string, std::shared_ptr<std::mutex>> locks;
    // The wallet name keeps wallets apart when their paths come out the same, as with bare file
    // names.
    const std::string key = PathToUtf8String(RewardConvertSettingsPath(wallet)) + "\n" + wallet.GetName();
    std::shared_ptr<std::mutex> lock;
    {
        // map_mutex guards only the lookup and is released before the wallet's own mutex is waited
        // for, so a long hold on one wallet doesn't stall the others. The wallet's mutex isn't
        // recursive: a thread that already holds it must not call this again.
        std::lock_guard guard(map_mutex);
        std::shared_ptr<std::mutex>& slot = locks[key];
        if (!slot) slot = std::make_shared<std::mutex>();
        lock = slot;
    }
    // The mutexes live as long as the process: the map never drops one, so
    // the reference below stays valid after this function returns.
    return std::unique_lock<std::mutex>(*lock);
}

} // namespace wallet
