// The walk over the coin database that gives the unspent-output statistics
// and the serialized-coins hash (see coinstats.h).
#include <node/coinstats.h>

#include <chain.h>
#include <coins.h>
#include <hash.h>
#include <logging.h>
#include <node/blockstorage.h>
#include <primitives/coin.h>
#include <serialize.h>

#include <cassert>
#include <iterator>
#include <map>
#include <memory>

namespace node {
namespace {

using Outputs = std::map<uint32_t, Coin>;

void ApplyStats(UtxoSetStats& stats, const Outputs& outputs)
{
    assert(!outputs.empty());
    stats.transaction_count++;
    for (const auto& [index, coin] : outputs) {
        stats.transaction_output_count++;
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

void ApplyHash(HashingWriter& writer, const uint256& txid, const Outputs& outputs)
{
    for (auto it = outputs.begin(); it != outputs.end(); ++it) {
        if (it == outputs.begin()) {
            writer << txid;
            writer << VARINT(uint32_t(it->second.GetCode() != 0 ? 1 : 0));
        }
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

} // namespace

uint64_t CoinBogoSize(size_t script_size) { return 50 + uint64_t(script_size); }

bool GetUTXOStats(const CCoinsView* view, const BlockManager& blockman, UtxoSetStats& stats,
                  const std::function<void()>& interruption_point, const CBlockIndex* pindex)
{
    if (stats.m_hash_type == UtxoHashType::MUHASH) {
        return error("%s: the MuHash set hash is kept by the coin statistics index", "GetUTXOStats");
    }
    assert(stats.m_hash_type == UtxoHashType::HASH_SERIALIZED || stats.m_hash_type == UtxoHashType::NONE);
    std::unique_ptr<CCoinsViewCursor> cursor = view->Cursor();
    assert(cursor);
    if (pindex == nullptr) pindex = blockman.LookupBlockIndex(view->GetBestBlock());
    if (pindex == nullptr) return error("%s: the coin set's best block is not in the block index", "GetUTXOStats");
    stats.height = pindex->nHeight;
    stats.block_hash = pindex->GetBlockHash();

    const bool hashing = stats.m_hash_type == UtxoHashType::HASH_SERIALIZED;
    HashingWriter writer(SER_GETHASH, NET_PROTOCOL_VERSION);
    if (hashing) writer << stats.block_hash;

    uint256 prev_txid;
    Outputs outputs;
    for (; cursor->Valid(); cursor->Next()) {
        if (interruption_point) interruption_point();
        COutPoint key;
        Coin coin;
        if (!cursor->GetKey(key) || !cursor->GetValue(coin)) return error("%s: unable to read value", "GetUTXOStats");
        if (!outputs.empty() && key.hash != prev_txid) {
            ApplyStats(stats, outputs);
            if (hashing) ApplyHash(writer, prev_txid, outputs);
            outputs.clear();
        }
        prev_txid = key.hash;
        outputs[key.n] = std::move(coin);
        stats.coins_count++;
    }
    if (!outputs.empty()) {
        ApplyStats(stats, outputs);
        if (hashing) ApplyHash(writer, prev_txid, outputs);
    }
    if (hashing) stats.hash_serialized = writer.GetHash();
    stats.disk_size = view->EstimateSize();
    return true;
}

} // namespace node
