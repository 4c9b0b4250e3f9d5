/*
 * Finds the wallet directory, searches it and maps version numbers to feature levels. The
 * directory functions report file system trouble through their results instead of throwing: an
 * unusable directory gives an empty path or an empty list. Nothing is cached, so a later call sees
 * changed arguments or directories.
 */
#include <wallet/walletutil.h>

#include <common/args.h>

#include <array>
#include <system_error>
#include <vector>

namespace wallet {
namespace {
bool IsDirectory(const fs::path& path)
{
    std::error_code ec;
    // With the error code overload, a missing or unreadable path counts as no directory instead of
    // throwing.
    return fs::is_directory(path, ec);
}
} // namespace

fs::path GetWalletDir(const ArgsManager& args)
{
    if (args.IsArgSet("-walletdir")) {
        fs::path path = args.GetPathArg("-walletdir");
        // A bad -walletdir does not fall back to the data directory; the caller has to check for
        // the empty path.
        if (!IsDirectory(path)) path.clear();
        return path;
    }
    const fs::path& data_dir = args.GetDataDir(/*net_specific=*/true);
    const fs::path wallets = data_dir / "wallets";
    if (IsDirectory(wallets)) return wallets;
    return data_dir;
}

fs::path GetWalletDir() { return GetWalletDir(g_args); }

std::vector<fs::path> FindInWalletDir(const fs::path& wallet_dir, const std::function<bool(const fs::path&)>& match)
{
    std::vector<fs::path> found;
    std::error_code ec;
    fs::recursive_directory_iterator it(wallet_dir, ec);
    if (ec) return found;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            // An unreadable entry is left alone; the walk goes on.
            ec.clear();
            if (it == end) break;
            continue;
        }
        if (match(it->path())) {
            found.push_back(it->path());
            // Keeps the next increment from descending, so a match nested inside another match is
            // not reported.
            it.disable_recursion_pending();
        }
    }
    return found;
}

int NearestFeatureLevel(int version)
{
    // Highest first; the latest feature leads and repeats the next entry.
    static constexpr std::array<int, 8> levels{FEATURE_NEWEST,     FEATURE_POOL_SPLIT_UPGRADE, FEATURE_RESERVED, FEATURE_HD_SPLIT,
                                               FEATURE_HD,         FEATURE_COMPRESSED_KEYS,    FEATURE_ENCRYPTION, FEATURE_INITIAL};
    // Because the levels descend, the first one that fits is the highest. A version between
    // FEATURE_ENCRYPTION and FEATURE_COMPRESSED_KEYS gives FEATURE_ENCRYPTION.
    for (const int level : levels) {
        if (level <= version) return level;
    }
    return 0;
}

} // namespace wallet
