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

#include <coins.h>
#include <dbwrapper.h>

#include <cstdint>
#include <memory>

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

#endif // KORVANE_TXDB_H
