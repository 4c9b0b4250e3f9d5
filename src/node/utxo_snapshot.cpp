// Writing a coins snapshot file (see utxo_snapshot.h). The coin count is
// only known once the walk has ended, so its field is written last, in
// place, before the file is committed and renamed.
#include <node/utxo_snapshot.h>

#include <coins.h>
#include <logging.h>
#include <primitives/coin.h>
#include <streams.h>
#include <util/fs_helpers.h>

#include <cstdio>
#include <memory>
#include <system_error>

namespace node {
namespace {

/** Removes the partial file unless released. */
struct PartialFile {
    fs::path path;
    bool keep{false};
    ~PartialFile()
    {
        if (keep) return;
        std::error_code ec;
        fs::remove(path, ec);
    }
};

} // namespace

std::optional<SnapshotMetadata> WriteCoinsSnapshot(const CCoinsView& view, const fs::path& path,
                                                   const std::function<void()>& interruption_point)
{
    const fs::path temp = fs::path(path.native() + ".incomplete");
    PartialFile partial{temp};
    CAutoFile file(OpenFileUtf8(temp, "wb"), SER_STORAGE, DISK_CLIENT_VERSION);
    if (file.IsNull()) {
        LogPrintf("[snapshot] could not open %s for writing\n", PathToUtf8String(temp));
        return std::nullopt;
    }
    std::unique_ptr<CCoinsViewCursor> cursor = view.Cursor();
    SnapshotMetadata metadata{cursor->GetBestBlock(), 0};
    try {
        file << metadata;
        for (; cursor->Valid(); cursor->Next()) {
            if (interruption_point) interruption_point();
            COutPoint key;
            Coin coin;
            if (!cursor->GetKey(key) || !cursor->GetValue(coin)) {
                LogPrintf("[snapshot] unable to read coin %d of the coin set\n", metadata.m_coins_count);
                return std::nullopt;
            }
            file << key << coin;
            metadata.m_coins_count++;
        }
        // The count goes into its place behind the base hash.
        if (std::fseek(file.Get(), long(sizeof(uint256)), SEEK_SET) != 0) {
            LogPrintf("[snapshot] could not rewind %s\n", PathToUtf8String(temp));
            return std::nullopt;
        }
        file << metadata.m_coins_count;
    } catch (const std::ios_base::failure& e) {
        LogPrintf("[snapshot] writing %s failed: %s\n", PathToUtf8String(temp), e.what());
        return std::nullopt;
    }
    if (!FileCommit(file.Get()) || file.fclose() != 0) {
        LogPrintf("[snapshot] could not commit %s\n", PathToUtf8String(temp));
        return std::nullopt;
    }
    if (!RenameOver(temp, path)) {
        LogPrintf("[snapshot] could not move %s into place\n", PathToUtf8String(temp));
        return std::nullopt;
    }
    partial.keep = true;
    DirectoryCommit(path.parent_path());
    return metadata;
}

} // namespace node
