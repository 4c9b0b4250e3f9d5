#include <wallet/backup_guard.h>

#include <fs.h>
#include <wallet/db.h>
#include <wallet/wallet.h>
#include <wallet/wallet_list.h>
#include <wallet/walletutil.h>

#include <memory>
#include <system_error>
#include <vector>

namespace wallet {
namespace {

/** path with every link and "..", as far as it exists, resolved; the rest
 *  appended as spelled. Empty when even that fails. */
fs::path Resolved(const fs::path& path)
{
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? fs::path() : resolved;
}

bool SameFile(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

/** Whether resolved (a resolved path) lies inside the resolved directory dir. */
bool Inside(const fs::path& resolved, const fs::path& dir)
{
    if (dir.empty()) return false;
    auto it = resolved.begin();
    for (auto d = dir.begin(); d != dir.end(); ++d, ++it) {
        if (it == resolved.end() || *it != *d) return false;
    }
    return it != resolved.end();
}

/** The files a store keeps beside its data file in a directory it may share
 *  with other wallets: the data file's journals, the Berkeley DB
 *  environment's lock, log and region files and its log directory. */
bool IsStoreFileBeside(const fs::path& resolved, const fs::path& data_file)
{
    const fs::path dir = data_file.parent_path();
    if (Inside(resolved, dir / "database")) return true;
    if (resolved.parent_path() != dir) return false;
    const std::string name = PathToUtf8String(resolved.filename());
    const std::string data_name = PathToUtf8String(data_file.filename());
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        if (name == data_name + suffix) return true;
    }
    return name == ".walletlock" || name == "db.log" || name.rfind("__db.", 0) == 0;
}

} // namespace

std::optional<std::string> LoadedWalletOwningBackupPath(WalletContext& context, const CWallet& wallet, const std::string& dest)
{
    fs::path target = PathFromUtf8String(dest);
    std::error_code ec;
    // A directory stands for the file of the data file's name inside it.
    if (fs::is_directory(target, ec)) target /= fs::path(PathFromUtf8String(wallet.GetDatabase().Filename())).filename();
    const fs::path resolved = Resolved(target);
    const fs::path wallet_dir = Resolved(GetWalletDir());

    std::vector<std::shared_ptr<CWallet>> loaded = GetWallets(context);
    for (const std::shared_ptr<CWallet>& other : loaded) {
        const fs::path data_file = Resolved(PathFromUtf8String(other->GetDatabase().Filename()));
        if (data_file.empty()) continue;
        if (SameFile(target, data_file) || resolved == data_file) return other->GetName();
        if (resolved.empty()) continue;
        const fs::path dir = data_file.parent_path();
        // A wallet directory of its own: nothing inside it is a backup's place.
        const bool shared = dir == wallet_dir;
        if (shared ? IsStoreFileBeside(resolved, data_file) : Inside(resolved, dir)) return other->GetName();
    }
    return std::nullopt;
}

} // namespace wallet
