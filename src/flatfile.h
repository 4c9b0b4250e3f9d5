// Numbered files of one directory ("%s%05u.dat": blk00000.dat, rev00007.dat),
// appended to and grown in whole chunks ahead of the writes. A sequence holds
// only its directory, prefix and chunk size and opens what each call needs;
// callers serialize writes to one file. FlatFilePos is header-only, so the
// block-tree entries below this layer can hold positions. Failures are logged and reported by
// the result; only a zero chunk size throws.
#ifndef KORVANE_FLATFILE_H
#define KORVANE_FLATFILE_H

#include <fs.h>
#include <serialize.h>
#include <tinyformat.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

/** A position in a sequence: file number (-1: null) and byte offset. Stored
 *  as VarInt(nFile) VarInt(nPos). */
struct FlatFilePos {
    int nFile{-1};
    unsigned int nPos{0};

    FlatFilePos() = default;
    FlatFilePos(int nFileIn, unsigned int nPosIn) : nFile(nFileIn), nPos(nPosIn) {}

    SERIALIZE_METHODS(FlatFilePos, obj) { READWRITE(VARINT_MODE(obj.nFile, VarIntMode::NONNEGATIVE_SIGNED), VARINT(obj.nPos)); }

    friend bool operator==(const FlatFilePos& a, const FlatFilePos& b) { return a.nFile == b.nFile && a.nPos == b.nPos; }
    void SetNull()
    {
        nFile = -1;
        nPos = 0;
    }
    bool IsNull() const { return nFile == -1; }
    std::string ToString() const { return tinyformat::format("FlatFilePos(nFile=%i, nPos=%i)", nFile, nPos); }
};

/** The free-space test of Allocate: room for additional_bytes beyond the
 *  reserve on the volume of dir. CheckDiskSpace unless a test replaced it. */
using DiskSpaceProbe = std::function<bool(const fs::path& dir, uint64_t additional_bytes)>;
void SetDiskSpaceProbeForTesting(DiskSpaceProbe probe);

class FlatFileSequence
{
public:
    /** chunk_size must be positive (std::invalid_argument otherwise). */
    FlatFileSequence(fs::path dir, const char* prefix, size_t chunk_size);

    fs::path FileName(const FlatFilePos& pos) const;
    /** The file positioned at pos.nPos, created when missing unless
     *  read_only; nullptr on failure or for the null position. The caller
     *  closes it. */
    FILE* Open(const FlatFilePos& pos, bool read_only = false);
    /** Grows the file in whole chunks so that add_size bytes fit after
     *  pos.nPos; the bytes added, 0 when nothing was needed or possible
     *  (out_of_space tells a full disk apart). */
    size_t Allocate(const FlatFilePos& pos, size_t add_size, bool& out_of_space);
    /** Makes the file durable; with finalize it is first cut to pos.nPos. */
    bool Flush(const FlatFilePos& pos, bool finalize = false);

private:
    const fs::path m_dir;
    const char* const m_prefix;
    const size_t m_chunk_size;
};

#endif // KORVANE_FLATFILE_H
