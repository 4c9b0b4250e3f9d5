// The height and hash records the block filter and coin statistics indexes
// share: 't' + the height as 4 bytes big-endian (so the records sort by
// height) → (block hash, entry) for the blocks of the chain the index
// followed last, and 's' + block hash → entry for blocks taken off that
// chain while indexed, copied by CopyHeightIndexToHashIndex when the index
// rewinds.
#ifndef KORVANE_INDEX_HEIGHT_RECORDS_H
#define KORVANE_INDEX_HEIGHT_RECORDS_H

#include <dbwrapper.h>
#include <logging.h>
#include <serialize.h>
#include <uint256.h>

#include <ios>
#include <string>
#include <utility>

static constexpr uint8_t DB_BLOCK_HASH = 's';
static constexpr uint8_t DB_BLOCK_HEIGHT = 't';

/** Reading anything but 't' and four bytes fails with a stream error. */
struct DBHeightKey {
    int height{0};

    DBHeightKey() = default;
    explicit DBHeightKey(int height_in) : height(height_in) {}

    template <typename Stream> void Serialize(Stream& s) const
    {
        ser_writedata8(s, DB_BLOCK_HEIGHT);
        ser_writedata32be(s, uint32_t(height));
    }
    template <typename Stream> void Unserialize(Stream& s)
    {
        if (ser_readdata8(s) != DB_BLOCK_HEIGHT) throw std::ios_base::failure("Invalid format for block filter index DB height key");
        height = int(ser_readdata32be(s));
    }
};

/** Puts a hash record for every height record of [start_height,
 *  stop_height] into batch; false (logged) at a missing height or an
 *  unreadable value. */
template <typename Entry>
[[nodiscard]] bool CopyHeightIndexToHashIndex(CDBIterator& db_it, CDBWriteBatch& batch, const std::string& index_name, int start_height,
                                              int stop_height)
{
    DBHeightKey key(start_height);
    db_it.Seek(key);
    for (int height = start_height; height <= stop_height; ++height) {
        if (!db_it.Valid() || !db_it.GetKey(key) || key.height != height) {
            return error("%s: unexpected key in %s: expected (%c, %d)", "CopyHeightIndexToHashIndex", index_name, char(DB_BLOCK_HEIGHT), height);
        }
        std::pair<uint256, Entry> value;
        if (!db_it.GetValueIfDecodable(value)) {
            return error("%s: unable to read value in %s at key (%c, %d)", "CopyHeightIndexToHashIndex", index_name, char(DB_BLOCK_HEIGHT),
                         height);
        }
        batch.Write(std::make_pair(DB_BLOCK_HASH, value.first), value.second);
        db_it.Next();
    }
    return true;
}

#endif // KORVANE_INDEX_HEIGHT_RECORDS_H
