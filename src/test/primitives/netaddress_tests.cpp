// Address byte forms: legacy and BIP155, service ports, disk records.
#include <netaddress.h>
#include <test/primitives/mode_guard.h>
#include <test/primitives/robustness.h>

#include <gtest/gtest.h>

namespace {
const std::vector<uint8_t> V4{1, 2, 3, 4};
const std::vector<uint8_t> INTERNAL_BYTES{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
} // namespace

TEST(NetAddressTest, LegacyAndBip155Forms)
{
    const CService v4(CNetAddr(NETWORK_IPV4, V4), 9000);
    // The legacy form is the 16-byte mapped address, ten zero bytes, ffff and the four IPv4 bytes,
    // followed by the port in big-endian order: 9000 is 0x2328.
    EXPECT_EQ(SerHex(v4), "00000000000000000000ffff010203042328");
    // BIP155 writes the network number 01, the length 04 and the bare address; the port keeps its
    // big-endian form.
    EXPECT_EQ(SerHex(v4, SER_NETWORK, VERSION_ADDR_V2), "0104010203042328");

    const CNetAddr onion(NETWORK_ONION, std::vector<uint8_t>(32, 7));
    // A 32-byte onion key cannot fit the 16-byte legacy field, so zeros are written. The loss is
    // permanent: reading them back gives the default, invalid address.
    EXPECT_EQ(SerHex(onion), std::string(32, '0'));
    CDataStream ss = StreamOf(SerHex(onion));
    CNetAddr back;
    ss >> back;
    EXPECT_TRUE(back == CNetAddr());
    EXPECT_FALSE(back.IsValid());
    EXPECT_EQ(SerHex(onion, SER_NETWORK, VERSION_ADDR_V2), "0420" + ToHexString(std::vector<uint8_t>(32, 7)));

    const CNetAddr internal(NETWORK_INTERNAL, INTERNAL_BYTES);
    const std::string v2 = SerHex(internal, SER_NETWORK, VERSION_ADDR_V2);
    // Internal addresses have no BIP155 number of their own here. They travel as IPv6 (02, length
    // 0x10), a six-byte prefix plus the ten address bytes making 16, and the reader recognises the
    // prefix in both forms.
    EXPECT_EQ(v2, "0210fd6b88c08724" + ToHexString(INTERNAL_BYTES));
    CDataStream s2 = StreamOf(v2, SER_NETWORK, VERSION_ADDR_V2);
    s2 >> back;
    EXPECT_TRUE(back == internal);
    CDataStream s1 = StreamOf(SerHex(internal));
    s1 >> back;
    EXPECT_TRUE(back == internal);
}

TEST(NetAddressTest, Bip155Refusals)
{
    struct Case {
        const char* name;
        std::string hex;
        const char* error;
        bool usable;
    };
    // An empty error means the record must parse, and usable then says whether the address is
    // valid. Skipped records still have to consume their declared length. In the "too long" row
    // fd5802 encodes 0x0258 = 600 bytes, over the 512 limit; in the "oversized length" row
    // fe01000002 encodes 0x02000001, which the compact size reader refuses before any address
    // check.
    const Case cases[] = {
        {"embedded IPv4", "0210" "00000000000000000000ffff01020304", "", false},
        {"embedded old onion", "0210" "fd87d87eeb43" + std::string(20, '1'), "", false},
        {"unknown network skipped", "030a" + std::string(20, '1'), "", false},
        {"too long", "09fd5802" + std::string(1200, '0'), "Address too long: 600 > 512", false},
        {"IPv4 of 16 bytes", "0110" + std::string(32, '1'), "BIP155 IPv4 address with length 16 (should be 4)", false},
        {"IPv6 of 4 bytes", "020401020304", "BIP155 IPv6 address with length 4 (should be 16)", false},
        {"TORv3 of 16", "0410" + std::string(32, '1'), "BIP155 TORv3 address with length 16 (should be 32)", false},
        {"I2P of 16", "0510" + std::string(32, '1'), "BIP155 I2P address with length 16 (should be 32)", false},
        {"CJDNS of 4", "060401020304", "BIP155 CJDNS address with length 4 (should be 16)", false},
        {"oversized length", "02fe01000002", "ReadCompactSize(): size too large", false},
        {"IPv4", "010401020304", "", true},
    };
    for (const auto& c : cases) {
        // Each record is followed by a normal one, which must still read.
        CDataStream ss = StreamOf(c.hex + "010405060708", SER_NETWORK, VERSION_ADDR_V2);
        CNetAddr addr;
        try {
            ss >> addr;
            // Reaching this line means the read succeeded, so a row that expects a refusal fails
            // here instead of passing unnoticed.
            EXPECT_STREQ(c.error, "") << c.name;
            EXPECT_EQ(addr.IsValid(), c.usable) << c.name;
            EXPECT_EQ(addr.GetScopeId(), 0u);
            CNetAddr next;
            ss >> next;
            EXPECT_EQ(next.FormatAddr(), "5.6.7.8") << c.name;
        } catch (const std::ios_base::failure& e) {
            EXPECT_EQ(Msg(e), c.error) << c.name;
        }
    }
}

TEST(NetAddressTest, AddressRecords)
{
    CAddress addr(CService(CNetAddr(NETWORK_IPV4, V4), 8333), 1, 1700000000);
    // 30 bytes are time 4, services 8, address 16 and port 2. In the BIP155 form services of 1
    // take a single byte, so 4 + 1 + 1 + 1 + 4 + 2 = 13.
    EXPECT_EQ(SerHex(addr).size() / 2, 30u);
    EXPECT_EQ(GetSerializeSize(addr, 0), 30u);
    EXPECT_EQ(GetSerializeSize(addr, VERSION_ADDR_V2), 13u);
    // The disk form puts a four-byte format word in front of the 30 bytes.
    EXPECT_EQ(SerHex(addr, SER_STORAGE, 0).size() / 2, 34u);
    EXPECT_EQ(SerHex(addr, SER_NETWORK, VERSION_ADDR_V2).size() / 2, 13u);
    // The word is little-endian, 0x20035b60; its 0x20000000 bit marks a BIP155 body.
    EXPECT_EQ(SerHex(addr, SER_STORAGE, VERSION_ADDR_V2).substr(0, 8), "605b0320");

    // Bit 63 lies far above the 0x02000000 bound on length prefixes, so this round trip fails if
    // that bound is ever applied to the services field.
    addr.m_services = NodeServices(uint64_t{1} << 63);
    CDataStream ss(SER_NETWORK, VERSION_ADDR_V2);
    ss << addr;
    CAddress back;
    ss >> back;
    EXPECT_TRUE(back == addr);

    struct Case {
        const char* word;
        int version;
        const char* error;
    };
    const std::string rest = SerHex(addr, SER_NETWORK, VERSION_ADDR_V2);
    const std::string legacy_rest = SerHex(addr, SER_NETWORK, 0);
    // Read as little-endian, 0x0007ffff is accepted and 0x00080000 is refused, which pins the
    // upper edge for legacy words. 0x20000000 alone is refused, while 0x20000001 is accepted.
    const Case cases[] = {
        {"ffff0700", 0, ""},
        {"01000020", VERSION_ADDR_V2, ""},
        {"00000800", 0, "Unsupported CAddress disk format version"},
        {"00000020", 0, "Unsupported CAddress disk format version"},
    };
    for (const auto& c : cases) {
        // The body has to match the word: only 01000020 is followed by the BIP155 encoding.
        const bool v2 = std::string(c.word) == "01000020";
        CDataStream ds = StreamOf(c.word + (v2 ? rest : legacy_rest), SER_STORAGE, c.version);
        CAddress rec;
        try {
            ds >> rec;
            EXPECT_STREQ(c.error, "") << c.word;
            EXPECT_TRUE(rec == addr) << c.word;
        } catch (const std::ios_base::failure& e) {
            EXPECT_EQ(Msg(e), c.error) << c.word;
        }
    }
}

TEST(RobustnessTest, AddressReaders)
{
    std::vector<CAddress> addrs{CAddress(CService(CNetAddr(NETWORK_IPV4, V4), 1), 1), CAddress(CService(CNetAddr(NETWORK_ONION, std::vector<uint8_t>(32, 3)), 2), 9),
                                CAddress(CService(CNetAddr(NETWORK_INTERNAL, INTERNAL_BYTES), 3), 0)};
    for (int version : {0, VERSION_ADDR_V2}) {
        for (int type : {SER_NETWORK, SER_STORAGE}) {
            // The sample is written with the same type and version that the reader gets, because
            // Exercise first requires the unmodified sample to parse.
            robustness::Exercise<std::vector<CAddress>>(H(SerHex(addrs, type, version)), type, version);
        }
    }
}
