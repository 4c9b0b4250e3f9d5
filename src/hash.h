// Hashing of serialized objects: the HashingWriter stream (SHA-256 of every
// byte written), the tee streams that hash what passes through them to or
// from another stream, SerializeHash, tagged hashes and a few small routines
// (MurmurHash3, BIP32Hash, SHA256Uint256).
//
// HashingWriter::GetHash is the double SHA-256 of everything written;
// GetSHA256 the single digest. Both finish the writer: write nothing after.
// Writers are plain values (copying one copies its SHA-256 state), owned by
// one thread at a time.
#ifndef KORVANE_HASH_H
#define KORVANE_HASH_H

#include <crypto/sha256.h>
#include <serialize.h>
#include <uint256.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

class HashingWriter
{
    CSHA256 m_ctx;
    int m_type;
    int m_version;

public:
    HashingWriter(int type, int version) : m_type(type), m_version(version) {}

    int GetType() const { return m_type; }
    int GetVersion() const { return m_version; }

    void write(std::span<const std::byte> src)
    {
        m_ctx.Write(reinterpret_cast<const unsigned char*>(src.data()), src.size());
    }

    /** Double SHA-256 of everything written. */
    uint256 GetHash()
    {
        uint256 result;
        m_ctx.Finalize(result.begin());
        m_ctx.Reset().Write(result.begin(), CSHA256::OUTPUT_SIZE).Finalize(result.begin());
        return result;
    }
    /** Single SHA-256 of everything written. */
    uint256 GetSHA256()
    {
        uint256 result;
        m_ctx.Finalize(result.begin());
        return result;
    }
    /** The first 64 bits of the double SHA-256. */
    uint64_t GetCheapHash()
    {
        uint256 result = GetHash();
        return result.GetUint64(0);
    }

    /** A script as compact-size length and bytes. */
    template <typename Script> void WriteScript(const Script& script) { ::Serialize(*this, script); }

    template <typename T> HashingWriter& operator<<(const T& obj)
    {
        ::Serialize(*this, obj);
        return *this;
    }
};

/** Reads from a source stream and hashes the bytes read (skipped bytes too). */
template <typename Source>
class HashingTeeReader : public HashingWriter
{
    Source* m_source;

public:
    explicit HashingTeeReader(Source* source) : HashingWriter(source->GetType(), source->GetVersion()), m_source(source) {}

    void read(std::span<std::byte> dst)
    {
        m_source->read(dst);
        this->write(dst);
    }
    void ignore(size_t num_bytes)
    {
        std::byte data[1024];
        while (num_bytes > 0) {
            size_t now = std::min<size_t>(num_bytes, sizeof(data));
            read(std::span<std::byte>{data, now});
            num_bytes -= now;
        }
    }
    template <typename T> HashingTeeReader<Source>& operator>>(T&& obj)
    {
        ::Unserialize(*this, obj);
        return *this;
    }
};

/** Writes to a target stream first, then hashes the same bytes. */
template <typename Target>
class HashingTeeWriter : public HashingWriter
{
    Target* m_target;

public:
    explicit HashingTeeWriter(Target* target) : HashingWriter(target->GetType(), target->GetVersion()), m_target(target) {}

    void write(std::span<const std::byte> src)
    {
        m_target->write(src);
        HashingWriter::write(src);
    }
    template <typename T> HashingTeeWriter<Target>& operator<<(const T& obj)
    {
        ::Serialize(*this, obj);
        return *this;
    }
};

/** Double SHA-256 of the object's serialization with the given type and version. */
template <typename T>
uint256 SerializeHash(const T& obj, int type = SER_GETHASH, int version = NET_PROTOCOL_VERSION)
{
    HashingWriter ss(type, version);
    ss << obj;
    return ss.GetHash();
}

/** Double SHA-256 of a byte range. */
uint256 Hash256(std::span<const unsigned char> data);
/** Double SHA-256 of two byte ranges concatenated. */
uint256 Hash256(std::span<const unsigned char> a, std::span<const unsigned char> b);

/** One SHA-256 (not double) over the 32 stored bytes. */
uint256 SHA256Uint256(const uint256& input);

/** A writer primed with SHA-256(tag) twice (BIP 340); finish with GetSHA256. */
HashingWriter TaggedHash(std::string_view tag);

/** MurmurHash3, x86 32-bit variant. */
uint32_t MurmurHash3(uint32_t nHashSeed, std::span<const unsigned char> vDataToHash);

/** BIP 32 child-key hash: HMAC-SHA512(chain code, header || data || index big-endian). */
void BIP32Hash(const unsigned char chainCode[32], uint32_t nChild, unsigned char header, const unsigned char data[32], unsigned char output[64]);

#endif // KORVANE_HASH_H
