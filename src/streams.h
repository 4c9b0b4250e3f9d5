// Streams of the serialization framework: in memory (CDataStream, SpanReader,
// ByteVectorWriter), wrappers (VersionOverrideStream), files (CAutoFile,
// CBufferedFile) and bit fields (BitReader, BitWriter).
//
// Every stream carries a type (SER_*) and a version that serializers consult.
// Reads past the end throw std::ios_base::failure with the stream's own
// message and leave the stream unchanged. No stream locks anything: each
// belongs to one thread at a time. Wrappers and readers borrow what they read
// from; the borrowed stream or bytes must outlive them.
#ifndef KORVANE_STREAMS_H
#define KORVANE_STREAMS_H

#include <crypto/check.h>
#include <serialize.h>
#include <support/cleanse.h>

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

/** Allocator that wipes memory with zeros before releasing it. */
template <typename T>
struct zero_after_free_allocator {
    using value_type = T;
    zero_after_free_allocator() noexcept = default;
    template <typename U> zero_after_free_allocator(const zero_after_free_allocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (p != nullptr) CleanseMemory(p, sizeof(T) * n);
        std::allocator<T>{}.deallocate(p, n);
    }
    template <typename U> bool operator==(const zero_after_free_allocator<U>&) const noexcept { return true; }
};

using SerializeData = std::vector<std::byte, zero_after_free_allocator<std::byte>>;

/** Read-only stream over borrowed bytes. */
class SpanReader
{
    const int m_type;
    const int m_version;
    std::span<const unsigned char> m_data;

public:
    SpanReader(int type, int version, std::span<const unsigned char> data) : m_type(type), m_version(version), m_data(data) {}
    SpanReader(int type, int version, std::span<const std::byte> data)
        : SpanReader(type, version, std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(data.data()), data.size())) {}

    template <typename T> SpanReader& operator>>(T&& obj)
    {
        ::Unserialize(*this, obj);
        return *this;
    }
    int GetVersion() const { return m_version; }
    int GetType() const { return m_type; }
    size_t size() const { return m_data.size(); }
    bool empty() const { return m_data.empty(); }
    void read(std::span<std::byte> dst)
    {
        if (dst.empty()) return;
        if (dst.size() > m_data.size()) ThrowIoFailure("SpanReader::read(): end of data");
        std::memcpy(dst.data(), m_data.data(), dst.size());
        m_data = m_data.subspan(dst.size());
    }
};

/** Writes into a caller's byte vector from a position, overwriting then appending. */
class ByteVectorWriter
{
    const int m_type;
    const int m_version;
    std::vector<unsigned char>& vchData;
    size_t nPos;

public:
    ByteVectorWriter(int type, int version, std::vector<unsigned char>& data, size_t pos)
        : m_type(type), m_version(version), vchData(data), nPos(pos)
    {
        if (nPos > vchData.size()) vchData.resize(nPos);
    }
    template <typename... Args>
    ByteVectorWriter(int type, int version, std::vector<unsigned char>& data, size_t pos, Args&&... args)
        : ByteVectorWriter(type, version, data, pos)
    {
        (::Serialize(*this, args), ...);
    }
    void write(std::span<const std::byte> src)
    {
        KORVANE_CRYPTO_ASSERT(nPos <= vchData.size() && "nPos <= vchData.size()");
        size_t overwrite = std::min(src.size(), vchData.size() - nPos);
        if (overwrite) std::memcpy(vchData.data() + nPos, src.data(), overwrite);
        if (overwrite < src.size()) {
            const auto* rest = reinterpret_cast<const unsigned char*>(src.data()) + overwrite;
            vchData.insert(vchData.end(), rest, rest + (src.size() - overwrite));
        }
        nPos += src.size();
    }
    template <typename T> ByteVectorWriter& operator<<(const T& obj)
    {
        ::Serialize(*this, obj);
        return *this;
    }
    int GetVersion() const { return m_version; }
    int GetType() const { return m_type; }
    size_t GetPos() const { return nPos; }
};

/** The general in-memory byte stream. Its content as users see it is the
 *  unread part; when a read consumes the last byte, the storage is emptied
 *  (keeping its capacity) and the position returns to 0. */
class CDataStream
{
protected:
    using vector_type = SerializeData;
    vector_type vch;
    uint64_t m_read_pos{0};
    int nType;
    int nVersion;

public:
    using value_type = std::byte;
    using size_type = vector_type::size_type;
    using iterator = vector_type::iterator;
    using const_iterator = vector_type::const_iterator;

    CDataStream(int type, int version) : nType(type), nVersion(version) {}
    CDataStream(std::span<const uint8_t> data, int type, int version)
        : vch(reinterpret_cast<const std::byte*>(data.data()), reinterpret_cast<const std::byte*>(data.data()) + data.size()), nType(type), nVersion(version) {}
    CDataStream(std::span<const std::byte> data, int type, int version) : vch(data.begin(), data.end()), nType(type), nVersion(version) {}
    template <typename... Args>
    CDataStream(int type, int version, Args&&... args) : nType(type), nVersion(version)
    {
        (::Serialize(*this, args), ...);
    }

    std::string str() const { return std::string(reinterpret_cast<const char*>(data()), size()); }

    const_iterator begin() const { return vch.begin() + m_read_pos; }
    iterator begin() { return vch.begin() + m_read_pos; }
    const_iterator end() const { return vch.end(); }
    iterator end() { return vch.end(); }
    size_type size() const { return vch.size() - m_read_pos; }
    bool empty() const { return vch.size() == m_read_pos; }
    void resize(size_type n, std::byte c = std::byte{0}) { vch.resize(n + m_read_pos, c); }
    void reserve(size_type n) { vch.reserve(n + m_read_pos); }
    const std::byte& operator[](size_type pos) const { return vch[pos + m_read_pos]; }
    std::byte& operator[](size_type pos) { return vch[pos + m_read_pos]; }
    void clear()
    {
        vch.clear();
        m_read_pos = 0;
    }
    std::byte* data() { return vch.data() + m_read_pos; }
    const std::byte* data() const { return vch.data() + m_read_pos; }
    std::span<const std::byte> unread() const { return {data(), size()}; }
    /** The read position inside the storage (consumed bytes before it). */
    uint64_t GetReadPos() const { return m_read_pos; }

    bool eof() const { return size() == 0; }
    size_t in_avail() const { return size(); }

    int GetType() const { return nType; }
    int GetVersion() const { return nVersion; }
    void SetType(int type) { nType = type; }
    void SetVersion(int version) { nVersion = version; }

    void read(std::span<std::byte> dst)
    {
        if (dst.empty()) return;
        uint64_t next = m_read_pos + dst.size();
        if (next < m_read_pos || next > vch.size()) ThrowIoFailure("CDataStream::read(): end of data");
        std::memcpy(dst.data(), vch.data() + m_read_pos, dst.size());
        if (next == vch.size()) {
            m_read_pos = 0;
            vch.clear();
            return;
        }
        m_read_pos = next;
    }
    void ignore(size_t num_ignore)
    {
        if (num_ignore == 0) return;
        uint64_t next = m_read_pos + num_ignore;
        if (next < m_read_pos || next > vch.size()) ThrowIoFailure("CDataStream::ignore(): end of data");
        if (next == vch.size()) {
            m_read_pos = 0;
            vch.clear();
            return;
        }
        m_read_pos = next;
    }
    void write(std::span<const std::byte> src) { vch.insert(vch.end(), src.begin(), src.end()); }

    template <typename T> CDataStream& operator<<(const T& obj)
    {
        ::Serialize(*this, obj);
        return *this;
    }
    template <typename T> CDataStream& operator>>(T&& obj)
    {
        ::Unserialize(*this, obj);
        return *this;
    }

    /** Exclusive-or of the unread bytes with key (byte i with key[i mod L]).
     *  Callers apply it only with the read position at 0 and skip an empty key. */
    void Xor(const std::vector<unsigned char>& key)
    {
        if (key.empty()) return;
        const size_t n = size();
        std::byte* p = data();
        for (size_t i = 0, j = 0; i < n; ++i) {
            p[i] ^= std::byte(key[j]);
            if (++j == key.size()) j = 0;
        }
    }
};

/** Presents another type and version over any stream; bytes go through unchanged. */
template <typename S>
class VersionOverrideStream
{
    S* m_stream;
    const int m_type;
    const int m_version;

public:
    VersionOverrideStream(S* stream, int type, int version) : m_stream(stream), m_type(type), m_version(version) {}
    template <typename T> VersionOverrideStream<S>& operator<<(const T& obj)
    {
        ::Serialize(*this, obj);
        return *this;
    }
    template <typename T> VersionOverrideStream<S>& operator>>(T&& obj)
    {
        ::Unserialize(*this, obj);
        return *this;
    }
    void write(std::span<const std::byte> src) { m_stream->write(src); }
    void read(std::span<std::byte> dst) { m_stream->read(dst); }
    void ignore(size_t size) { m_stream->ignore(size); }
    int GetVersion() const { return m_version; }
    int GetType() const { return m_type; }
    bool empty() const { return m_stream->empty(); }
    size_t size() const { return m_stream->size(); }
};

/** A plain forward file stream that owns its C file handle (possibly null,
 *  in which case every operation fails). The handle is closed on destruction. */
class CAutoFile
{
protected:
    std::FILE* m_file;
    const int nType;
    const int nVersion;

public:
    CAutoFile(std::FILE* file, int type, int version) : m_file(file), nType(type), nVersion(version) {}
    ~CAutoFile() { fclose(); }
    CAutoFile(const CAutoFile&) = delete;
    CAutoFile& operator=(const CAutoFile&) = delete;

    int fclose()
    {
        int ret = 0;
        if (m_file) ret = std::fclose(m_file);
        m_file = nullptr;
        return ret;
    }
    /** Gives up ownership of the handle. */
    std::FILE* release()
    {
        std::FILE* f = m_file;
        m_file = nullptr;
        return f;
    }
    std::FILE* Get() const { return m_file; }
    bool IsNull() const { return m_file == nullptr; }
    int GetType() const { return nType; }
    int GetVersion() const { return nVersion; }

    void read(std::span<std::byte> dst);
    void ignore(size_t num_bytes);
    void write(std::span<const std::byte> src);

    template <typename T> CAutoFile& operator<<(const T& obj)
    {
        if (!m_file) ThrowIoFailure("CAutoFile::operator<<: file handle is nullptr");
        ::Serialize(*this, obj);
        return *this;
    }
    template <typename T> CAutoFile& operator>>(T&& obj)
    {
        if (!m_file) ThrowIoFailure("CAutoFile::operator>>: file handle is nullptr");
        ::Unserialize(*this, obj);
        return *this;
    }
};

/** A read-only file stream keeping a window of S bytes of the file, so a
 *  reader can search for a byte, step back up to `rewind` bytes and read
 *  under a limit. File byte p lives at window index p mod S. */
class CBufferedFile
{
    const int nType;
    const int nVersion;
    std::FILE* m_src;
    uint64_t nSrcPos{0};
    uint64_t m_read_pos{0};
    uint64_t nReadLimit{std::numeric_limits<uint64_t>::max()};
    uint64_t nRewind;
    std::vector<std::byte> vchBuf;

    void Fill();

public:
    CBufferedFile(std::FILE* file, uint64_t buf_size, uint64_t rewind, int type, int version)
        : nType(type), nVersion(version), m_src(file), nRewind(rewind), vchBuf(buf_size)
    {
        if (rewind >= buf_size) throw std::ios_base::failure("Rewind limit must be less than buffer size");
    }
    ~CBufferedFile() { fclose(); }
    CBufferedFile(const CBufferedFile&) = delete;
    CBufferedFile& operator=(const CBufferedFile&) = delete;

    int GetVersion() const { return nVersion; }
    int GetType() const { return nType; }
    void fclose()
    {
        if (m_src) std::fclose(m_src);
        m_src = nullptr;
    }
    /** Gives up ownership of the handle without closing it. */
    std::FILE* release_handle()
    {
        std::FILE* f = m_src;
        m_src = nullptr;
        return f;
    }
    /** True when every byte taken from the file was read and the file is at its end. */
    bool eof() const { return m_read_pos == nSrcPos && m_src && std::feof(m_src); }
    void read(std::span<std::byte> dst);
    uint64_t GetPos() const { return m_read_pos; }
    /** Moves the read position to pos; false when pos has left the window or lies ahead. */
    bool SetPos(uint64_t pos);
    /** Reads may not pass pos (no limit by default). */
    void SetLimit(uint64_t pos = std::numeric_limits<uint64_t>::max()) { nReadLimit = pos; }
    /** Advances the read position to the next byte equal to b. */
    void FindByte(std::byte b);

    template <typename T> CBufferedFile& operator>>(T&& obj)
    {
        ::Unserialize(*this, obj);
        return *this;
    }
};

/** Reads bit fields of 0 to 64 bits, most significant bit first. */
template <typename IStream>
class BitReader
{
    IStream& m_istream;
    uint8_t m_buffer{0};
    int m_offset{8};

public:
    explicit BitReader(IStream& istream) : m_istream(istream) {}
    uint64_t Read(int nbits)
    {
        if (nbits < 0 || nbits > 64) throw std::out_of_range("nbits must be between 0 and 64");
        uint64_t data = 0;
        while (nbits > 0) {
            if (m_offset == 8) {
                m_istream >> m_buffer;
                m_offset = 0;
            }
            int bits = std::min(8 - m_offset, nbits);
            data <<= bits;
            data |= static_cast<uint8_t>(m_buffer << m_offset) >> (8 - bits);
            m_offset += bits;
            nbits -= bits;
        }
        return data;
    }
};

/** Writes bit fields of 0 to 64 bits, most significant bit first. */
template <typename OStream>
class BitWriter
{
    OStream& m_ostream;
    uint8_t m_buffer{0};
    int m_offset{0};

public:
    explicit BitWriter(OStream& ostream) : m_ostream(ostream) {}
    ~BitWriter() = default;
    void Write(uint64_t data, int nbits)
    {
        if (nbits < 0 || nbits > 64) throw std::out_of_range("nbits must be between 0 and 64");
        while (nbits > 0) {
            int bits = std::min(8 - m_offset, nbits);
            m_buffer |= uint8_t((data << (64 - nbits)) >> (64 - 8 + m_offset));
            m_offset += bits;
            nbits -= bits;
            if (m_offset == 8) Flush();
        }
    }
    /** Writes a partly filled byte (unfilled low bits zero); nothing when no bit is pending. */
    void Flush()
    {
        if (m_offset == 0) return;
        m_ostream << m_buffer;
        m_buffer = 0;
        m_offset = 0;
    }
};

/** Reads one Golomb-Rice coded value with parameter P. */
template <typename IStream>
uint64_t DecodeGolombRice(BitReader<IStream>& bitreader, uint8_t P)
{
    uint64_t q = 0;
    while (bitreader.Read(1) == 1) ++q;
    uint64_t r = bitreader.Read(P);
    // A 64-bit remainder leaves no room for the quotient (shifting by 64 is undefined).
    return (P >= 64 ? 0 : q << P) + r;
}

/** Writes one Golomb-Rice coded value: q one-bits (at most 64 per write), a
 *  zero-bit, then the low P bits. */
template <typename OStream>
void GolombRiceEncode(BitWriter<OStream>& bitwriter, uint8_t P, uint64_t x)
{
    uint64_t q = P >= 64 ? 0 : x >> P;
    while (q > 0) {
        int nbits = q <= 64 ? static_cast<int>(q) : 64;
        bitwriter.Write(~0ULL, nbits);
        q -= nbits;
    }
    bitwriter.Write(0, 1);
    bitwriter.Write(x, P);
}

#endif // KORVANE_STREAMS_H
