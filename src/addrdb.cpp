// The framed files of the address manager and the anchors: the checksummed
// frame, the temporary-file writer and the start-up policy for "peers.dat".
#include <addrdb.h>

#include <addrman.h>
#include <addrman_impl.h>
#include <chainparams.h>
#include <clientversion.h>
#include <common/args.h>
#include <hash.h>
#include <logging.h>
#include <logging/timer.h>
#include <random.h>
#include <streams.h>
#include <tinyformat.h>
#include <util/fs_helpers.h>
#include <util/time.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace {

/** Tries of fresh temporary names before giving up on a directory where every
 *  name we draw is taken. */
constexpr int TEMP_NAME_TRIES = 1024;

/** Opens a temporary file named prefix.%04x next to target, created
 *  exclusively so that two overlapping writers never share one; null (with
 *  the path tried last in tmp_out) when none can be created. */
FILE* CreateTemporaryFile(const std::string& prefix, const fs::path& target, fs::path& tmp_out)
{
    const fs::path dir = target.parent_path();
    for (int i = 0; i < TEMP_NAME_TRIES; ++i) {
        unsigned char rnd[2];
        // Two random bytes give 65536 possible names. Bytes 2c 01 make the value 0x012c, so the
        // prefix "peers" yields "peers.012c" beside the target, where the later rename stays
        // within one directory.
        GetStrongRandBytes(rnd, sizeof(rnd));
        const unsigned value = unsigned(rnd[0]) | (unsigned(rnd[1]) << 8);
        tmp_out = dir / tinyformat::format("%s.%04x", prefix, value);
        // Cleared so that a code left over from an earlier call cannot pass for EEXIST below.
        errno = 0;
        FILE* file = OpenFileUtf8(tmp_out, "wbx");
        if (file) return file;
        // Only a taken name is worth another draw; for an error such as a missing directory a new
        // name would not help.
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

} // namespace

// The tee writer hashes the magic and the data on their way to the stream, so the data is
// serialized only once. Exceptions end here and become false, which lets SerializeFileDB clean up
// with plain returns.
template <typename Stream, typename Data>
bool SerializeDB(Stream& stream, const Data& data)
{
    try {
        HashingTeeWriter<Stream> hashwriter(&stream);
        const MessageStartChars& magic = Params().MessageStart();
        hashwriter << magic << data;
        // Written straight to the stream, past the tee, because the checksum does not cover
        // itself.
        stream << hashwriter.GetHash();
    } catch (const std::exception& e) {
        return error("%s: Serialize or I/O error - %s", __func__, e.what());
    }
    return true;
}

template <typename Data>
bool SerializeFileDB(const std::string& prefix, const fs::path& path, const Data& data, int version)
{
    fs::path tmp;
    FILE* file = CreateTemporaryFile(prefix, path, tmp);
    CAutoFile fileout(file, SER_STORAGE, version);
    if (fileout.IsNull()) {
        // Only a file this writer created may be removed: an existing name
        // belongs to another writer.
        return error("%s: Failed to open file %s", __func__, QuotePath(tmp));
    }
    // Passing an error code keeps the removals below from throwing when the cleanup itself fails.
    std::error_code ec;
    if (!SerializeDB(fileout, data)) {
        // Closed before the removal, since some systems refuse to delete an open file.
        fileout.fclose();
        fs::remove(tmp, ec);
        return false;
    }
    // The order matters from here on: the contents must reach the disk before the rename, or a
    // crash could leave the target's name on an incomplete file.
    if (!FileCommit(fileout.Get())) {
        fileout.fclose();
        fs::remove(tmp, ec);
        return error("%s: Failed to flush file %s", __func__, QuotePath(tmp));
    }
    // Closing can still report a write error, so its result is checked while the old target is
    // untouched.
    if (fileout.fclose() != 0) {
        fs::remove(tmp, ec);
        return error("%s: Failed to flush file %s", __func__, QuotePath(tmp));
    }
    if (!RenameOver(tmp, path)) {
        fs::remove(tmp, ec);
        return error("%s: Rename-into-place failed", __func__);
    }
    // Commits the directory as well, so that the rename itself outlasts a crash.
    DirectoryCommit(path.parent_path());
    return true;
}

// Fills data while reading and compares the checksum only afterwards. On a mismatch data already
// holds the unverified contents, so the caller must discard it, as LoadAddrman and ReadAnchors do.
template <typename Stream, typename Data>
void DeserializeDB(Stream& stream, Data& data)
{
    HashingTeeReader<Stream> verifier(&stream);
    MessageStartChars magic;
    verifier >> magic;
    // Tested before the body is read, so a file of another network is refused with data still
    // unchanged.
    if (magic != Params().MessageStart()) throw std::runtime_error{"Invalid network magic number"};
    verifier >> data;
    uint256 stored;
    // Read from the stream and not through the verifier, whose hash must cover the magic and the
    // body only, as on the writing side.
    stream >> stored;
    if (stored != verifier.GetHash()) throw std::runtime_error{"Checksum mismatch, data corrupted"};
}

template <typename Data>
void DeserializeFileDB(const fs::path& path, Data& data, int version)
{
    CAutoFile filein(OpenFileUtf8(path, "rb"), SER_STORAGE, version);
    // A type of its own lets LoadAddrman tell a file it cannot open, as on a first start, from one
    // with bad contents.
    if (filein.IsNull()) throw DbNotFoundError{};
    DeserializeDB(filein, data);
}

// The template bodies live in this source file, so other files can link only against the
// combinations listed here. A new stream or data type needs its own line.
template bool SerializeDB(CDataStream&, const AddrMan&);
template bool SerializeDB(CDataStream&, const std::vector<CAddress>&);
template bool SerializeFileDB(const std::string&, const fs::path&, const AddrMan&, int);
template bool SerializeFileDB(const std::string&, const fs::path&, const std::vector<CAddress>&, int);
template void DeserializeDB(CDataStream&, AddrMan&);
template void DeserializeDB(CDataStream&, std::vector<CAddress>&);
template void DeserializeFileDB(const fs::path&, AddrMan&, int);
template void DeserializeFileDB(const fs::path&, std::vector<CAddress>&, int);

bool DumpPeersFile(const ArgsManager& args, const AddrMan& addrman)
{
    const fs::path path = args.GetDataDir(true) / "peers.dat";
    return SerializeFileDB("peers", path, addrman, PEERS_DAT_STREAM_VERSION);
}

int32_t CheckAddrmanRatio(const ArgsManager& args)
{
    // Clamped as 64 bits before the narrowing, so 5000000000 becomes 1000000 instead of wrapping,
    // and -5 becomes 0, which switches the checks off.
    return int32_t(std::clamp<int64_t>(args.GetIntArg("-checkaddrman", DEFAULT_ADDRMAN_CONSISTENCY_CHECKS), 0, 1000000));
}

std::optional<bilingual_str> LoadAddrman(std::vector<bool> asmap, const ArgsManager& args, std::unique_ptr<AddrMan>& out)
{
    const int32_t check_ratio = CheckAddrmanRatio(args);
    // The map is copied and not moved, because two of the handlers below build the manager again
    // from it.
    out = std::make_unique<AddrMan>(asmap, /*deterministic=*/false, check_ratio);

    const int64_t start = GetTimeMillis();
    const fs::path path = args.GetDataDir(true) / "peers.dat";
    try {
        DeserializeFileDB(path, *out, PEERS_DAT_STREAM_VERSION);
        LogPrintf("Loaded %i addresses from peers.dat  %dms\n", out->size(), GetTimeMillis() - start);
    } catch (const DbNotFoundError&) {
        out = std::make_unique<AddrMan>(asmap, /*deterministic=*/false, check_ratio);
        LogPrintf("Creating peers.dat because the file was not found (%s)\n", QuotePath(path));
        (void)DumpPeersFile(args, *out);
    } catch (const InvalidAddrManVersionError&) {
        // The body reader throws this before the checksum is reached. The file may belong to a
        // newer program, so it is moved aside instead of being overwritten. This handler must
        // stand before the one for std::exception, which would also match.
        fs::path backup = path;
        backup += ".bak";
        if (!RenameOver(path, backup)) {
            out.reset();
            return Translate("Failed to rename invalid peers.dat file. Please move or delete it and try again.");
        }
        // Starts again from an empty manager, since Unserialize demands one and a failed read
        // gives no promise about the old one.
        out = std::make_unique<AddrMan>(asmap, /*deterministic=*/false, check_ratio);
        LogPrintf("Creating new peers.dat because the file version was not compatible (%s). Original backed up to peers.dat.bak\n",
                  QuotePath(path));
        (void)DumpPeersFile(args, *out);
    } catch (const std::exception& e) {
        // The manager may be half filled at this point, so it is dropped and the caller gets only
        // the message.
        out.reset();
        return tinyformat::format(
            Translate("Invalid or corrupt peers.dat (%s). If you believe this is a bug, please report it to %s. As a workaround, you can "
                      "move the file (%s) out of the way (rename, move, or delete) to have a new one created on the next start."),
            e.what(), BugReportUrl(), QuotePath(path));
    }
    return std::nullopt;
}

void DumpAnchors(const fs::path& anchors_path, const std::vector<CAddress>& anchors)
{
    LogTimerSeconds timer("DumpAnchors", tinyformat::format("Flush %d outbound block-relay-only peer addresses to anchors.dat", anchors.size()));
    (void)SerializeFileDB("anchors", anchors_path, anchors, ANCHORS_DAT_STREAM_VERSION);
}

std::vector<CAddress> ReadAnchors(const fs::path& anchors_path)
{
    std::vector<CAddress> anchors;
    try {
        DeserializeFileDB(anchors_path, anchors, ANCHORS_DAT_STREAM_VERSION);
        LogPrintf("Loaded %i addresses from %s\n", anchors.size(), QuotePath(anchors_path.filename()));
    } catch (const std::exception&) {
        // A checksum mismatch shows up only after the vector has been filled, so the entries read
        // so far are thrown away.
        anchors.clear();
    }
    std::error_code ec;
    // Removed after a good read too, so each saved set is used for one start only. If the process
    // dies before the next DumpAnchors, the following start finds no anchors. A missing file
    // raises nothing here.
    fs::remove(anchors_path, ec);
    return anchors;
}
