// A wallet's reward-conversion files, JSON beside its database file:
// "rewardconvert.json" (the standing instruction) and "rewardconversions.json"
// (the journal, oldest first, the newest 200 kept). A database file not
// named wallet.dat gives "<file>.rewardconvert.json" and so on, so that the
// wallets of one directory never share files.
//
// Readers never fail for a missing or damaged file (defaults, an empty
// journal) except for a number that is not a 64-bit integer ("JSON integer
// out of range"). Writers replace a file atomically (a 0600 temporary file,
// made durable, renamed over it) and say whether they did.
//
// Locking: LockRewardFiles orders every read-change-write of one wallet's
// three files (settings, journal, swaps); take it before cs_wallet and never
// while holding it.
#ifndef KORVANE_WALLET_REWARDCONV_FILES_H
#define KORVANE_WALLET_REWARDCONV_FILES_H

#include <consensus/amount.h>
#include <fs.h>
#include <primitives/asset.h>
#include <primitives/transaction.h>
#include <univalue.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace wallet {

class CWallet;

struct RewardConvertSettings {
    bool enabled{false};
    std::optional<CAsset> target; //!< absent: the parent coin
    std::set<CAsset> exclude;
    int64_t min_receive{10000};
    int32_t max_slippage_bp{200};
};

struct RewardConversionRecord {
    std::string id;
    std::string state; //!< "pending", "done" or "failed"
    int64_t time{0};
    CAsset asset;
    int64_t value{0};
    std::optional<CAsset> target;
    int64_t expected{0};
    int64_t received{0};
    std::vector<COutPoint> inputs;
    std::string txid;
    std::string error;
};

/** The journal keeps this many newest records. */
constexpr size_t MAX_REWARD_JOURNAL_RECORDS{200};

/** The wallet's file of this base name (see the file comment); the bare name
 *  for a database without a path of its own. */
fs::path RewardWalletFilePath(const CWallet& wallet, const std::string& base_name);
/** The same rule for a database file's path. */
fs::path RewardWalletFilePathFor(const fs::path& database_file, const std::string& base_name);
fs::path RewardConvertSettingsPath(const CWallet& wallet);
fs::path RewardConversionJournalPath(const CWallet& wallet);

/** The file's JSON; null for a missing or unparsable file. */
UniValue ReadJsonFile(const fs::path& path);
/** As ReadJsonFile, but tells a missing file (empty, ok) from one that is
 *  there and does not parse or cannot be read (none). */
std::optional<UniValue> ReadJsonFileChecked(const fs::path& path);
/** Pretty-printed (indent 1) with a final newline, replaced atomically. */
bool WriteJsonFile(const fs::path& path, const UniValue& value);

RewardConvertSettings ParseRewardConvertSettings(const UniValue& root);
UniValue RewardConvertSettingsToJson(const RewardConvertSettings& settings);
std::vector<RewardConversionRecord> ParseRewardConversionJournal(const UniValue& root);
UniValue RewardConversionJournalToJson(const std::vector<RewardConversionRecord>& journal);
/** "<64 hex txid>:<index>" with the last colon at 64; none otherwise. */
std::optional<COutPoint> ParseOutpointText(const std::string& text);

RewardConvertSettings LoadRewardConvertSettings(const CWallet& wallet);
bool WriteRewardConvertSettings(const CWallet& wallet, const RewardConvertSettings& settings);
std::vector<RewardConversionRecord> LoadRewardConversionJournal(const CWallet& wallet);
/** As LoadRewardConversionJournal; none when the file is there but does not
 *  parse as a JSON array, which a writer must then leave alone. */
std::optional<std::vector<RewardConversionRecord>> LoadRewardConversionJournalForUpdate(const CWallet& wallet);
bool WriteRewardConversionJournal(const CWallet& wallet, const std::vector<RewardConversionRecord>& journal);
/** The inputs of "pending" and "done" records. */
std::set<COutPoint> ReservedRewardOutpoints(const CWallet& wallet);

/** The lock of one wallet's reward-conversion files (see the file comment). */
[[nodiscard]] std::unique_lock<std::mutex> LockRewardFiles(const CWallet& wallet);

} // namespace wallet

#endif // KORVANE_WALLET_REWARDCONV_FILES_H
