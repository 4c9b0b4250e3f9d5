// The coin database: one chain state's unspent outputs, claimed peg-ins and
// best block in LevelDB (values masked with the database's key).
//
// Records: 'C' txid VarInt(n) -> coin; 'B' -> best block; 'H' -> head blocks
// {new, old} while a flush is under way; 'w' parent-genesis parent-outpoint
// -> 01 00 00 00 for a claimed peg-in; 'c' txid -> an old per-transaction
// record, read and removed by Upgrade only.
//
// A flush moves the database from B = old to B = new through a window in
// which B is absent and H = {new, old}; partial batches land in the window,
// so a database holding H has any prefix of the changes and must be
// replayed. Callers hold g_chain_lock; nothing here locks.
#ifndef KORVANE_TXDB_H
#define KORVANE_TXDB_H

#include <chain.h>
#include <clientversion.h>
#include <coins.h>
#include <dbwrapper.h>
#include <primitives/chainmode.h>
#include <util/translation.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/** Default -dbbatchsize: the flush is cut into batches of about this size. */
static constexpr int64_t DEFAULT_DB_BATCH_SIZE = 16 << 20;
/** Default -dbcrashratio (tests): 0, never simulate a crash. */
static constexpr int64_t DEFAULT_DB_CRASH_RATIO = 0;

/** The key of a coin record: 'C', the transaction id, VarInt(index). */
struct CoinRecordKey {
    COutPoint* outpoint;
    uint8_t key;
    explicit CoinRecordKey(const COutPoint* ptr) : outpoint(const_cast<COutPoint*>(ptr)), key('C') {}

    SERIALIZE_METHODS(CoinRecordKey, obj)
    {
        READWRITE(obj.key, obj.outpoint->hash, VARINT(obj.outpoint->n));
    }
};

class CCoinsViewDB final : public CCoinsView
{
public:
    /** Opens (or creates) the database; obfuscation on. The options' own
     *  obfuscate flag is ignored. */
    explicit CCoinsViewDB(DBOptions options);

    /** Reads record C; false when absent. A value that does not decode is
     *  corruption and raises dbwrapper_error: it is never a missing coin. */
    bool GetCoin(const COutPoint& outpoint, Coin& coin) const override;
    bool HaveCoin(const COutPoint& outpoint) const override;
    bool IsPeginSpent(const CoinsCacheKey& key) const override;
    uint256 GetBestBlock() const override;
    std::vector<uint256> GetHeadBlocks() const override;
    /** Writes the dirty entries in batches of -dbbatchsize under the
     *  head-blocks protocol. An entry leaves the map only once the batch
     *  holding it is written, so a failure leaves the unwritten ones there. */
    bool BatchWrite(CCoinsMap& mapCoins, const uint256& hashBlock) override;
    std::unique_ptr<CCoinsViewCursor> Cursor() const override;
    /** Approximate stored size of the coin records. */
    size_t EstimateSize() const override;

    /** Converts the old per-transaction records; false on a record that
     *  does not decode or when shutdown interrupted it. */
    bool Upgrade();
    /** Reopens the database with a new cache size (not in memory). */
    void SetCacheSize(size_t new_cache_size);

    CDBWrapper& Database() { return *m_db; }

private:
    DBOptions m_options;
    std::unique_ptr<CDBWrapper> m_db;
};

/** Walks the coin records of a coin database in key order. */
class CCoinsViewDBCursor : public CCoinsViewCursor
{
public:
    CCoinsViewDBCursor(CDBIterator* pcursorIn, const uint256& hashBlockIn) : CCoinsViewCursor(hashBlockIn), pcursor(pcursorIn) {}

    bool GetKey(COutPoint& key) const override;
    bool GetValue(Coin& coin) const override;
    unsigned int GetValueSize() const override;
    bool Valid() const override;
    void Next() override;

private:
    friend class CCoinsViewDB;
    /** Decodes the current key; key byte 0 when it is not a coin record. */
    void ReadKey();

    std::unique_ptr<CDBIterator> pcursor;
    std::pair<uint8_t, COutPoint> keyTmp;
};

/** The stored form of a block-tree entry: the entry plus its parent hash.
 *  VarInt(client version) VarInt(nHeight) VarInt(nStatus) VarInt(nTx)
 *  [VarInt(nFile) with data or undo] [VarInt(nDataPos) with data]
 *  [VarInt(nUndoPos) with undo] int32 version (bit 31: non-null
 *  dynamic-federation pair) parent merkle time [anchor height, hash on
 *  anchored chains] then, with signed blocks, the pair and the witness (bit
 *  31) or the proof, else nBits nNonce; [countersignatures, VRF priority on
 *  proof-of-stake chains]. The chain flags decide the layout, so a database
 *  is readable only under the chain parameters that wrote it. */
class CBlockIndexRecord : public CBlockIndex
{
public:
    uint256 hashPrev;

    CBlockIndexRecord() = default;
    explicit CBlockIndexRecord(const CBlockIndex* pindex) : CBlockIndex(*pindex)
    {
        hashPrev = pprev ? pprev->GetBlockHash() : uint256();
    }

    template <typename Stream> void Serialize(Stream& s) const
    {
        ::Serialize(s, VARINT_MODE(int{DISK_CLIENT_VERSION}, VarIntMode::NONNEGATIVE_SIGNED));
        ::Serialize(s, VARINT_MODE(nHeight, VarIntMode::NONNEGATIVE_SIGNED));
        ::Serialize(s, VARINT(nStatus));
        ::Serialize(s, VARINT(nTx));
        if (nStatus & (BLOCK_HAVE_DATA | BLOCK_HAVE_UNDO)) ::Serialize(s, VARINT_MODE(nFile, VarIntMode::NONNEGATIVE_SIGNED));
        if (nStatus & BLOCK_HAVE_DATA) ::Serialize(s, VARINT(nDataPos));
        if (nStatus & BLOCK_HAVE_UNDO) ::Serialize(s, VARINT(nUndoPos));
        KORVANE_CHAIN_CHECK(!(g_signed_blocks && m_trimmed));
        const bool dynafed = m_trimmed ? m_trimmed_dynafed_block : (m_dynafed_params && !m_dynafed_params->IsNull());
        ::Serialize(s, dynafed ? int32_t(uint32_t(nVersion) | CBlockHeader::DYNAFED_HF_MASK) : nVersion);
        ::Serialize(s, hashPrev);
        ::Serialize(s, hashMerkleRoot);
        ::Serialize(s, nTime);
        if (g_con_rudezu_anchor) {
            ::Serialize(s, m_anchor_height);
            ::Serialize(s, m_anchor_hash);
        }
        if (g_signed_blocks) {
            if (dynafed) {
                ::Serialize(s, *m_dynafed_params);
                ::Serialize(s, m_signblock_witness ? m_signblock_witness->stack : std::vector<std::vector<unsigned char>>());
            } else {
                ::Serialize(s, proof ? *proof : CProof());
            }
        } else {
            ::Serialize(s, nBits);
            ::Serialize(s, nNonce);
        }
        if (g_con_pos) {
            ::Serialize(s, m_pos_countersigs);
            ::Serialize(s, m_vrf_priority);
        }
    }

    template <typename Stream> void Unserialize(Stream& s)
    {
        int version_dummy = 0;
        ::Unserialize(s, VARINT_MODE(version_dummy, VarIntMode::NONNEGATIVE_SIGNED));
        ::Unserialize(s, VARINT_MODE(nHeight, VarIntMode::NONNEGATIVE_SIGNED));
        ::Unserialize(s, VARINT(nStatus));
        ::Unserialize(s, VARINT(nTx));
        if (nStatus & (BLOCK_HAVE_DATA | BLOCK_HAVE_UNDO)) ::Unserialize(s, VARINT_MODE(nFile, VarIntMode::NONNEGATIVE_SIGNED));
        if (nStatus & BLOCK_HAVE_DATA) ::Unserialize(s, VARINT(nDataPos));
        if (nStatus & BLOCK_HAVE_UNDO) ::Unserialize(s, VARINT(nUndoPos));
        int32_t stored_version = 0;
        ::Unserialize(s, stored_version);
        const bool dynafed = (uint32_t(stored_version) & CBlockHeader::DYNAFED_HF_MASK) != 0;
        nVersion = int32_t(uint32_t(stored_version) & ~CBlockHeader::DYNAFED_HF_MASK);
        ::Unserialize(s, hashPrev);
        ::Unserialize(s, hashMerkleRoot);
        ::Unserialize(s, nTime);
        if (g_con_rudezu_anchor) {
            ::Unserialize(s, m_anchor_height);
            ::Unserialize(s, m_anchor_hash);
        }
        // A stored entry always carries the three droppable fields.
        CProof stored_proof;
        DynamicFederationParams params;
        CWitnessStack witness;
        if (g_signed_blocks) {
            if (dynafed) {
                ::Unserialize(s, params);
                ::Unserialize(s, witness.stack);
            } else {
                ::Unserialize(s, stored_proof);
            }
        } else {
            ::Unserialize(s, nBits);
            ::Unserialize(s, nNonce);
        }
        proof = stored_proof;
        m_dynafed_params = params;
        m_signblock_witness = witness;
        if (g_con_pos) {
            ::Unserialize(s, m_pos_countersigs);
            ::Unserialize(s, m_vrf_priority);
        }
    }

    /** The header this record describes (for its hash). */
    CBlockHeader Header() const;
};

/** The block index on disk ("blocks/index", values unmasked): 'b' hash ->
 *  CBlockIndexRecord, 'f' int32 -> CBlockFileInfo, 'l' -> last file, 'R' ->
 *  '1' during a reindex, 'F' name -> '1'/'0', 'Z' -> finalized block ('T'
 *  is only tested: an unfinished conversion of an older release). */
class CBlockTreeDatabase
{
public:
    /** Opens the database; the options' obfuscate flag is ignored (off). */
    explicit CBlockTreeDatabase(DBOptions options);

    /** One synced batch: the file statistics, the last file, the entries. */
    bool WriteIndexBatch(const std::vector<std::pair<int, const CBlockFileInfo*>>& fileInfo, int nLastFile,
                         const std::vector<const CBlockIndex*>& blockinfo);
    bool ReadFileInfo(int nFile, CBlockFileInfo& info);
    bool ReadLastFile(int& nFile);
    void SetReindexFlag(bool fReindexing);
    void IsReindexFlagSet(bool& fReindexing);
    /** Starts a reindex: writes the reindex flag (synced), then erases every
     *  other record. A crash at any point after the flag is written leaves
     *  it set, so the next start reindexes again. Returns the number of
     *  records erased; storage failures throw dbwrapper_error. */
    size_t BeginReindex();
    bool WriteNamedFlag(const std::string& name, bool fValue);
    bool ReadNamedFlag(const std::string& name, bool& fValue);
    bool WriteFinalizedPoint(const uint256& hash);
    bool ReadFinalizedPoint(uint256& hash);

    /** Checks the proof of a header (signature or work) at load. */
    using HeaderProofCheck = std::function<bool(const CBlockHeader&)>;
    /** Makes an entry of every stored record through insert_block_index,
     *  checking the proof of one header in 1000 (not the genesis block) and
     *  trimming the entries below trim_height. False on an unreadable record,
     *  a failed proof or a shutdown request. */
    bool LoadBlockIndexGuts(const uint256& genesis_hash, const HeaderProofCheck& check_proof,
                            const std::function<CBlockIndex*(const uint256&)>& insert_block_index, int trim_height);
    /** A full copy of a trimmed entry, read back into fresh; an untrimmed
     *  entry is returned itself. At a non-zero height that is a multiple of
     *  1000 the rebuilt header must pass check_proof (when given), as at
     *  load. A missing record or a failed proof is a storage failure
     *  (dbwrapper_error): the record was written by this node. */
    const CBlockIndex* RebuildFullEntry(const CBlockIndex* trimmed, CBlockIndex* fresh, const HeaderProofCheck& check_proof = {});
    /** The start-up message about a legacy transaction-index state, if any. */
    std::optional<bilingual_str> CheckLegacyTxIndexState();

    CDBWrapper& Database() { return *m_db; }

private:
    std::unique_ptr<CDBWrapper> m_db;
};

#endif // KORVANE_TXDB_H
