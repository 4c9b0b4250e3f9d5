#include <wallet/newwallet.h>

#include <compat/private_file.h>
#include <logging.h>
#include <tinyformat.h>
#include <util/crash_points.h>
#include <util/fs_helpers.h>
#include <wallet/db.h>
#include <wallet/walletutil.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace wallet {
namespace {
bool HasUnfinishedPrefix(const fs::path& path)
{
    return PathToUtf8String(path.filename()).rfind(UNFINISHED_WALLET_PREFIX, 0) == 0;
}

/** Whether a Berkeley DB data file other than data_file lives directly in
 *  data_file's directory (one that shares its environment). A directory
 *  that cannot be read counts as holding none. */
bool OtherEnvironmentDataFile(const fs::path& data_file)
{
    std::error_code ec;
    for (fs::directory_iterator it(data_file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename() == data_file.filename()) continue;
        std::error_code entry_ec;
        if (fs::symlink_status(it->path(), entry_ec).type() != fs::file_type::regular) continue;
        try {
            if (IsBDBFile(it->path())) return true;
        } catch (const fs::filesystem_error&) {
            // An entry that cannot be examined is no data file of ours.
        }
    }
    return false;
}
} // namespace

fs::path UnfinishedWalletPath(const fs::path& final_path)
{
    fs::path target = final_path.lexically_normal();
    if (!target.has_filename()) target = target.parent_path(); // "name/"
    return target.parent_path() / (UNFINISHED_WALLET_PREFIX + PathToUtf8String(target.filename()));
}

fs::path CreateUnfinishedWalletDirectory(const fs::path& final_path)
{
    const fs::path first = UnfinishedWalletPath(final_path);
    compat::CreatePrivateDirectories(first.parent_path());
    // Bounded: a wallet directory holding this many names of one prefix is
    // refused rather than searched on.
    constexpr int MAX_ATTEMPTS = 1000;
    for (int attempt = 0; attempt < MAX_ATTEMPTS; ++attempt) {
        fs::path candidate = first;
        if (attempt > 0) candidate += "." + std::to_string(attempt);
        // The one step that makes the directory ours: it fails on anything
        // already there (a link included), which is never taken over.
        std::error_code ec;
        if (!fs::create_directory(candidate, ec)) {
            if (!ec || ec == std::errc::file_exists) continue;
            throw std::runtime_error(tinyformat::format("%s: %s", PathToUtf8String(candidate), ec.message()));
        }
        fs::permissions(candidate, fs::perms(compat::PRIVATE_DIR_MODE), fs::perm_options::replace, ec);
        if (ec || compat::CreatePrivateFile(candidate / UNFINISHED_WALLET_MARK) != 0) {
            std::error_code remove_ec;
            (void)RemoveUnfinishedWalletDirectory(candidate, remove_ec);
            throw std::runtime_error("the directory's mark could not be written");
        }
        DirectoryCommit(candidate);
        DirectoryCommit(candidate.parent_path());
        return candidate;
    }
    throw std::runtime_error(tinyformat::format("no free name for the unfinished wallet beside %s", PathToUtf8String(first)));
}

bool IsUnfinishedWallet(const fs::path& path)
{
    std::error_code ec;
    if (fs::symlink_status(path, ec).type() != fs::file_type::directory) return false;
    if (!HasUnfinishedPrefix(path)) return false;
    return fs::symlink_status(path / UNFINISHED_WALLET_MARK, ec).type() == fs::file_type::regular;
}

bool IsUnmarkedUnfinishedWallet(const fs::path& path)
{
    std::error_code ec;
    if (fs::symlink_status(path, ec).type() != fs::file_type::directory || !HasUnfinishedPrefix(path)) return false;
    return fs::directory_iterator(path, ec) == fs::directory_iterator() && !ec;
}

bool RemoveUnfinishedWalletDirectory(const fs::path& path, std::error_code& ec)
{
    ec.clear();
    const fs::file_type type = fs::symlink_status(path, ec).type();
    if (type == fs::file_type::not_found) {
        ec.clear();
        return true;
    }
    if (ec) return false;
    if (type != fs::file_type::directory) return fs::remove(path, ec) || !ec;
    // Not in the directory's order (a removal of the whole tree may take
    // the mark first and leave the store's files in a directory nothing
    // marks): the mark goes only once all else is gone, and that is on disk
    // before it.
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename() != UNFINISHED_WALLET_MARK) entries.push_back(it->path());
    }
    if (ec) return false;
    for (const fs::path& entry : entries) {
        fs::remove_all(entry, ec);
        if (ec) return false;
        util::ReachCrashPoint(WALLET_POINT_UNFINISHED_ENTRY_REMOVED);
    }
    DirectoryCommit(path);
    fs::remove(path / UNFINISHED_WALLET_MARK, ec);
    if (ec) return false;
    util::ReachCrashPoint(WALLET_POINT_UNFINISHED_ENTRY_REMOVED);
    fs::remove(path, ec);
    if (ec) return false;
    DirectoryCommit(path.parent_path());
    return true;
}

int RemoveUnfinishedWallets(const fs::path& wallet_dir)
{
    const std::vector<fs::path> unfinished = FindInWalletDir(wallet_dir, [](const fs::path& path) {
        return IsUnfinishedWallet(path) || IsUnmarkedUnfinishedWallet(path);
    });
    std::error_code ec;
    int removed = 0;
    for (const fs::path& path : unfinished) {
        if (!RemoveUnfinishedWalletDirectory(path, ec)) {
            LogPrintf("Could not remove the unfinished wallet directory %s: %s\n", PathToUtf8String(path), ec.message());
            ec.clear();
            continue;
        }
        LogPrintf("Removed the unfinished wallet directory %s, left by a wallet creation or restore that did not complete\n", PathToUtf8String(path));
        ++removed;
    }
    return removed;
}

bool MoveUnfinishedWalletIntoPlace(const fs::path& made, const fs::path& final_path, std::string& why)
{
    // The rename never replaces: an empty directory that appeared at the
    // place meanwhile is someone else's.
    if (!RenameNoReplace(made, final_path)) {
        why = std::strerror(errno);
        return false;
    }
    DirectoryCommit(final_path.parent_path());
    std::error_code ec;
    fs::remove(final_path / UNFINISHED_WALLET_MARK, ec);
    // A final name that begins with the prefix keeps a wallet a start would
    // remove while the mark is there.
    if (fs::symlink_status(final_path / UNFINISHED_WALLET_MARK, ec).type() != fs::file_type::not_found) {
        why = ec ? ec.message() : "the directory's mark could not be removed";
        return false;
    }
    DirectoryCommit(final_path);
    return true;
}

bool BuildNewWallet(const fs::path& final_path, const std::function<bool(const fs::path& build_path)>& build, std::string& error)
{
    std::error_code ec;
    const fs::file_type type = fs::symlink_status(final_path, ec).type();
    if (type != fs::file_type::not_found && type != fs::file_type::directory) return build(final_path);
    const bool existing = type == fs::file_type::directory;
    const fs::path final_file = existing ? final_path / "wallet.dat" : final_path;
    // What takes the place is named when it is a side file, not the data
    // file (or the directory) itself.
    const auto taken = [&](const fs::path& found) {
        error = DatabaseExistsText(final_path, found == final_file ? fs::path{} : found);
        return false;
    };
    if (existing) {
        if (const std::optional<fs::path> found = StoreFilesAt(final_file)) return taken(*found);
    }
    fs::path made;
    try {
        made = CreateUnfinishedWalletDirectory(final_file);
    } catch (const std::exception& e) {
        error = tinyformat::format("Failed to create database path '%s'. %s", PathToUtf8String(final_path), e.what());
        return false;
    }
    const auto discard = [&] { (void)RemoveUnfinishedWalletDirectory(made, ec); };
    if (!build(made)) {
        discard();
        error.clear();
        return false;
    }
    util::ReachCrashPoint(WALLET_POINT_BUILT);
    std::string why;
    if (!existing) {
        if (MoveUnfinishedWalletIntoPlace(made, final_path, why)) return true;
        if (fs::symlink_status(made, ec).type() == fs::file_type::not_found) {
            (void)RemoveUnfinishedWalletDirectory(final_path, ec); // moved, but still marked
        } else {
            discard();
            if (fs::symlink_status(final_path, ec).type() != fs::file_type::not_found) return taken(final_file);
        }
        error = tinyformat::format("Failed to move the new wallet into place at '%s': %s", PathToUtf8String(final_path), why);
        return false;
    }
    // Closed, the data file stands alone (a Berkeley DB store's close
    // detaches it from its environment's logs); what else the store left
    // in the unfinished directory was never the wallet.
    if (const std::optional<fs::path> found = StoreFilesAt(final_file)) {
        discard();
        return taken(*found);
    }
    if (!RenameNoReplace(made / "wallet.dat", final_file)) {
        why = std::strerror(errno);
        discard();
        if (fs::symlink_status(final_file, ec).type() != fs::file_type::not_found) return taken(final_file);
        error = tinyformat::format("Failed to move the new wallet into place at '%s': %s", PathToUtf8String(final_path), why);
        return false;
    }
    DirectoryCommit(final_path);
    discard();
    return true;
}

std::optional<fs::path> StoreFilesAt(const fs::path& data_file)
{
    std::error_code ec;
    const auto exists = [&](const fs::path& path) { return fs::symlink_status(path, ec).type() != fs::file_type::not_found; };
    if (exists(data_file)) return data_file;
    const fs::path journal = fs::path(data_file).concat("-journal");
    if (exists(journal) && fs::file_size(journal, ec) != 0) return journal;
    for (const char* suffix : {"-wal", "-shm"}) {
        const fs::path side = fs::path(data_file).concat(suffix);
        if (exists(side)) return side;
    }
    const fs::path log_dir = data_file.parent_path() / "database";
    for (fs::directory_iterator it(log_dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (PathToUtf8String(it->path().filename()).rfind("log.", 0) != 0) continue;
        // The environment's logs are recovered onto the files they belong
        // to: with another data file of the environment there, they are its.
        if (OtherEnvironmentDataFile(data_file)) return std::nullopt;
        return it->path();
    }
    return std::nullopt;
}

std::string DatabaseExistsText(const fs::path& final_path, const fs::path& side_file)
{
    std::string text = tinyformat::format("Failed to create database path '%s'. Database already exists.", PathToUtf8String(final_path));
    if (!side_file.empty()) text += tinyformat::format(" A store's file of an earlier wallet is there: '%s'.", PathToUtf8String(side_file));
    return text;
}

} // namespace wallet
