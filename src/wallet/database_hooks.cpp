// A wallet's database: where a wallet name puts it, and the wallet's thin
// operations on it (backup, flush, close, the tip time, order positions).
#include <wallet/wallet.h>

#include <fs.h>
#include <tinyformat.h>
#include <util/time.h>
#include <wallet/walletutil.h>

#include <mutex>
#include <system_error>

namespace wallet {

std::unique_ptr<WalletDatabase> MakeWalletDatabase(const std::string& name, const DatabaseOptions& options, DatabaseStatus& status,
                                                   bilingual_str& error_string)
{
    const fs::path wallet_dir = GetWalletDir();
    const auto refuse = [&] {
        error_string = Untranslated(tinyformat::format(
            "Invalid -wallet path '%s'. -wallet path should point to a directory where wallet.dat and database/log.?????????? files "
            "can be stored, a location where such a directory could be created, or (for backwards compatibility) the name of an "
            "existing data file in -walletdir (%s)",
            name, QuotePath(wallet_dir)));
        status = DatabaseStatus::FAILED_BAD_PATH;
        return nullptr;
    };
    // A path ends at its first zero byte in every system call: a name
    // holding one would open another wallet than the one it names.
    if (name.find('\0') != std::string::npos) return refuse();

    const fs::path name_path = PathFromUtf8String(name);
    const fs::path path = AbsPathJoin(wallet_dir, name_path);
    const fs::file_type type = fs::symlink_status(path).type();
    const bool accepted = type == fs::file_type::not_found || type == fs::file_type::directory ||
                          (type == fs::file_type::symlink && fs::is_directory(path)) ||
                          (type == fs::file_type::regular && name_path.filename() == name_path);
    if (!accepted) return refuse();
    return MakeDatabase(path, options, status, error_string);
}

bool CWallet::BackupWallet(const std::string& dest) const { return GetDatabase().Backup(dest); }

void CWallet::Flush() { GetDatabase().Flush(); }

void CWallet::Close() { GetDatabase().Close(); }

void CWallet::updatedBlockTip() { m_best_block_time = GetTimeSeconds(); }

int64_t CWallet::IncOrderPosNext(WalletBatch* batch)
{
    const int64_t position = m_order_pos_next;
    const auto write = [&](WalletBatch& b) { return b.WriteOrderPosNext(position + 1); };
    bool written;
    if (batch) {
        written = write(*batch);
    } else {
        WalletBatch own(GetDatabase());
        written = write(own);
    }
    // A position whose successor was not stored would be handed out again
    // after a restart: nothing is handed out then.
    if (!written) return -1;
    m_order_pos_next = position + 1;
    return position;
}

} // namespace wallet
