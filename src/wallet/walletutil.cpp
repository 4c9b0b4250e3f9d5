#include <wallet/walletutil.h>

#include <common/args.h>
#include <compat/private_file.h>
#include <logging.h>
#include <tinyformat.h>
#include <util/fs_helpers.h>

#include <array>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace wallet {
namespace {
bool IsDirectory(const fs::path& path)
{
    std::error_code ec;
    return fs::is_directory(path, ec);
}
} // namespace

fs::path GetWalletDir(const ArgsManager& args)
{
    if (args.IsArgSet("-walletdir")) {
        fs::path path = args.GetPathArg("-walletdir");
        if (!IsDirectory(path)) path.clear();
        return path;
    }
    const fs::path& data_dir = args.GetDataDir(/*net_specific=*/true);
    const fs::path wallets = data_dir / "wallets";
    if (IsDirectory(wallets)) return wallets;
    return data_dir;
}

fs::path GetWalletDir() { return GetWalletDir(g_args); }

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
            fs::remove_all(candidate, remove_ec);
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
    if (PathToUtf8String(path.filename()).rfind(UNFINISHED_WALLET_PREFIX, 0) != 0) return false;
    return fs::symlink_status(path / UNFINISHED_WALLET_MARK, ec).type() == fs::file_type::regular;
}

int RemoveUnfinishedWallets(const fs::path& wallet_dir)
{
    std::vector<fs::path> unfinished;
    std::error_code ec;
    fs::recursive_directory_iterator it(wallet_dir, ec);
    if (ec) return 0;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            // An unreadable entry is left alone; the walk goes on.
            ec.clear();
            if (it == end) break;
            continue;
        }
        if (IsUnfinishedWallet(it->path())) {
            unfinished.push_back(it->path());
            it.disable_recursion_pending();
        }
    }
    int removed = 0;
    for (const fs::path& path : unfinished) {
        fs::remove_all(path, ec);
        if (ec) {
            LogPrintf("Could not remove the unfinished wallet directory %s: %s\n", PathToUtf8String(path), ec.message());
            ec.clear();
            continue;
        }
        LogPrintf("Removed the unfinished wallet directory %s, left by a wallet creation that did not complete\n", PathToUtf8String(path));
        ++removed;
    }
    return removed;
}

int NearestFeatureLevel(int version)
{
    // Highest first; the latest feature leads and repeats the next entry.
    static constexpr std::array<int, 8> levels{FEATURE_NEWEST,     FEATURE_POOL_SPLIT_UPGRADE, FEATURE_RESERVED, FEATURE_HD_SPLIT,
                                               FEATURE_HD,         FEATURE_COMPRESSED_KEYS,    FEATURE_ENCRYPTION, FEATURE_INITIAL};
    for (const int level : levels) {
        if (level <= version) return level;
    }
    return 0;
}

} // namespace wallet
