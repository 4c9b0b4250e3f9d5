// The walk over the coin database that gives the unspent-output statistics
// and its set hashes, or the coin statistics index's answer (see
// coinstats.h).
#include <node/coinstats.h>

#include <chain.h>
#include <coins.h>
#include <crypto/muhash.h>
#include <hash.h>
#include <logging.h>
#include <node/blockstorage.h>
#include <primitives/coin.h>
#include <primitives/chainmode.h>
#include <serialize.h>
#include <validation_chainstate.h>

#include <cassert>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

namespace node {
namespace {

using Outputs = std::map<uint32_t, Coin>;

// Folds one transaction's unspent outputs into the totals. GetUTXOStats calls it once per run of
// equal transaction ids, which is why transaction_count rises by one here; an empty group would
// count a transaction that has no coins.
void ApplyStats(UtxoSetStats& stats, const Outputs& outputs)
{
    assert(!outputs.empty());
    stats.transaction_count++;
    for (const auto& [index, coin] : outputs) {
        stats.transaction_output_count++;
        // An amount that is not explicit is left out of the sum, yet its output still counts in
        // the other totals. After an overflow the sum is absent, and this test keeps it absent for
        // the rest of the walk instead of starting again from zero.
        if (stats.total_amount.has_value() && coin.out.nValue.IsExplicit()) {
            CAmount sum;
            if (__builtin_add_overflow(*stats.total_amount, coin.out.nValue.GetAmount(), &sum)) {
                stats.total_amount.reset();
            } else {
                stats.total_amount = sum;
            }
        }
        stats.bogo_size += CoinBogoSize(coin.out.scriptPubKey.size());
    }
}

// Writes one transaction's group to the running hash. The result depends on the order of the calls
// as well as on the bytes, so groups must arrive in cursor order.
void ApplyHash(HashingWriter& writer, const uint256& txid, const Outputs& outputs)
{
    // The map iterates by ascending output index, whatever order the outputs were added in.
    for (auto it = outputs.begin(); it != outputs.end(); ++it) {
        if (it == outputs.begin()) {
            writer << txid;
            writer << VARINT(uint32_t(it->second.GetCode() != 0 ? 1 : 0));
        }
        // Outputs 0 and 3 are written as 1 and 4, so the closing 0 reads as an end mark and not as
        // an index.
        writer << VARINT(it->first + 1);
        writer << it->second.out.scriptPubKey;
        // The amount is never written as a plain integer: the commitments
        // in their stored form, in every mode.
        writer << it->second.out.nValue;
        writer << it->second.out.nAsset;
        writer << it->second.out.nNonce;
        if (std::next(it) == outputs.end()) writer << VARINT(uint32_t{0});
    }
}

// A MuHash stands for a set, so neither the grouping by transaction nor the order of insertion
// changes the digest.
void ApplyHash(MuHash3072& muhash, const uint256& txid, const Outputs& outputs)
{
    for (const auto& [index, coin] : outputs) muhash.Insert(SerializeCoinForMuHash(COutPoint(txid, index), coin));
}

/** Appends what a stream writes to a byte vector. */
class ByteAppender
{
    // Held by reference: the vector must outlive the appender.
    std::vector<unsigned char>& m_out;

public:
    explicit ByteAppender(std::vector<unsigned char>& out) : m_out(out) {}
    void write(std::span<const std::byte> src)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(src.data());
        m_out.insert(m_out.end(), p, p + src.size());
    }
    // Serialize calls back into write() for the bytes of the object; returning the stream allows
    // chained calls.
    template <typename T> ByteAppender& operator<<(const T& obj)
    {
        ::Serialize(*this, obj);
        return *this;
    }
    // The same type and version that GetUTXOStats gives its HashingWriter.
    int GetType() const { return SER_GETHASH; }
    int GetVersion() const { return NET_PROTOCOL_VERSION; }
};

// Guards the function held by IndexLookup(). It is held only to replace or copy that function, not
// while the function runs.
std::mutex g_index_lookup_mutex;

/** Function-local, so that an index layer installing it during static
 *  initialisation finds it constructed. */
CoinStatsIndexLookup& IndexLookup()
{
    static CoinStatsIndexLookup lookup;
    return lookup;
}

} // namespace

// A GetUTXOStats call that copied the previous function before the swap may still run it after
// this returns, so whatever that function refers to has to live until such calls end.
void SetCoinStatsIndexLookup(CoinStatsIndexLookup lookup)
{
    std::lock_guard<std::mutex> lock(g_index_lookup_mutex);
    IndexLookup() = std::move(lookup);
}

std::vector<unsigned char> SerializeCoinForMuHash(const COutPoint& outpoint, const Coin& coin)
{
    std::vector<unsigned char> out;
    // 32 for the id, 4 for the index, 4 for the code, three commitments of up to 33 and one length
    // byte: 140 plus the script. This is only a capacity; a script of 253 bytes or more has a
    // longer length prefix and the vector grows.
    out.reserve(32 + 4 + 4 + 33 + 33 + 33 + 1 + coin.out.scriptPubKey.size());
    ByteAppender stream(out);
    stream << outpoint.hash;
    ser_writedata32(stream, outpoint.n);
    ser_writedata32(stream, coin.GetCode());
    // The process-wide mode picks the layout, so digests made under different modes cannot be
    // compared. Removing a coin from a MuHash needs exactly the bytes that were inserted.
    if (g_con_quillonmode) {
        stream << coin.out.nAsset << coin.out.nValue << coin.out.nNonce;
    } else {
        // -1 goes out as eight 0xFF bytes, which keeps a value that is not explicit apart from an
        // amount of zero.
        const CAmount amount = coin.out.nValue.IsExplicit() ? coin.out.nValue.GetAmount() : CAmount{-1};
        ser_writedata64(stream, uint64_t(amount));
    }
    stream << coin.out.scriptPubKey;
    return out;
}

uint256 MuHashDigest(MuHash3072& muhash)
{
    unsigned char digest[32];
    muhash.Finalize(digest);
    uint256 out;
    std::memcpy(out.begin(), digest, sizeof(digest));
    return out;
}

uint64_t CoinBogoSize(size_t script_size) { return 50 + uint64_t(script_size); }

bool GetUTXOStats(const CCoinsView* view, const BlockManager& blockman, UtxoSetStats& stats,
                  const std::function<void()>& interruption_point, const CBlockIndex* pindex)
{
    assert(stats.m_hash_type == UtxoHashType::HASH_SERIALIZED || stats.m_hash_type == UtxoHashType::MUHASH ||
           stats.m_hash_type == UtxoHashType::NONE);
    // Declared outside the locked block because the walk goes on using the cursor after the lock
    // is released.
    std::unique_ptr<CCoinsViewCursor> cursor;
    {
        // Flushes hold the lock: the cursor sees one whole flush, and its
        // best block is the one that flush wrote.
        ChainLock lock(g_chain_lock);
        cursor = view->Cursor();
        assert(cursor);
        // A pindex given by the caller sets the height, the block hash and the index query; a walk
        // reads the cursor's coins either way.
        if (pindex == nullptr) pindex = blockman.LookupBlockIndex(cursor->GetBestBlock());
    }
    if (pindex == nullptr) return error("%s: the coin set's best block is not in the block index", "GetUTXOStats");
    stats.height = pindex->nHeight;
    stats.block_hash = pindex->GetBlockHash();

    if (stats.m_hash_type != UtxoHashType::HASH_SERIALIZED && stats.index_requested) {
        // The function is copied under the mutex and called after its release, so a slow lookup
        // does not hold up SetCoinStatsIndexLookup.
        CoinStatsIndexLookup lookup;
        {
            std::lock_guard<std::mutex> lock(g_index_lookup_mutex);
            lookup = IndexLookup();
        }
        if (lookup) {
            // Only nullopt falls through to the walk. An answer of false ends the call as well,
            // with index_used set.
            if (std::optional<bool> found = lookup(pindex, stats)) {
                stats.index_used = true;
                return *found;
            }
        }
    }

    HashingWriter writer(SER_GETHASH, NET_PROTOCOL_VERSION);
    MuHash3072 muhash;
    // The block hash goes in before any coin, so the same coins at two different blocks give two
    // different hashes.
    if (stats.m_hash_type == UtxoHashType::HASH_SERIALIZED) writer << stats.block_hash;
    const auto apply_hash = [&](const uint256& txid, const Outputs& outputs) {
        switch (stats.m_hash_type) {
        case UtxoHashType::HASH_SERIALIZED: ApplyHash(writer, txid, outputs); break;
        case UtxoHashType::MUHASH: ApplyHash(muhash, txid, outputs); break;
        case UtxoHashType::NONE: break;
        }
    };

    uint256 prev_txid;
    Outputs outputs;
    for (; cursor->Valid(); cursor->Next()) {
        if (interruption_point) interruption_point();
        COutPoint key;
        Coin coin;
        if (!cursor->GetKey(key) || !cursor->GetValue(coin)) return error("%s: unable to read value", "GetUTXOStats");
        // Coins of one transaction are adjacent in the database, so a changed id closes the group.
        // The test for an empty group covers the first coin, when prev_txid does not yet hold an
        // id.
        if (!outputs.empty() && key.hash != prev_txid) {
            ApplyStats(stats, outputs);
            apply_hash(prev_txid, outputs);
            outputs.clear();
        }
        prev_txid = key.hash;
        outputs[key.n] = std::move(coin);
        stats.coins_count++;
    }
    // No later id closes the last group, so it is folded in here; an empty coin set skips this.
    if (!outputs.empty()) {
        ApplyStats(stats, outputs);
        apply_hash(prev_txid, outputs);
    }
    if (stats.m_hash_type == UtxoHashType::HASH_SERIALIZED) {
        stats.hash_serialized = writer.GetHash();
    } else if (stats.m_hash_type == UtxoHashType::MUHASH) {
        stats.hash_serialized = MuHashDigest(muhash);
    }
    stats.disk_size = view->EstimateSize();
    return true;
}

} // namespace node
