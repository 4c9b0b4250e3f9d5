// Address byte forms as peers and the address file see them: known
// answers, disk format words, and random input for both readers.
#include <netaddress.h>
#include <streams.h>
#include <test/primitives/robustness.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

namespace {
std::string Ser(const CService& s, int version)
{
    CDataStream ss(SER_NETWORK, version);
    ss << s;
    return ToHexString(std::span{reinterpret_cast<const uint8_t*>(ss.data()), ss.size()});
}

CDataStream Disk(uint32_t word, int version)
{
    CDataStream ss(SER_STORAGE, version);
    ss << word << uint32_t(1700000000);
    if (word & (1u << 29)) {
        WriteCompactSize(ss, 1);
        ss << uint8_t(1) << uint8_t(4) << uint8_t(1) << uint8_t(2) << uint8_t(3) << uint8_t(4);
    } else {
        ss << uint64_t(1);
        for (uint8_t b : ParseHexBytes("00000000000000000000ffff01020304")) ss << b;
    }
    ss << uint8_t(0x04) << uint8_t(0xD2);
    return ss;
}
} // namespace

TEST(AddressFormsTest, KnownAnswers)
{
    const CService s(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{1, 2, 3, 4}), 1234);
    EXPECT_EQ(Ser(s, VERSION_ADDR_V2), "010401020304" "04d2");
    EXPECT_EQ(Ser(s, 0), "00000000000000000000ffff01020304" "04d2");
    CDataStream ss(SER_NETWORK, 0);
    ss << CAddress(s, NODE_NETWORK);
    EXPECT_EQ(ss.size(), 30u);

    for (uint32_t word : {220000u, 0u, 0x7FFFFu}) {
        CDataStream d = Disk(word, 0);
        CAddress a;
        d >> a;
        EXPECT_EQ(a.ToString(), "1.2.3.4:1234") << word;
    }
    {
        CDataStream d = Disk(0x20035B60, VERSION_ADDR_V2);
        CAddress a;
        d >> a;
        EXPECT_EQ(a.ToString(), "1.2.3.4:1234");
        EXPECT_EQ(uint64_t(a.m_services), 1u);
    }
    for (auto [word, version] : {std::pair{0x20035B60u, 0}, std::pair{0x00080000u, VERSION_ADDR_V2}}) {
        CDataStream d = Disk(word, version);
        CAddress a;
        try {
            d >> a;
            ADD_FAILURE() << word;
        } catch (const std::ios_base::failure& e) {
            EXPECT_NE(std::string(e.what()).find("Unsupported CAddress disk format version"), std::string::npos);
        }
    }
}

TEST(AddressFormsTest, RandomInputToBothReaders)
{
    const CService onion(CNetAddr(NETWORK_ONION, std::vector<uint8_t>(32, 0x33)), 9);
    CDataStream v2(SER_NETWORK, VERSION_ADDR_V2);
    v2 << CAddress(onion, NODE_NETWORK | NODE_WITNESS, 1700000000);
    const std::vector<unsigned char> sample(reinterpret_cast<const uint8_t*>(v2.data()), reinterpret_cast<const uint8_t*>(v2.data()) + v2.size());
    robustness::Exercise<CAddress>(sample, SER_NETWORK, VERSION_ADDR_V2, 2000);
    robustness::Exercise<CAddress>(sample, SER_NETWORK, 0, 500);
    robustness::Exercise<CNetAddr>(std::vector<unsigned char>(sample.begin() + 5, sample.end() - 2), SER_NETWORK, VERSION_ADDR_V2, 2000);

    CDataStream disk(SER_STORAGE, VERSION_ADDR_V2);
    disk << CAddress(onion, NODE_NETWORK, 1700000000);
    const std::vector<unsigned char> disk_sample(reinterpret_cast<const uint8_t*>(disk.data()),
                                                 reinterpret_cast<const uint8_t*>(disk.data()) + disk.size());
    robustness::Exercise<CAddress>(disk_sample, SER_STORAGE, VERSION_ADDR_V2, 2000);

    // Whatever reads back is a well-formed address: its text and forms work.
    robustness::ExerciseWith(sample, [](const std::vector<unsigned char>& bytes) {
        CDataStream ss(std::span<const uint8_t>(bytes), SER_NETWORK, VERSION_ADDR_V2);
        CAddress a;
        ss >> a;
        (void)a.ToString();
        (void)a.GetGroupKey({});
        (void)a.GetKeyBytes();
        (void)a.IsPubliclyRoutable();
        CDataStream out(SER_NETWORK, VERSION_ADDR_V2);
        out << a;
    }, 2000);
}
