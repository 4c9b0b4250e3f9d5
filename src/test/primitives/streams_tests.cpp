// Memory, wrapper, hashing, file and bit streams.
#include <hash.h>
#include <streams.h>
#include <test/primitives/mode_guard.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>

namespace {
// Runs stmt and expects std::ios_base::failure with exactly this message. Finishing without an
// exception is reported as a test failure, and other exception types escape. The do/while wrapper
// makes the macro a single statement. stmt is an ordinary macro argument, so a comma outside
// parentheses would split it.
#define EXPECT_IO_FAILURE(stmt, msg)                         \
    do {                                                     \
        try {                                                \
            stmt;                                            \
            ADD_FAILURE() << "no failure, expected " << msg; \
        } catch (const std::ios_base::failure& e) {          \
            EXPECT_EQ(Msg(e), msg);                          \
        }                                                    \
    } while (0)

// Returns a temporary file positioned at its first byte. The rewind is needed both to read from
// the start and because C requires repositioning between writing to a stream and reading from it.
// An empty vector skips the write.
std::FILE* TempFileWith(const std::vector<unsigned char>& bytes)
{
    std::FILE* f = std::tmpfile();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}
} // namespace

TEST(StreamsTest, DataStreamDrainsToEmptyAndFailedReadsChangeNothing)
{
    CDataStream ss = StreamOf("010203");
    std::array<std::byte, 4> four;
    // Three bytes are present and four are asked for; the unchanged size shows that the three were
    // not consumed.
    EXPECT_IO_FAILURE(ss.read(four), "CDataStream::read(): end of data");
    EXPECT_EQ(ss.size(), 3u);
    EXPECT_IO_FAILURE(ss.ignore(4), "CDataStream::ignore(): end of data");
    ss.ignore(0);
    EXPECT_EQ(ss.size(), 3u);
    std::array<std::byte, 3> three;
    ss.read(three);
    EXPECT_TRUE(ss.empty());
    // Reading the last byte resets the position to 0 rather than leaving it at 3, so after three
    // new bytes and one read it stands at 1 below.
    EXPECT_EQ(ss.GetReadPos(), 0u);
    ss << uint8_t{1} << uint8_t{2} << uint8_t{3};
    EXPECT_EQ(ss.size(), 3u);
    uint8_t b;
    ss >> b;
    EXPECT_EQ(ss.GetReadPos(), 1u);
    EXPECT_EQ(ss.size(), 2u);
}

TEST(StreamsTest, DataStreamXorCyclesTheKey)
{
    std::vector<unsigned char> value(10, 0x00);
    CDataStream ss(std::span<const uint8_t>(value), SER_STORAGE, DISK_CLIENT_VERSION);
    // Zero bytes XORed with the key show the key itself. Ten bytes against an eight-byte key wrap
    // round, so the last two are 01 02 again.
    ss.Xor({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
    EXPECT_EQ(StreamHex(ss), "01020304050607080102");
    // An empty key must leave the data as it is.
    ss.Xor({});
    EXPECT_EQ(StreamHex(ss), "01020304050607080102");
}

TEST(StreamsTest, SpanReaderAndByteVectorWriter)
{
    const std::vector<unsigned char> data{1, 2, 3, 4};
    SpanReader reader(SER_NETWORK, 0, std::span<const unsigned char>(data));
    std::array<std::byte, 5> five;
    EXPECT_IO_FAILURE(reader.read(five), "SpanReader::read(): end of data");
    uint32_t v;
    // All four bytes are still there after the failed five-byte read, and they form a
    // little-endian number.
    reader >> v;
    EXPECT_EQ(v, 0x04030201u);
    EXPECT_TRUE(reader.empty());

    std::vector<unsigned char> target{0xaa, 0xbb, 0xcc, 0xdd, 0xee};
    // Writing starts at offset 2. The first three of the six bytes overwrite cc dd ee and the
    // other three extend the vector, which ends at 2 + 6 = 8 bytes.
    ByteVectorWriter writer(SER_NETWORK, 0, target, 2);
    const std::vector<unsigned char> six{1, 2, 3, 4, 5, 6};
    writer.write(std::as_bytes(std::span{six}));
    EXPECT_EQ(writer.GetPos(), 8u);
    EXPECT_EQ(ToHexString(target), "aabb010203040506");
}

TEST(StreamsTest, SizeCounterMatchesWrittenBytes)
{
    // The 300-byte element needs a three-byte length, so the counter has to size prefixes of
    // different widths: 1 + 303 + 1 + 2 = 307 bytes.
    std::vector<std::vector<unsigned char>> v{std::vector<unsigned char>(300, 1), {}, {7}};
    CDataStream ss(SER_NETWORK, 0);
    ss << v << std::string("abc") << uint64_t{5};
    // 4 is the length byte plus the three characters of abc, and 8 is the uint64_t.
    EXPECT_EQ(GetSerializeSize(v) + 4 + 8, ss.size());
}

TEST(StreamsTest, HashingTeeReaderHashesIgnoredBytes)
{
    std::vector<unsigned char> bytes(3000);
    std::iota(bytes.begin(), bytes.end(), 0);
    CDataStream a(std::span<const uint8_t>(bytes), SER_STORAGE, 0);
    CDataStream b(std::span<const uint8_t>(bytes), SER_STORAGE, 0);
    HashingTeeReader<CDataStream> ra(&a), rb(&b);
    // One reader skips the bytes and the other reads them. The hashes must agree, so ignore has to
    // pass skipped data through the hasher.
    ra.ignore(3000);
    std::vector<std::byte> buf(3000);
    rb.read(buf);
    const uint256 ha = ra.GetHash();
    EXPECT_EQ(ha, rb.GetHash());
    EXPECT_EQ(ha, Hash256(bytes));
    EXPECT_TRUE(a.empty());
}

TEST(StreamsTest, VersionOverrideStreamPresentsItsOwnVersion)
{
    CDataStream inner(SER_NETWORK, NET_PROTOCOL_VERSION);
    VersionOverrideStream<CDataStream> wrapped(&inner, SER_NETWORK, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS);
    EXPECT_EQ(wrapped.GetVersion() & VERSION_NO_WITNESS, VERSION_NO_WITNESS);
    // The write goes through to inner, little-endian; only the reported version differs.
    wrapped << uint16_t{0x0102};
    EXPECT_EQ(StreamHex(inner), "0201");
}

TEST(StreamsTest, AutoFileFailures)
{
    {
        // Each operation must notice the missing handle itself, and the stream operators report
        // under their own names rather than through read and write.
        CAutoFile null_file(nullptr, SER_STORAGE, 0);
        std::array<std::byte, 1> one;
        EXPECT_IO_FAILURE(null_file.read(one), "CAutoFile::read: file handle is nullptr");
        EXPECT_IO_FAILURE(null_file.write(one), "CAutoFile::write: file handle is nullptr");
        EXPECT_IO_FAILURE(null_file.ignore(1), "CAutoFile::ignore: file handle is nullptr");
        EXPECT_IO_FAILURE(null_file << uint8_t{1}, "CAutoFile::operator<<: file handle is nullptr");
        uint8_t v;
        EXPECT_IO_FAILURE(null_file >> v, "CAutoFile::operator>>: file handle is nullptr");
    }
    {
        CAutoFile file(TempFileWith({1, 2}), SER_STORAGE, 0);
        uint32_t v;
        EXPECT_IO_FAILURE(file >> v, "CAutoFile::read: end of file");
    }
    {
        CAutoFile file(TempFileWith(std::vector<unsigned char>(10000, 5)), SER_STORAGE, 0);
        // Leaves exactly one byte, so the read below succeeds and the ignore after it has nothing
        // left to skip.
        file.ignore(9999);
        uint8_t v;
        file >> v;
        EXPECT_EQ(v, 5);
        EXPECT_IO_FAILURE(file.ignore(1), "CAutoFile::ignore: end of file");
    }
}

TEST(StreamsTest, BufferedFileRewindAndLimit)
{
    std::vector<unsigned char> bytes(40);
    std::iota(bytes.begin(), bytes.end(), 0);
    {
        // A 16-byte buffer with room for a 4-byte rewind. Going back from 12 to 8 stays within the
        // buffered bytes.
        CBufferedFile bf(TempFileWith(bytes), 16, 4, SER_STORAGE, 0);
        std::array<std::byte, 12> twelve;
        bf.read(twelve);
        EXPECT_TRUE(bf.SetPos(8));
        uint8_t v;
        bf >> v;
        EXPECT_EQ(v, 8);
        std::array<std::byte, 23> rest; // up to byte 31 included
        bf.read(rest);
        EXPECT_EQ(bf.GetPos(), 32u);
        // At position 32 the buffer holds bytes 16 to 31, so 0 is gone. SetPos then returns false
        // and moves to 16, the oldest byte still held, instead of staying put.
        EXPECT_FALSE(bf.SetPos(0));
        EXPECT_EQ(bf.GetPos(), 16u);
        bf >> v;
        EXPECT_EQ(v, 16);
    }
    {
        std::vector<unsigned char> big(200, 0x11);
        big[150] = 0x99;
        CBufferedFile bf(TempFileWith(big), 64, 8, SER_STORAGE, 0);
        bf.SetLimit(100);
        std::array<std::byte, 96> a;
        bf.read(a);
        std::array<std::byte, 4> b;
        // 96 + 4 bytes reach the limit of 100 exactly, which is allowed; one further byte is
        // refused although the file has more data.
        bf.read(b);
        std::array<std::byte, 1> c;
        EXPECT_IO_FAILURE(bf.read(c), "Read attempted past buffer limit");
        bf.SetLimit();
        // With the limit lifted, the search stops on the matching byte, not after it, so the
        // position is 150. The next search finds no match and runs into the end of the file.
        bf.FindByte(std::byte{0x99});
        EXPECT_EQ(bf.GetPos(), 150u);
        EXPECT_IO_FAILURE(bf.FindByte(std::byte{0x42}), "CBufferedFile::Fill: end of file");
    }
    {
        CBufferedFile bf(TempFileWith({1, 2}), 16, 4, SER_STORAGE, 0);
        uint32_t v;
        EXPECT_IO_FAILURE(bf >> v, "CBufferedFile::Fill: end of file");
    }
}

TEST(StreamsTest, BitStreamsAndGolombRice)
{
    {
        // The bits are 10110101 01101100, read highest first as 101, 1010101 and 101100: 5, 85 and
        // 44. The second read crosses the byte boundary.
        CDataStream ss = StreamOf("b56c");
        BitReader<CDataStream> br(ss);
        EXPECT_EQ(br.Read(3), 5u);
        EXPECT_EQ(br.Read(7), 85u);
        EXPECT_EQ(br.Read(6), 44u);
        // The 16 bits are used up. Reading zero bits needs no data, 65 bits is refused as a bad
        // argument, and one bit fails because another byte would be needed.
        EXPECT_EQ(br.Read(0), 0u);
        EXPECT_THROW(br.Read(65), std::out_of_range);
        EXPECT_THROW(br.Read(1), std::ios_base::failure);
    }
    {
        CDataStream ss(SER_NETWORK, 0);
        BitWriter<CDataStream> bw(ss);
        bw.Write(1, 1);
        bw.Write(0, 1);
        bw.Write(5, 3);
        // The five bits 10101 stay pending until Flush pads them with zeros to 10101000, which is
        // a8.
        bw.Flush();
        EXPECT_EQ(StreamHex(ss), "a8");
    }
    {
        CDataStream ss(SER_NETWORK, 0);
        BitWriter<CDataStream> bw(ss);
        // Three bits first, so the 64-bit write starts in the middle of a byte: 67 bits make eight
        // full bytes with three left over.
        bw.Write(0, 3);
        bw.Write(~0ULL, 64);
        EXPECT_EQ(ss.size(), 8u); // the first byte and seven whole ones; three bits pending
        bw.Flush();
        EXPECT_EQ(StreamHex(ss), "1fffffffffffffffe0");
    }
    {
        // bits 1,1,0,1,0 with P = 2 decode to 10; then a round trip of many values.
        CDataStream ss = StreamOf("d0");
        BitReader<CDataStream> br(ss);
        // The two ones before the zero give the quotient 2, and the next two bits, 10, the
        // remainder 2: 2 * 4 + 2 = 10.
        EXPECT_EQ(DecodeGolombRice(br, 2), 10u);
        CDataStream ss2(SER_NETWORK, 0);
        {
            BitWriter<CDataStream> bw(ss2);
            // 70000 with a five-bit remainder has the quotient 2187, a unary run much longer than
            // 64 bits. The flush afterwards is needed before br2 can see the last partial byte.
            for (uint64_t x : {0ULL, 1ULL, 19ULL, 1000ULL, 70000ULL}) GolombRiceEncode(bw, 5, x);
            bw.Flush();
        }
        BitReader<CDataStream> br2(ss2);
        // Nothing in the stream marks where a value ends, so decoding needs the same order and the
        // same parameter 5 as encoding.
        for (uint64_t x : {0ULL, 1ULL, 19ULL, 1000ULL, 70000ULL}) EXPECT_EQ(DecodeGolombRice(br2, 5), x);
    }
    {
        // Regression: a 64-bit remainder shifted the quotient by 64 bits (undefined behaviour).
        CDataStream ss(SER_NETWORK, 0);
        {
            BitWriter<CDataStream> bw(ss);
            GolombRiceEncode(bw, 64, 0xfedcba9876543210ULL);
            bw.Flush();
        }
        EXPECT_EQ(ss.size(), 9u); // one zero bit, then 64 bits
        BitReader<CDataStream> br(ss);
        EXPECT_EQ(DecodeGolombRice(br, 64), 0xfedcba9876543210ULL);
    }
}
