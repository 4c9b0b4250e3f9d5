// A new wallet (created, restored, or built by the wallet tool) is made
// away from its place, in a marked directory beside it, and moved in only
// once whole, so that a stop halfway leaves no wallet of the name; what an
// interrupted one leaves, the next start removes. What takes a new
// wallet's place (its data file, or a store's side file of an earlier one)
// refuses it, in the words of an existing database.
#ifndef KORVANE_WALLET_NEWWALLET_H
#define KORVANE_WALLET_NEWWALLET_H

#include <fs.h>

#include <functional>
#include <optional>
#include <string>
#include <system_error>

namespace wallet {

/** A wallet is made (created, restored, built by the wallet tool) in a
 *  directory beside its final place, named by this prefix and the final
 *  name, holding a file named UNFINISHED_WALLET_MARK; once the wallet is
 *  whole the directory (or, for a wallet directory that exists already,
 *  the data file made in it) is renamed into place. A
 *  directory with both the prefix and the mark is never a wallet: nothing
 *  lists or loads it, and the next start removes it. The prefix alone does
 *  not make one: a user may give a wallet a name that begins with it. An
 *  empty directory with the prefix holds no wallet either (a creation
 *  stopped between making its directory and writing the mark leaves one):
 *  the next start removes it too. */
inline constexpr const char* UNFINISHED_WALLET_PREFIX = ".unfinished-wallet-";
inline constexpr const char* UNFINISHED_WALLET_MARK = ".unfinished";
/** A wallet BuildNewWallet made is whole and closed in its unfinished
 *  directory, not yet in place (a point of util/crash_points.h). */
inline constexpr const char* WALLET_POINT_BUILT = "wallet built";

/** An entry of an unfinished directory being removed is gone (each entry
 *  but the mark, then the mark; the empty directory is left): a point of
 *  util/crash_points.h. */
inline constexpr const char* WALLET_POINT_UNFINISHED_ENTRY_REMOVED = "unfinished wallet entry removed";

/** Where the wallet whose final directory is final_path is made. */
fs::path UnfinishedWalletPath(const fs::path& final_path);
/** Makes the directory a creation builds final_path in (a wallet
 *  directory, or the data file of an existing one): the first name free of
 *  UnfinishedWalletPath(final_path) and that name with ".1", ".2", ...
 *  appended. Whatever exists under such a name is left alone (it may be a
 *  user's wallet, or another creation's). The directory is made
 *  exclusively with its missing parents, mode 0700, holding the mark, and
 *  committed: it is the caller's own to remove. Throws std::runtime_error
 *  (fs::filesystem_error among them) when none could be made. */
fs::path CreateUnfinishedWalletDirectory(const fs::path& final_path);
/** Whether path is a directory an interrupted creation left (prefix and
 *  mark); never follows a link at path. */
bool IsUnfinishedWallet(const fs::path& path);
/** Whether path is an empty directory with the prefix (never follows a
 *  link at path): what a creation stopped before its mark was written
 *  leaves. */
bool IsUnmarkedUnfinishedWallet(const fs::path& path);
/** Removes path, a directory a creation made (or an interrupted one left),
 *  so that a stop at any moment leaves what the next start removes: every
 *  entry but the mark first, then the mark (still marked until then, empty
 *  after), then the directory. A path that does not exist is gone; anything
 *  else than a directory (a link among them) goes itself, unfollowed. False
 *  with ec set when something stayed. */
bool RemoveUnfinishedWalletDirectory(const fs::path& path, std::error_code& ec);
/** Removes every directory an interrupted creation left in wallet_dir and
 *  below (IsUnfinishedWallet, IsUnmarkedUnfinishedWallet; links are not
 *  followed); logs each. Returns how many went. */
int RemoveUnfinishedWallets(const fs::path& wallet_dir);
/** Moves the unfinished directory made (CreateUnfinishedWalletDirectory)
 *  to final_path, where nothing may exist, and takes its mark away once it
 *  has its final name: a stop before the move leaves no wallet at
 *  final_path, one before the mark is gone leaves a directory the next
 *  start removes. False with the reason in why (final_path then holds
 *  nothing of made's, or, when the mark could not go, made under its final
 *  name, which is the caller's own to remove). */
[[nodiscard]] bool MoveUnfinishedWalletIntoPlace(const fs::path& made, const fs::path& final_path, std::string& why);

/** Builds a new wallet for final_path away from it and puts it there once
 *  whole, so that a stop halfway leaves no wallet of the name: build makes
 *  the store in the directory it is given (an unfinished directory) and
 *  closes it, false when it failed (it reports why itself). A final_path
 *  that does not exist gets the whole directory renamed in; an existing
 *  directory (the wallet directory for the unnamed wallet, or an empty
 *  one) only the finished data file, refused when StoreFilesAt finds
 *  anything at its place. Anything else at final_path is given to build as
 *  it is (its store opener refuses what exists). False with error set
 *  (empty when build failed), and nothing of the build left. */
bool BuildNewWallet(const fs::path& final_path, const std::function<bool(const fs::path& build_path)>& build, std::string& error);

/** What takes the place of a new data_file, if anything: data_file
 *  itself, or a side file a store's opener would take as part of a data
 *  file there. SQLite's non-empty rollback journal (an empty one is what a
 *  clean close leaves), its write-ahead log and the log's index are played
 *  onto whatever file is opened under the name. The log files of the
 *  Berkeley DB environment of data_file's directory are recovered when the
 *  environment opens; where another Berkeley DB data file lives directly in
 *  that directory they are that file's (its environment keeps them after it
 *  closes) and do not take the place. A new wallet file is never put where
 *  one of them is; nothing found is touched. */
std::optional<fs::path> StoreFilesAt(const fs::path& data_file);

/** The refusal of a new wallet at final_path: "Failed to create database
 *  path '<final_path>'. Database already exists.", followed by the side
 *  file's name when what takes the place is a side file (not empty). */
std::string DatabaseExistsText(const fs::path& final_path, const fs::path& side_file = {});

} // namespace wallet

#endif // KORVANE_WALLET_NEWWALLET_H
