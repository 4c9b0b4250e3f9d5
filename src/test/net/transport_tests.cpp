// V1 framing: headers, split frames, size limits, checksums and types, and
// the reader under random input.
#include <hash.h>
#include <net_transport.h>
#include <test/net/net_test_util.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {
// The default for the frame helpers and the value the deserializers here expect; a test passes
// other start bytes only to have them refused.
const MessageStartBytes MAGIC{0xfa, 0xbf, 0xb5, 0xda};

// The header comes from the real serializer, so size and checksum fit the payload until a test
// alters the bytes.
std::vector<uint8_t> Frame(const std::string& type, const std::vector<uint8_t>& payload, const MessageStartBytes& magic = MAGIC)
{
    OutgoingMessage msg{type, payload};
    std::vector<uint8_t> bytes;
    V1TransportSerializer(magic).PrepareHeader(msg, bytes);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

/** Feeds bytes; the messages taken out, with their reject flags. */
struct Fed {
    bool ok{true};
    std::vector<std::pair<std::string, std::vector<uint8_t>>> messages;
    std::vector<bool> rejected;
};
// ReadBytes moves the span past what it consumed, so the loop ends when the input is used up. A
// finished message is taken out before more bytes go in, which readies the deserializer for the
// next frame. An unfinished frame stays in the deserializer, and a later Feed call continues it.
// On a header error the messages taken so far are still returned.
Fed Feed(V1TransportDeserializer& d, std::span<const uint8_t> bytes)
{
    Fed out;
    while (!bytes.empty()) {
        if (d.ReadBytes(bytes) < 0) {
            out.ok = false;
            return out;
        }
        if (d.Complete()) {
            // Set by GetMessage. A rejected message is still returned, so messages and flags stay
            // in step by index.
            bool reject;
            ReceivedMessage m = d.GetMessage(1, reject);
            const auto* p = reinterpret_cast<const uint8_t*>(m.m_payload.data());
            out.messages.emplace_back(m.m_type, std::vector<uint8_t>(p, p + m.m_payload.size()));
            out.rejected.push_back(reject);
        }
    }
    return out;
}

// Built by hand so that a size can be announced with no payload behind it. The checksum is left as
// zeros, so this suits tests that end before a message is complete.
std::vector<uint8_t> Header(const std::string& type, uint32_t size, const MessageStartBytes& magic = MAGIC)
{
    std::vector<uint8_t> h(magic.begin(), magic.end());
    std::string cmd = type;
    // Pads the type with zeros to the 12 bytes of the command field.
    cmd.resize(12, '\0');
    h.insert(h.end(), cmd.begin(), cmd.end());
    // Low byte first: 16000001 is 0x00F42401 and is written as 01 24 f4 00.
    for (int i = 0; i < 4; ++i) h.push_back(uint8_t(size >> (8 * i)));
    h.insert(h.end(), 4, 0);
    return h;
}
} // namespace

TEST(TransportTest, HeaderKnownAnswer)
{
    const auto frame = Frame("verack", {});
    // Empty payload: the checksum is the first 4 bytes of SHA256d("").
    EXPECT_EQ(ToHexString(frame), "fabfb5da" "76657261636b000000000000" "00000000" "5df6e0e2");
    V1TransportDeserializer d(MAGIC, 7);
    std::span<const uint8_t> bytes(frame);
    // The header is 4 start bytes, 12 of type, 4 of size and 4 of checksum, 24 in all. With an
    // announced size of 0 the message is complete without a further call.
    EXPECT_EQ(d.ReadBytes(bytes), 24);
    EXPECT_TRUE(d.Complete());
}

TEST(TransportTest, SplitAtEveryOffsetGivesOneEqualMessage)
{
    std::vector<uint8_t> payload(300);
    // Neighbouring bytes differ, so a lost, repeated or shifted byte changes the payload.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 7);
    const auto frame = Frame("block", payload);
    // The frame has 24 + 300 = 324 bytes. Both end values are included, so one of the two halves
    // can be empty.
    for (size_t cut = 0; cut <= frame.size(); ++cut) {
        V1TransportDeserializer d(MAGIC, 1);
        Fed a = Feed(d, std::span(frame).first(cut));
        // Idle means between frames: a single header byte already ends it, and taking out the
        // finished message restores it.
        EXPECT_EQ(d.IsIdle(), cut == 0 || cut == frame.size()) << cut;
        Fed b = Feed(d, std::span(frame).subspan(cut));
        ASSERT_TRUE(a.ok && b.ok) << cut;
        // The message comes out of the first half only when the cut is at 324, otherwise out of
        // the second; joining the lists covers both.
        a.messages.insert(a.messages.end(), b.messages.begin(), b.messages.end());
        ASSERT_EQ(a.messages.size(), 1u) << cut;
        EXPECT_EQ(a.messages[0].first, "block");
        EXPECT_EQ(a.messages[0].second, payload);
        EXPECT_TRUE(d.IsIdle());
    }
    // One byte at a time: every call takes one byte.
    V1TransportDeserializer d(MAGIC, 1);
    for (size_t i = 0; i < frame.size(); ++i) {
        std::span<const uint8_t> one(&frame[i], 1);
        ASSERT_EQ(d.ReadBytes(one), 1);
        EXPECT_EQ(d.Complete(), i + 1 == frame.size());
    }
}

TEST(TransportTest, SizeLimitAndMessageStart)
{
    {
        V1TransportDeserializer d(MAGIC, 1);
        // The largest size allowed: the header is accepted and the payload is awaited.
        const auto h = Header("block", MAX_FRAME_PAYLOAD);
        std::span<const uint8_t> bytes(h);
        EXPECT_EQ(d.ReadBytes(bytes), 24);
        EXPECT_FALSE(d.Complete());
        // The buffer grows with the bytes received, not with the announced size.
        std::vector<uint8_t> chunk(1000, 0);
        std::span<const uint8_t> c(chunk);
        EXPECT_EQ(d.ReadBytes(c), 1000);
        EXPECT_LE(d.BufferedPayloadCapacity(), 1000u + V1TransportDeserializer::PAYLOAD_GROWTH_LIMIT);
    }
    const LogCapture capture(BCLog::NET);
    {
        V1TransportDeserializer d(MAGIC, 1);
        auto h = Header("block", MAX_FRAME_PAYLOAD + 1);
        h.push_back(0xAA); // a payload byte must not be consumed
        std::span<const uint8_t> bytes(h);
        // The call reports failure as a whole instead of the 24 header bytes, and the deserializer
        // drops the header and is idle again.
        EXPECT_EQ(d.ReadBytes(bytes), -1);
        EXPECT_TRUE(d.IsIdle());
        EXPECT_TRUE(capture.Logged("Header error: Size too large (block, 16000001 bytes), peer=1"));
    }
    {
        V1TransportDeserializer d(MAGIC, 2);
        const auto frame = Frame("ping", {1, 2}, {1, 2, 3, 4});
        std::span<const uint8_t> bytes(frame);
        EXPECT_EQ(Feed(d, bytes).ok, false);
        EXPECT_TRUE(capture.Logged("Header error: Wrong MessageStart 01020304 received, peer=2"));
    }
}

TEST(TransportTest, ChecksumAndTypeRejectsKeepTheStream)
{
    const LogCapture capture(BCLog::NET);
    auto bad = Frame("ping", {1, 2, 3, 4, 5, 6, 7, 8});
    // Byte 20 is the first checksum byte, so type and payload stay valid and only the checksum can
    // be the reason for the reject.
    bad[20] ^= 0xFF;
    auto bad_type = Frame("ping", {9});
    // The type starts after the 4 start bytes: "ping" fills its bytes 0 to 3, the zero is byte 4,
    // and byte 5 must be zero as well. The checksum covers the payload alone and still matches.
    bad_type[4 + 5] = 'x'; // a byte after the command's terminating zero
    const auto good = Frame("pong", {1});
    const auto empty_type = Frame("", {2});
    std::vector<uint8_t> stream;
    for (const std::vector<uint8_t>* f : std::vector<const std::vector<uint8_t>*>{&bad, &good, &bad_type, &empty_type}) stream.insert(stream.end(), f->begin(), f->end());
    V1TransportDeserializer d(MAGIC, 3);
    const Fed fed = Feed(d, stream);
    ASSERT_TRUE(fed.ok);
    ASSERT_EQ(fed.messages.size(), 4u);
    // A bad checksum or type costs one message, and the frame behind it is still read. A wrong
    // start or size instead fails the call. An empty type is accepted.
    EXPECT_EQ(fed.rejected, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(fed.messages[1].first, "pong");
    EXPECT_EQ(fed.messages[3].first, "");
    EXPECT_TRUE(capture.Logged("Header error: Wrong checksum (ping, 8 bytes), expected")) << capture.Text();
    EXPECT_TRUE(capture.Logged("Header error: Invalid message type (ping, 1 bytes), peer=3"));
}

TEST(TransportTest, EveryChecksumByteIsCompared)
{
    // Header bytes 20..23 are the checksum: a flip of any one of them
    // refuses the message, the last byte's as the first byte's.
    const auto good = Frame("ping", {1, 2, 3, 4, 5, 6, 7, 8});
    {
        // The untouched frame passes first, so the rejects below can come only from the flipped
        // bit.
        V1TransportDeserializer d(MAGIC, 4);
        EXPECT_EQ(Feed(d, good).rejected, std::vector<bool>{false});
    }
    for (size_t at = 20; at < FRAME_HEADER_SIZE; ++at) {
        auto bad = good;
        bad[at] ^= 0x01;
        V1TransportDeserializer d(MAGIC, 4);
        const Fed fed = Feed(d, bad);
        ASSERT_TRUE(fed.ok) << at;
        ASSERT_EQ(fed.messages.size(), 1u) << at;
        EXPECT_TRUE(fed.rejected[0]) << "checksum byte " << at;
    }
}

TEST(TransportTest, RandomBytesOnRandomSplits)
{
    robustness::Rng rng(0xf4a3e);
    const auto valid = Frame("tx", std::vector<uint8_t>(100, 5));
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes;
        // One to three valid frames of 24 + 100 bytes, then up to five bytes overwritten, so many
        // rounds get past the header checks.
        const int frames = 1 + int(rng.Below(3));
        for (int f = 0; f < frames; ++f) bytes.insert(bytes.end(), valid.begin(), valid.end());
        const int changes = int(rng.Below(6));
        for (int c = 0; c < changes; ++c) bytes[rng.Below(bytes.size())] = uint8_t(rng.Next());
        // About one round in four uses up to 399 purely random bytes instead. Length 0 is
        // possible, and the loop below then does not run.
        if (rng.Below(4) == 0) {
            bytes.resize(size_t(rng.Below(400)));
            for (auto& b : bytes) b = uint8_t(rng.Next());
        }
        V1TransportDeserializer d(MAGIC, 9);
        size_t pos = 0;
        while (pos < bytes.size()) {
            const size_t n = std::min(bytes.size() - pos, size_t(1 + rng.Below(64)));
            std::span<const uint8_t> chunk(bytes.data() + pos, n);
            // Advanced before the chunk is fed, so that the memory bound below counts the bytes of
            // this chunk too.
            pos += n;
            const Fed fed = Feed(d, chunk);
            // After a header error the position of the next frame is unknown, so the round ends.
            if (!fed.ok) break;
            for (const auto& m : fed.messages) EXPECT_LE(m.second.size(), bytes.size());
            // Memory follows the bytes received, never the announced size alone.
            EXPECT_LE(d.BufferedPayloadCapacity(), pos + V1TransportDeserializer::PAYLOAD_GROWTH_LIMIT);
        }
    }
}
