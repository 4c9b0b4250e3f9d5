// Where an address may sit: keyed double SHA-256 over the bucket key, the
// service's key bytes and the network groups of the address and of the peer
// that announced it. Byte strings enter the hash as compact-size length and
// bytes; a bucket index as 4 little-endian bytes; a hash reduced modulo the
// per-group reach as 8 little-endian bytes.
#include <addrman_impl.h>

#include <hash.h>

namespace {

template <typename Bytes>
void WriteBytes(HashingWriter& w, const Bytes& bytes)
{
    WriteCompactSize(w, bytes.size());
    w.write(std::as_bytes(std::span{bytes.data(), bytes.size()}));
}

} // namespace

int TriedBucketOf(const AddrEntry& entry, const uint256& key, const std::vector<bool>& asmap)
{
    HashingWriter w1(SER_GETHASH, 0);
    w1 << key;
    WriteBytes(w1, entry.GetKeyBytes());
    const uint64_t h1 = w1.GetCheapHash();

    HashingWriter w2(SER_GETHASH, 0);
    w2 << key;
    WriteBytes(w2, entry.GetGroupKey(asmap));
    w2 << uint64_t(h1 % ADDRMAN_TRIED_BUCKETS_PER_GROUP);
    return int(w2.GetCheapHash() % ADDRMAN_TRIED_BUCKET_COUNT);
}

int NewBucketOf(const AddrEntry& entry, const uint256& key, const CNetAddr& source, const std::vector<bool>& asmap)
{
    const auto source_group = source.GetGroupKey(asmap);
    HashingWriter w1(SER_GETHASH, 0);
    w1 << key;
    WriteBytes(w1, entry.GetGroupKey(asmap));
    WriteBytes(w1, source_group);
    const uint64_t h1 = w1.GetCheapHash();

    HashingWriter w2(SER_GETHASH, 0);
    w2 << key;
    WriteBytes(w2, source_group);
    w2 << uint64_t(h1 % ADDRMAN_NEW_BUCKETS_PER_SOURCE_GROUP);
    return int(w2.GetCheapHash() % ADDRMAN_NEW_BUCKET_COUNT);
}

int BucketSlotOf(const AddrEntry& entry, const uint256& key, bool is_new, int bucket)
{
    HashingWriter w(SER_GETHASH, 0);
    w << key << uint8_t(is_new ? 'N' : 'K') << uint32_t(bucket);
    WriteBytes(w, entry.GetKeyBytes());
    return int(w.GetCheapHash() % ADDRMAN_BUCKET_SIZE);
}
