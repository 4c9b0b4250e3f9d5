#include <wallet/walletutil.h>

#include <common/args.h>

#include <array>
#include <system_error>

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
