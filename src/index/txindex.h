// The transaction index: for every transaction of the indexed chain, where
// its bytes lie in the block files (key 't' + txid → VarInt nFile, VarInt
// nPos of the block's data, VarInt offset of the transaction after the
// block header). Records are never deleted: a rewind leaves those of the
// disconnected blocks, and a transaction met again in a later indexed block
// gets the later position.
//
// FindTx may run on any thread while the index writes; it reads one header
// and one transaction, never the whole block.
#ifndef KORVANE_INDEX_TXINDEX_H
#define KORVANE_INDEX_TXINDEX_H

#include <flatfile.h>
#include <index/base.h>
#include <primitives/block.h>
#include <primitives/transaction.h>
#include <serialize.h>

#include <memory>
#include <utility>
#include <vector>

/** Where a transaction lies: its block's data position and its offset
 *  counted from the first byte after the block header. */
struct TxFilePos : public FlatFilePos {
    unsigned int nTxOffset{0};

    TxFilePos() = default;
    TxFilePos(int nFileIn, unsigned int nPosIn, unsigned int nTxOffsetIn) : FlatFilePos(nFileIn, nPosIn), nTxOffset(nTxOffsetIn) {}

    SERIALIZE_METHODS(TxFilePos, obj)
    {
        READWRITE(VARINT_MODE(obj.nFile, VarIntMode::NONNEGATIVE_SIGNED), VARINT(obj.nPos), VARINT(obj.nTxOffset));
    }
};

/** The records of a block's transactions when its data lies at block_pos:
 *  the first transaction follows the compact size of the transaction
 *  count, each next one the full serialized size of the one before. */
std::vector<std::pair<uint256, TxFilePos>> BlockTxPositions(const CBlock& block, const FlatFilePos& block_pos);

/** Key prefix of the transaction records. */
static constexpr uint8_t DB_TXINDEX = 't';

class TxIndexDB : public IndexDB
{
public:
    TxIndexDB(size_t cache_size, bool memory_only, bool wipe);

    /** False when there is no record or it does not decode. */
    [[nodiscard]] bool ReadTxPosition(const uint256& txid, TxFilePos& pos) const;
    /** One batch for the whole list, written without sync. */
    [[nodiscard]] bool WriteTxPositions(const std::vector<std::pair<uint256, TxFilePos>>& positions);
};

class TxIndex final : public BaseIndex
{
public:
    TxIndex(size_t cache_size, bool memory_only, bool wipe);
    ~TxIndex() override;

    /** True with both outputs set when txid is indexed and its bytes read
     *  back; false otherwise (outputs not to be used), also before Start. */
    [[nodiscard]] bool FindTx(const uint256& txid, uint256& block_hash, SharedTransaction& tx) const;

protected:
    bool WriteBlock(const CBlock& block, const CBlockIndex* pindex) override;
    IndexDB& GetDB() const override { return *m_db; }
    const char* GetName() const override { return "txindex"; }

private:
    const std::unique_ptr<TxIndexDB> m_db;
};

/** The node's transaction index; null unless -txindex is set. */
extern std::unique_ptr<TxIndex> g_txindex;

#endif // KORVANE_INDEX_TXINDEX_H
