/*
 * Turns gossip records into payload bytes and back, and hashes headers and shares into
 * duplicate-filter keys. Except for the bare 32-byte hash, writers pass their fields to Write,
 * whose argument order is the wire order, and readers give ReadWhole a function that must take the
 * fields in that same order. ReadWhole turns every failure into an empty result, so the parsing
 * functions may simply throw or return false.
 */
#include <pos_producer_payloads.h>

#include <hash.h>
#include <streams.h>
#include <util/check.h>

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

// No serialized transaction is shorter: version, flags, an input count, an
// output count and the lock time.
constexpr size_t MIN_TRANSACTION_BYTES = 10;

/** Reads a borrowed byte span; every overrun is a stream failure. */
class PayloadReader
{
    const int m_version;
    // The part not yet read, shrinking from the front; the bytes belong to the caller and must
    // outlive the reader.
    std::span<const unsigned char> m_data;

public:
    PayloadReader(int version, std::span<const unsigned char> data) : m_version(version), m_data(data) {}
    int GetVersion() const { return m_version; }
    int GetType() const { return SER_NETWORK; }
    bool empty() const { return m_data.empty(); }
    size_t size() const { return m_data.size(); }
    void read(std::span<std::byte> dst)
    {
        // An empty span may hold a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (dst.empty()) return;
        // Checked before the copy, so a failed read consumes nothing and leaves dst untouched.
        if (dst.size() > m_data.size()) ThrowIoFailure("committee payload: end of data");
        std::memcpy(dst.data(), m_data.data(), dst.size());
        m_data = m_data.subspan(dst.size());
    }
    void ignore(size_t n)
    {
        if (n > m_data.size()) ThrowIoFailure("committee payload: end of data");
        m_data = m_data.subspan(n);
    }
    template <typename T> PayloadReader& operator>>(T&& obj)
    {
        ::Unserialize(*this, obj);
        return *this;
    }
};

/** Runs read over the whole payload: a value only when it succeeds and
 *  consumes every byte. */
template <typename T, typename F>
std::optional<T> ReadWhole(std::span<const unsigned char> payload, int version, F read)
{
    try {
        PayloadReader reader(version, payload);
        T value;
        if (!read(reader, value)) return std::nullopt;
        // Leftover bytes fail the read, so a payload with data appended is not accepted as a
        // second form of the same message.
        if (!reader.empty()) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        // Stream failures and failed allocations both end here, and the half-filled value is
        // dropped.
        return std::nullopt;
    }
}

template <typename... Args>
std::vector<unsigned char> Write(int version, const Args&... args)
{
    std::vector<unsigned char> out;
    ByteVectorWriter writer(SER_NETWORK, version, out, 0, args...);
    return out;
}

} // namespace

std::vector<unsigned char> WriteProposalPayload(const CBlock& block, int version) { return Write(version, block); }

std::vector<unsigned char> WriteCompactProposalPayload(const CompactProposal& compact, int version)
{
    // Checked first because the next statement dereferences the pointer.
    CHECK_NONFATAL(compact.coinbase != nullptr);
    return Write(version, compact.header, *compact.coinbase, compact.txids);
}

std::vector<unsigned char> WriteHashPayload(const uint256& hash) { return std::vector<unsigned char>(hash.begin(), hash.end()); }

std::vector<unsigned char> WriteSharePayload(const PosShare& share, int version) { return Write(version, share); }

std::vector<unsigned char> WriteCertificatePayload(const CBlockHeader& header, int version) { return Write(version, header); }

std::optional<CBlock> ReadProposalPayload(std::span<const unsigned char> payload, int version)
{
    return ReadWhole<CBlock>(payload, version, [](PayloadReader& r, CBlock& block) {
        // The cast reads only the header part, which leaves the transaction count to be checked by
        // hand below.
        r >> static_cast<CBlockHeader&>(block);
        // As for txids: a count the remaining bytes cannot hold is refused
        // before anything is reserved for it.
        const uint64_t n = ReadCompactSize(r, false);
        // Dividing the remaining size avoids the overflow that multiplying a huge count could
        // cause. With 25 bytes left, 25 / 10 allows 2 transactions and a count of 3 is refused.
        if (n > r.size() / MIN_TRANSACTION_BYTES) return false;
        block.vtx.clear();
        block.vtx.reserve(size_t(n));
        for (uint64_t i = 0; i < n; ++i) {
            CMutableTransaction tx;
            r >> tx;
            block.vtx.push_back(MakeTransactionRef(std::move(tx)));
        }
        return true;
    });
}

std::optional<CompactProposal> ReadCompactProposalPayload(std::span<const unsigned char> payload, int version)
{
    return ReadWhole<CompactProposal>(payload, version, [](PayloadReader& r, CompactProposal& compact) {
        r >> compact.header;
        CMutableTransaction coinbase;
        r >> coinbase;
        compact.coinbase = MakeTransactionRef(std::move(coinbase));
        // The count is a claim until the bytes behind it arrive: grow the
        // list one bounded step at a time, and refuse at once a count the
        // remaining bytes cannot hold.
        const uint64_t n = ReadCompactSize(r, false);
        // With 100 bytes left, 100 / 32 allows 3 txids, so a count of 4 is refused. A count that
        // is too low passes here, but ReadWhole then finds bytes left over.
        if (n > r.size() / uint256::size()) return false;
        compact.txids.clear();
        while (compact.txids.size() < n) {
            // The minimum keeps the last step from passing n: 200000 txids are read as 156250 and
            // then 43750.
            const size_t step = size_t(std::min<uint64_t>(n - compact.txids.size(), COMPACT_PROPOSAL_TXID_STEP));
            compact.txids.reserve(compact.txids.size() + step);
            for (size_t i = 0; i < step; ++i) {
                uint256 txid;
                r >> txid;
                compact.txids.push_back(txid);
            }
        }
        return true;
    });
}

std::optional<uint256> ReadHashPayload(std::span<const unsigned char> payload)
{
    // The exact length is required because the copy below takes 32 bytes without a check of its
    // own.
    if (payload.size() != uint256::size()) return std::nullopt;
    uint256 hash;
    std::memcpy(hash.begin(), payload.data(), uint256::size());
    return hash;
}

std::optional<PosShare> ReadSharePayload(std::span<const unsigned char> payload, int version)
{
    return ReadWhole<PosShare>(payload, version, [](PayloadReader& r, PosShare& share) {
        r >> share;
        return true;
    });
}

std::optional<CBlockHeader> ReadCertificatePayload(std::span<const unsigned char> payload, int version)
{
    return ReadWhole<CBlockHeader>(payload, version, [](PayloadReader& r, CBlockHeader& header) {
        // Only the header's form is tested; whether its solution is a committee certificate is
        // left to the caller.
        r >> header;
        return true;
    });
}

uint256 HeaderGossipKey(const CBlockHeader& header)
{
    HashingWriter hasher(SER_GETHASH, NET_PROTOCOL_VERSION);
    const uint256 hash = header.GetHash();
    hasher.write(std::as_bytes(std::span{hash.begin(), hash.size()}));
    // The block hash does not cover the solution. Without hashing it here, a certificate would
    // share its proposal's key and be dropped as a repeat.
    const CScript& solution = header.proof.solution;
    WriteCompactSize(hasher, solution.size());
    if (!solution.empty()) hasher.write(std::as_bytes(std::span{solution.data(), solution.size()}));
    return hasher.GetHash();
}

uint256 ShareGossipKey(const PosShare& share)
{
    // The version is fixed rather than a peer's, so one share gives the same key whichever peer
    // sent it.
    const std::vector<unsigned char> bytes = WriteSharePayload(share, NET_PROTOCOL_VERSION);
    HashingWriter hasher(SER_GETHASH, NET_PROTOCOL_VERSION);
    hasher.write(std::as_bytes(std::span{bytes}));
    return hasher.GetHash();
}
