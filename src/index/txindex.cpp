// The transaction index (see txindex.h).
#include <index/txindex.h>

#include <chain.h>
#include <common/args.h>
#include <logging.h>
#include <node/blockstorage.h>
#include <primitives/block.h>
#include <streams.h>
#include <validation_chainstate.h>

#include <cstdio>

// Maps transaction ids to places in the block files and reads single transactions back from there.
// WriteBlock takes the block's file position, BlockTxPositions turns it into one offset per
// transaction by adding up serialized sizes, and TxIndexDB stores the list. FindTx goes the other
// way: record, block file, header, seek, transaction. Both directions count offsets from the end
// of the header, so they must change together.
std::unique_ptr<TxIndex> g_txindex;

TxIndexDB::TxIndexDB(size_t cache_size, bool memory_only, bool wipe)
    : IndexDB(g_args.GetDataDir(true) / "indexes" / "txindex", cache_size, memory_only, wipe)
{
}

bool TxIndexDB::ReadTxPosition(const uint256& txid, TxFilePos& pos) const { return Read(std::make_pair(DB_TXINDEX, txid), pos); }

bool TxIndexDB::WriteTxPositions(const std::vector<std::pair<uint256, TxFilePos>>& positions)
{
    CDBWriteBatch batch(*this);
    for (const auto& [txid, pos] : positions) batch.Write(std::make_pair(DB_TXINDEX, txid), pos);
    return WriteBatch(batch, false);
}

TxIndex::TxIndex(size_t cache_size, bool memory_only, bool wipe) : m_db(std::make_unique<TxIndexDB>(cache_size, memory_only, wipe)) {}

TxIndex::~TxIndex()
{
    // The sync thread calls into this object's overrides: stop it while
    // they still exist.
    Interrupt();
    Stop();
}

std::vector<std::pair<uint256, TxFilePos>> BlockTxPositions(const CBlock& block, const FlatFilePos& block_pos)
{
    // The first offset skips the transaction count: for 300 transactions CompactSizeLength gives
    // 3, so the first record holds 3, and if that transaction takes 250 bytes the second holds
    // 253.
    TxFilePos pos(block_pos.nFile, block_pos.nPos, CompactSizeLength(block.vtx.size()));
    std::vector<std::pair<uint256, TxFilePos>> positions;
    positions.reserve(block.vtx.size());
    for (const SharedTransaction& tx : block.vtx) {
        positions.emplace_back(tx->GetHash(), pos);
        pos.nTxOffset += unsigned(::GetSerializeSize(*tx, DISK_CLIENT_VERSION));
    }
    return positions;
}

bool TxIndex::WriteBlock(const CBlock& block, const CBlockIndex* pindex)
{
    FlatFilePos block_pos;
    {
        ChainLock lock(g_chain_lock);
        block_pos = FlatFilePos(pindex->nFile, pindex->nDataPos);
    }
    return m_db->WriteTxPositions(BlockTxPositions(block, block_pos));
}

bool TxIndex::FindTx(const uint256& txid, uint256& block_hash, SharedTransaction& tx) const
{
    TxFilePos pos;
    if (!HasChainstate() || !m_db->ReadTxPosition(txid, pos)) return false;
    CAutoFile file(Chainstate().m_blockman.OpenBlockFile(pos, true), SER_STORAGE, DISK_CLIENT_VERSION);
    if (file.IsNull()) return error("%s: OpenBlockFile failed", "FindTx");
    CBlockHeader header;
    try {
        file >> header;
        // Reading the header has left the file position just past it, which is where nTxOffset
        // counts from, hence the relative seek.
        if (std::fseek(file.Get(), long(pos.nTxOffset), SEEK_CUR) != 0) return error("%s: fseek(...) failed", "FindTx");
        file >> tx;
    } catch (const std::exception& e) {
        return error("%s: Deserialize or I/O error - %s", "FindTx", e.what());
    }
    if (tx->GetHash() != txid) return error("%s: txid mismatch", "FindTx");
    block_hash = header.GetHash();
    return true;
}
