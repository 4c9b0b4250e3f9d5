// Message capture: the record format, appending, a failing directory, and
// whole records from concurrent senders.
#include <net_capture.h>
#include <test/net/net_test_util.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <thread>

namespace {
/** A fresh directory under the system's temporary directory, removed after. */
struct Record {
    int64_t time;
    std::string type;
    std::vector<uint8_t> payload;
};

std::vector<Record> ReadRecords(const fs::path& file, bool& whole)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Record> out;
    size_t pos = 0;
    whole = true;
    while (pos < bytes.size()) {
        if (bytes.size() - pos < 24) {
            whole = false;
            break;
        }
        Record r;
        std::memcpy(&r.time, bytes.data() + pos, 8);
        r.type.assign(bytes.data() + pos + 8, 12);
        r.type.resize(std::strlen(r.type.c_str()) < 12 ? std::strlen(r.type.c_str()) : 12);
        uint32_t n;
        std::memcpy(&n, bytes.data() + pos + 20, 4);
        if (bytes.size() - pos - 24 < n) {
            whole = false;
            break;
        }
        r.payload.assign(bytes.begin() + long(pos) + 24, bytes.begin() + long(pos) + 24 + n);
        out.push_back(std::move(r));
        pos += 24 + n;
    }
    return out;
}

const CAddress V6PEER(CService(CNetAddr(NETWORK_IPV6, std::vector<uint8_t>{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), 8333),
                      NODE_NONE);
} // namespace

TEST(CaptureTest, RecordsAndDirectory)
{
    const TempDir dir;
    SetMockTime(1700000000);
    WriteCapturedMessageIn(dir.path(), V6PEER, "verack", {}, false);
    const std::vector<uint8_t> payload{1, 2, 3};
    WriteCapturedMessageIn(dir.path(), V6PEER, "abcdefghijkl", payload, false);
    WriteCapturedMessageIn(dir.path(), V6PEER, "ping", payload, true);
    SetMockTime(0);
    const fs::path peer_dir = dir.path() / "message_capture" / "[2001_db8__1]_8333";
    ASSERT_TRUE(fs::is_directory(peer_dir));
    EXPECT_EQ(fs::file_size(peer_dir / "msgs_sent.dat"), 24u + 24u + 3u);
    bool whole;
    const auto sent = ReadRecords(peer_dir / "msgs_sent.dat", whole);
    ASSERT_TRUE(whole);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].time, 1700000000LL * 1000000);
    EXPECT_EQ(sent[0].type, "verack");
    EXPECT_TRUE(sent[0].payload.empty());
    EXPECT_EQ(sent[1].type, "abcdefghijkl");
    EXPECT_EQ(sent[1].payload, payload);
    const auto recv = ReadRecords(peer_dir / "msgs_recv.dat", whole);
    ASSERT_EQ(recv.size(), 1u);
    // Appended: earlier records stay.
    WriteCapturedMessageIn(dir.path(), V6PEER, "pong", {}, true);
    EXPECT_EQ(ReadRecords(peer_dir / "msgs_recv.dat", whole).size(), 2u);
}

TEST(CaptureTest, AFailingCaptureIsLoggedOnceAndTheMessageGoesOn)
{
    const LogCapture capture;
    const TempDir dir;
    // A directory that cannot be made: its parent is a regular file.
    std::ofstream(dir.path() / "message_capture") << "x";
    EXPECT_THROW(WriteCapturedMessageIn(dir.path(), V6PEER, "ping", {}, false), fs::filesystem_error);
    CaptureMessageFn saved = g_capture_message;
    g_capture_message = [&](const CAddress& a, const std::string& t, std::span<const unsigned char> d, bool in) {
        WriteCapturedMessageIn(dir.path(), a, t, d, in);
    };
    // Failures are remembered per peer for the process's life: each run uses a peer of its own.
    static uint16_t run = 0;
    const CAddress peer(CService(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{10, 9, 8, 7}), uint16_t(4242 + run++)), NODE_NONE);
    for (int i = 0; i < 3; ++i) EXPECT_NO_THROW(CaptureMessage(peer, "ping", {}, false));
    g_capture_message = saved;
    const std::string text = capture.Text();
    const std::string line = "Message capture for peer " + peer.ToString() + " failed";
    ASSERT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos);
}

TEST(CaptureTest, ConcurrentSendersWriteWholeRecords)
{
    const TempDir dir;
    const CAddress peer(CService(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{10, 0, 0, 1}), 1), NODE_NONE);
    auto sender = [&](uint8_t tag) {
        for (int i = 0; i < 1000; ++i) {
            const std::vector<uint8_t> payload(size_t(1 + (i * 37) % 3000), tag);
            WriteCapturedMessageIn(dir.path(), peer, tag == 1 ? "tx" : "inv", payload, false);
        }
    };
    std::thread a(sender, 1), b(sender, 2);
    a.join();
    b.join();
    bool whole;
    const auto records = ReadRecords(CaptureDirectory(dir.path(), peer) / "msgs_sent.dat", whole);
    ASSERT_TRUE(whole);
    ASSERT_EQ(records.size(), 2000u);
    for (const auto& r : records) {
        const uint8_t tag = r.type == "tx" ? 1 : 2;
        ASSERT_TRUE(r.type == "tx" || r.type == "inv") << r.type;
        for (uint8_t b : r.payload) ASSERT_EQ(b, tag);
    }
}
