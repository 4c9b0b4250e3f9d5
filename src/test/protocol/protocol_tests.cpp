// Peer message payloads: known bytes, differential indexes, compact blocks,
// committee shares and the version message.
#include <protocol.h>
#include <test/primitives/mode_guard.h>
#include <test/primitives/robustness.h>

#include <gtest/gtest.h>

// Checks peer message payloads in both directions: objects are written and compared with known
// hex, and hand-built hex or streams are read back for a value or an exact error text.
// PeerMessageBuilder turns a type name and its arguments into message bytes, while StreamOf and
// ReadError feed hex to the readers. Tests that handle compact block headers set their mode
// through a ModeGuard first. The last test passes valid encodings to the robustness harness.
TEST(ProtocolTest, BuiltPayloads)
{
    const PeerMessageBuilder builder(NET_PROTOCOL_VERSION);
    OutgoingMessage pong = builder.Build("pong", uint64_t{1});
    EXPECT_EQ(pong.m_type, "pong");
    EXPECT_EQ(ToHexString(pong.data), "0100000000000000");
    // The bytes are the count 01, the type 2 as four little-endian bytes 02000000, then 32 zero
    // bytes of hash.
    OutgoingMessage inv = builder.Build("inv", std::vector<CInv>{CInv(2, uint256())});
    EXPECT_EQ(ToHexString(inv.data), "0102000000" + std::string(64, '0'));
    // On the network a locator starts with a version: 80110100 is 0x00011180, or 70016,
    // little-endian. The next 01 counts its hashes.
    OutgoingMessage getheaders = builder.Build("getheaders", CBlockLocator({uint256::ONE}), uint256());
    EXPECT_EQ(ToHexString(getheaders.data).substr(0, 10), "8011010001");
    // When hashing, the version is left out, so the count comes first.
    EXPECT_EQ(SerHex(CBlockLocator({uint256::ONE}), SER_GETHASH).substr(0, 2), "01");

    BlockTransactionsRequest req;
    req.indexes = {0, 1, 5};
    // Past the 64 hex digits of the block hash stand the count 3 and the gaps: 0, then 1-0-1=0,
    // then 5-1-1=3.
    EXPECT_EQ(SerHex(req).substr(64), "03000003");
    // Indexes must rise strictly. A repeated 3 would need the gap 3-3-1=-1, so writing fails.
    req.indexes = {3, 3};
    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
    try {
        ss << req;
        ADD_FAILURE();
    } catch (const std::ios_base::failure& e) {
        EXPECT_EQ(Msg(e), "differential value overflow");
    }
}

TEST(ProtocolTest, MalformedPayloads)
{
    ModeGuard mode(true);
    const std::string hash(64, '0');
    CBlockHeaderAndShortTxIDs cmpct;
    cmpct.header.proof.challenge = CScript() << OP_TRUE;
    const std::string header_and_nonce = SerHex(cmpct.header) + "0000000000000000";
    struct Case {
        const char* name;
        std::function<std::string()> read;
        const char* error;
    };
    // In the first case fdff7f is 32767 and fd0080 is 32768, so the second index would be
    // 32767+1+32768=65536, one past the limit. Index 65535 alone still reads, which the empty
    // error text stands for. In the third, fe00000100 is 65536 and fails in the field itself.
    const Case cases[] = {
        {"deltas past 65535", [&] { return ReadError<BlockTransactionsRequest>(hash + "02" "fdff7f" "fd0080"); }, "differential value overflow"},
        {"index 65535", [&] { return ReadError<BlockTransactionsRequest>(hash + "01" "fdffff"); }, ""},
        {"prefilled index 65536", [&] { return ReadError<CBlockHeaderAndShortTxIDs>(header_and_nonce + "00" "01" "fe00000100"); }, "CompactSize exceeds limit of type"},
        {"short payload", [&] { return ReadError<CInv>("0100"); }, "CDataStream::read(): end of data"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.read(), c.error) << c.name;

    // 65,000 short ids and 600 prefilled transactions overflow 16 bits.
    CDataStream ss = StreamOf(header_and_nonce);
    // Both counts fit 16 bits alone; their sum, 65600, does not.
    WriteCompactSize(ss, 65000);
    const std::vector<unsigned char> ids(6 * 65000, 0);
    ss.write(std::as_bytes(std::span{ids}));
    WriteCompactSize(ss, 600);
    CMutableTransaction mtx;
    mtx.vin.emplace_back(uint256::ONE, 0);
    mtx.vout.emplace_back(CBlindableAsset(CAsset(uint256::ONE)), CBlindableValue(1), CScript());
    // An index field of 0 keeps every record within its own limit, and the records are complete,
    // so the reader reaches the check of the sum instead of running out of data.
    for (int i = 0; i < 600; ++i) ss << Using<CompactSizeFieldFormatter<true>>(static_cast<const uint16_t&>(uint16_t(0))) << mtx;
    CBlockHeaderAndShortTxIDs big;
    try {
        ss >> big;
        ADD_FAILURE();
    } catch (const std::ios_base::failure& e) {
        EXPECT_EQ(Msg(e), "indexes overflowed 16 bits");
    }
}

TEST(ProtocolTest, CompactBlockRoundTripAndKeys)
{
    ModeGuard mode(true);
    CBlockHeaderAndShortTxIDs c;
    c.header.nTime = 5;
    c.header.proof.challenge = CScript() << OP_TRUE;
    c.nonce = 77;
    // The first id is the largest that fits the six bytes a short id takes.
    c.shorttxids = {0xFFFFFFFFFFFFULL, 1};
    CMutableTransaction mtx;
    mtx.vin.emplace_back(COutPoint(), CScript() << OP_TRUE << OP_TRUE);
    mtx.vout.emplace_back(CBlindableAsset(CAsset(uint256::ONE)), CBlindableValue(1), CScript());
    c.prefilledtxn.push_back({0, MakeTransactionRef(mtx)});
    const std::string hex = SerHex(c);
    CDataStream ss = StreamOf(hex);
    CBlockHeaderAndShortTxIDs back;
    ss >> back;
    EXPECT_EQ(back.shorttxids, c.shorttxids);
    EXPECT_EQ(SerHex(back), hex);
    // The fields of c were set by hand, so its keys must be derived by this call. Reading has
    // already derived them for back.
    c.FillShortTxIDSelector();
    EXPECT_EQ(back.GetShortIDKey0(), c.GetShortIDKey0());
    // This is 2^48, one more than six bytes can hold, so the writer must throw rather than cut it.
    c.shorttxids.push_back(0x1000000000000ULL);
    EXPECT_THROW(SerHex(c), std::ios_base::failure);
}

TEST(ProtocolTest, CommitteeShareAndVersion)
{
    // A 70-byte key is skipped, leaves the key invalid and the vectors follow.
    const std::string share = std::string(64, '1') + "46" + std::string(140, '2') + "0101" "00" "0103" "0104";
    CDataStream ss = StreamOf(share);
    CommitteeShare cs;
    // After 32 bytes, 0x46 announces the 70 key bytes to skip. Then 0101 gives share1, 00 an empty
    // share2, and 0103 and 0104 the last two.
    ss >> cs;
    EXPECT_FALSE(cs.pubkey.IsValid());
    EXPECT_EQ(ToHexString(cs.share1), "01");
    EXPECT_TRUE(cs.share2.empty());
    EXPECT_EQ(ToHexString(cs.share4), "04");
    EXPECT_TRUE(ss.empty());
    EXPECT_FALSE(CommitteeShare().pubkey.IsValid());

    VersionPayload v;
    v.their_addr = CService(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{1, 2, 3, 4}), 8333);
    v.user_agent = "/korvane/";
    const PeerMessageBuilder builder(209);
    OutgoingMessage msg = builder.Build("version", v);
    const std::string hex = ToHexString(msg.data);
    // The payload's own version is still 70016, though the builder was made with 209.
    EXPECT_EQ(hex.substr(0, 8), "80110100");
    // IPv4 is written as a mapped IPv6 address: ten zero bytes, ffff, the four address bytes, then
    // port 8333 big-endian as 208d.
    EXPECT_NE(hex.find("00000000000000000000ffff01020304208d"), std::string::npos);
    EXPECT_NE(hex.find(std::string(36, '0')), std::string::npos);

    EXPECT_EQ(OutpointBloomKey(COutPoint(uint256::ONE, 3)).size(), 36u);
}

TEST(RobustnessTest, PayloadReaders)
{
    ModeGuard mode(true);
    CBlockHeaderAndShortTxIDs c;
    c.header.proof.challenge = CScript() << OP_TRUE;
    c.shorttxids = {1, 2};
    robustness::Exercise<CBlockHeaderAndShortTxIDs>(H(SerHex(c)), SER_NETWORK, NET_PROTOCOL_VERSION);
    BlockTransactionsRequest req;
    // These encode as the gaps 1, 2 and 4, so the sample holds nonzero differences.
    req.indexes = {1, 4, 9};
    robustness::Exercise<BlockTransactionsRequest>(H(SerHex(req)), SER_NETWORK, NET_PROTOCOL_VERSION);
    CommitteeShare share;
    share.share1 = {1, 2};
    robustness::Exercise<CommitteeShare>(H(SerHex(share)), SER_NETWORK, NET_PROTOCOL_VERSION);
}
