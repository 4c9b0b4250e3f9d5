/*
 * Builds keyed table hashers on SipHash: each constructor draws two keys, and the call operators
 * only read them. Two separately constructed hashers therefore disagree on the same input, while a
 * copy agrees with its source.
 */
#include <util/hasher.h>

#include <crypto/common.h>
#include <random.h>

namespace {
/** A key from GetRand over every 64-bit value but the largest. */
uint64_t RandKey() { return GetRand(~uint64_t{0}); }

uint64_t RandBytesKey()
{
    unsigned char buf[8];
    GetRandBytes(buf, 8);
    uint64_t v = 0;
    // Working down from the last byte leaves buf[0] lowest, so bytes 01 00 00 00 00 00 00 00 give
    // 1 on any host.
    for (int i = 7; i >= 0; --i) v = (v << 8) | buf[i];
    return v;
}
} // namespace

TxidBucketHasher::TxidBucketHasher() : m_k0(RandKey()), m_k1(RandKey()) {}

OutPointBucketHasher::OutPointBucketHasher() : m_k0(RandKey()), m_k1(RandKey()) {}

Id160BucketHasher::Id160BucketHasher() : m_k0(RandKey()), m_k1(RandKey()) {}

size_t Id160BucketHasher::operator()(const Blob160& id) const
{
    // Two whole words and the last four bytes as a third.
    const unsigned char* p = id.data();
    // 8 + 8 + 4 covers the 20 bytes of the id; the last four are widened to fill a word.
    return CSipHasher(m_k0, m_k1).Write(ReadLE64(p)).Write(ReadLE64(p + 8)).Write(uint64_t{ReadLE32(p + 16)}).Finalize();
}

ByteSpanBucketHasher::ByteSpanBucketHasher() : m_k0(RandKey()), m_k1(RandKey()) {}

size_t ByteSpanBucketHasher::operator()(std::span<const unsigned char> bytes) const
{
    return CSipHasher(m_k0, m_k1).WriteBytes(bytes.data(), bytes.size()).Finalize();
}

ByteVectorHash::ByteVectorHash() : m_k0(RandBytesKey()), m_k1(RandBytesKey()) {}

size_t ByteVectorHash::operator()(const std::vector<unsigned char>& input) const
{
    return CSipHasher(m_k0, m_k1).WriteBytes(input.data(), input.size()).Finalize();
}
