/*
 * Recognises wallet data files by their leading bytes and walks the wallet directory to list the
 * wallets in it. The walk maps each directory to the data file it would hold, then asks the two
 * format tests about that file; these check existence and size before reading fixed offsets.
 * Filesystem errors thrown while an entry is examined are caught by the walk, so one bad entry
 * does not end the listing.
 */
#include <wallet/db.h>

#include <chainparams.h>
#include <logging.h>
#include <wallet/newwallet.h>

#include <array>
#include <cstring>
#include <exception>
#include <fstream>
#include <system_error>

namespace wallet {

namespace {

/** The size of the file at path, or the largest value (logged) when the
 *  query fails: the read that follows then decides. */
uintmax_t FileSizeOrMax(const char* who, const fs::path& path)
{
    std::error_code ec;
    uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        LogPrintf("%s: %s %s\n", who, ec.message(), PathToUtf8String(path));
        // The maximum passes the callers' minimum size tests, leaving the outcome to opening and
        // reading the file.
        size = UINTMAX_MAX;
    }
    return size;
}

} // namespace

fs::path BDBDataFile(const fs::path& wallet_path)
{
    // A path that does not exist yet is treated as a directory: a missing "a" gives
    // "a/wallet.dat".
    if (fs::is_regular_file(wallet_path)) return wallet_path;
    return wallet_path / "wallet.dat";
}

fs::path SQLiteDataFile(const fs::path& path) { return path / "wallet.dat"; }

bool IsBDBFile(const fs::path& path)
{
    if (!fs::exists(path)) return false;
    if (FileSizeOrMax("IsBDBFile", path) < 4096) return false;
    std::ifstream file{path, std::ios::binary};
    if (!file.is_open()) return false;
    file.seekg(12, std::ios::beg);
    unsigned char bytes[4] = {0, 0, 0, 0};
    file.read(reinterpret_cast<char*>(bytes), sizeof(bytes));
    // A failed seek or a short read also ends here, since fewer than four bytes arrive.
    if (file.gcount() != 4) return false;
    // Assembled low byte first whatever the host's byte order: bytes 62 31 05 00 give 0x00053162,
    // and 00 05 31 62 give 0x62310500.
    const uint32_t data = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    // The B-tree magic 0x053162 in either byte order.
    return data == 0x00053162 || data == 0x62310500;
}

bool IsSQLiteFile(const fs::path& path)
{
    if (!fs::exists(path)) return false;
    if (FileSizeOrMax("IsSQLiteFile", path) < 512) return false;
    std::ifstream file{path, std::ios::binary};
    if (!file.is_open()) return false;
    char magic[16];
    file.read(magic, 16);
    if (file.gcount() != 16) return false;
    file.seekg(68, std::ios::beg);
    unsigned char app_id[4];
    file.read(reinterpret_cast<char*>(app_id), 4);
    if (file.gcount() != 4) return false;
    // Fifteen characters and the terminating zero fill the array exactly, so the comparison covers
    // the zero byte too.
    static const char expected_magic[16] = "SQLite format 3";
    if (std::memcmp(magic, expected_magic, 16) != 0) return false;
    // Depends on the selected chain, so a wallet file made for another chain is not recognised.
    const auto& message_start = Params().MessageStart();
    return std::memcmp(app_id, message_start.data(), 4) == 0;
}

std::vector<fs::path> ListDatabases(const fs::path& wallet_dir)
{
    std::vector<fs::path> paths;
    std::error_code ec;
    fs::recursive_directory_iterator it(wallet_dir, ec);
    // A wallet directory that cannot be opened gives an empty list.
    if (ec) return paths;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            if (it == end) break;
            // A separate error code, so that the walk's own error is still there to be logged.
            std::error_code status_ec;
            if (fs::is_directory(it->path(), status_ec)) {
                it.disable_recursion_pending();
                LogPrintf("%s: %s %s -- skipping.\n", "ListDatabases", ec.message(), PathToUtf8String(it->path()));
            } else {
                LogPrintf("%s: %s %s\n", "ListDatabases", ec.message(), PathToUtf8String(it->path()));
            }
            ec.clear();
            continue;
        }
        try {
            // Tested before the data files, or a recognisable file inside would get the directory
            // listed.
            if (IsUnfinishedWallet(it->path())) {
                // A wallet still being made (or never finished) is no wallet.
                it.disable_recursion_pending();
                continue;
            }
            // Computed from the path text alone, without resolving links: wallet_dir/a/b becomes
            // a/b.
            const fs::path path = it->path().lexically_relative(wallet_dir);
            // status() follows links, so a link to a wallet directory is listed, though the walk
            // does not descend into it.
            if (it->status().type() == fs::file_type::directory &&
                (IsBDBFile(BDBDataFile(it->path())) || IsSQLiteFile(SQLiteDataFile(it->path())))) {
                // A wallet directory; wallets nested in it are found too.
                paths.emplace_back(path);
            } else if (it.depth() == 0 && it->symlink_status().type() == fs::file_type::regular && IsBDBFile(it->path())) {
                // Only regular Berkeley DB files directly in wallet_dir get here: old.dat is
                // listed by name, while a/old.dat, one level down, is not.
                if (it->path().filename() == "wallet.dat") {
                    // The wallet directory itself is the default wallet.
                    paths.emplace_back();
                } else {
                    // A data file sharing the wallet directory's environment.
                    paths.emplace_back(path);
                }
            }
        } catch (const std::exception& e) {
            LogPrintf("%s: Error scanning %s: %s\n", "ListDatabases", PathToUtf8String(it->path()), e.what());
            // Keeps the walk out of a directory that could not be examined; its siblings are still
            // visited.
            it.disable_recursion_pending();
        }
    }
    return paths;
}

} // namespace wallet
