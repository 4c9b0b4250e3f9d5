// Addresses, services and subnets: text forms, classification, groups,
// reachability, socket structures and subnet matching.
#include <netaddress.h>
#include <netbase.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {
// Pins down how addresses, services and subnets are parsed, printed, ordered, classified and
// matched, mostly through tables of inputs with their expected results. The small helpers build
// addresses from octets, from 16 raw bytes, from numeric text or from an onion key, and the tests
// feed these to the code under test. Numeric text goes through the platform resolver with lookups
// off, so no name is looked up. Many checks start from a known value to show that a refused call
// leaves its target alone.
CNetAddr V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) { return CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{a, b, c, d}); }

// Takes 32 hex digits through SetFromLegacyBytes(), which recognises special prefixes, so the
// result may be an IPv4 or internal address and not IPv6. A wrong length is reported, but the
// helper carries on.
CNetAddr V6(const std::string& hex)
{
    const auto bytes = ParseHexBytes(hex);
    EXPECT_EQ(bytes.size(), 16u) << hex;
    CNetAddr a;
    a.SetFromLegacyBytes(bytes);
    return a;
}

// The false forbids a name lookup, so text that is not numeric fails the check and a default
// address is returned.
CNetAddr Numeric(const std::string& text)
{
    CNetAddr a;
    EXPECT_TRUE(ResolveHost(text, a, false, ResolveWithGetAddrInfo)) << text;
    return a;
}

std::string Hex(const std::vector<unsigned char>& v) { return ToHexString(v); }

// Keys differ in their first byte alone, which the ordering and group tests rely on.
CNetAddr Onion(uint8_t first)
{
    std::vector<uint8_t> key(32, 0x5A);
    key[0] = first;
    return CNetAddr(NETWORK_ONION, key);
}
} // namespace

TEST(NetAddressText, IPv6Compression)
{
    // Only one run of zero groups is shortened. In 2001:db8:0:0:1:0:0:1 the two runs are equally
    // long and the first wins; a single zero group, as in the fifth case, stays written out. A
    // scope other than 0 is added after a percent sign.
    const struct {
        const char* hex;
        uint32_t scope;
        const char* text;
    } cases[] = {
        {"00000000000000000000000000000000", 0, "::"},
        {"00000000000000000000000000000001", 0, "::1"},
        {"20010db8000000000001000000000001", 0, "2001:db8::1:0:0:1"},
        {"fe800000000000000000000000000001", 3, "fe80::1%3"},
        {"20010db8000100000001000100010001", 0, "2001:db8:1:0:1:1:1:1"},
        {"00010000000000000000000000000000", 0, "1::"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatIPv6(ParseHexBytes(c.hex), c.scope), c.text);
    }
    EXPECT_EQ(CNetAddr().FormatAddr(), "::");
    EXPECT_EQ(CService().FormatAddrPort(), "[::]:0");
    EXPECT_FALSE(CNetAddr().IsValid());
    EXPECT_EQ(CService(V4(1, 2, 3, 4), 1234).ToString(), "1.2.3.4:1234");
    EXPECT_EQ(CService(V6("00000000000000000000000000000001"), 1234).ToString(), "[::1]:1234");
    CNetAddr cjdns(NETWORK_CJDNS, ParseHexBytes("fc000000000000000000000000000001"));
    // CJDNS addresses print in IPv6 form, so they too need brackets to keep the port apart.
    EXPECT_EQ(CService(cjdns, 8).ToString(), "[fc00::1]:8");
}

TEST(NetAddressText, LegacyPrefixes)
{
    // An IPv4-mapped IPv6 address is stored as plain IPv4, and LegacyBytes() puts the mapping
    // prefix back.
    const CNetAddr mapped = V6("00000000000000000000ffff01020304");
    EXPECT_TRUE(mapped.IsIPv4());
    EXPECT_EQ(mapped.FormatAddr(), "1.2.3.4");
    EXPECT_EQ(ToHexString(mapped.LegacyBytes()), "00000000000000000000ffff01020304");

    // Bytes with this prefix are not kept as an IPv6 address; the result equals a default one.
    EXPECT_TRUE(V6("fd87d87eeb43ffffffffffffffffffff") == CNetAddr());

    const CNetAddr internal = V6("fd6b88c0872401020304050607080910");
    EXPECT_TRUE(internal.IsInternal());
    EXPECT_EQ(ToHexString(internal.LegacyBytes()), "fd6b88c0872401020304050607080910");
    // Six of the 16 bytes are the prefix. The other ten make 80 bits, which is 16 base32
    // characters at five bits each.
    EXPECT_EQ(internal.FormatAddr().size(), 16u + std::string(".internal").size());

    for (const CNetAddr& a : std::vector<CNetAddr>{Onion(1), CNetAddr(NETWORK_I2P, std::vector<uint8_t>(32, 9)), CNetAddr(NETWORK_CJDNS, ParseHexBytes("fc000000000000000000000000000001"))}) {
        // These networks do not fit the old 16-byte form, so it comes out as zeros. That holds for
        // CJDNS too, although its address is 16 bytes long.
        EXPECT_EQ(ToHexString(a.LegacyBytes()), std::string(32, '0'));
        EXPECT_FALSE(a.HasV1Form());
        EXPECT_EQ(a.GetAddressBytes().size(), a.GetAddrBytes().size());
    }
}

TEST(NetAddressText, OverlayNames)
{
    const CNetAddr onion = Onion(0x42);
    const std::string name = onion.FormatAddr();
    // The name encodes 35 bytes: a 32-byte key, two checksum bytes and a version byte. That is 280
    // bits, or 56 characters, plus six for the suffix.
    ASSERT_EQ(name.size(), 56u + 6u);
    CNetAddr back;
    ASSERT_TRUE(back.SetOverlayName(name));
    EXPECT_TRUE(back == onion);

    std::string upper_base = name;
    // Only the base32 part is raised to upper case; it is read without regard to case, but the
    // suffix ".ONION" is refused below.
    for (size_t i = 0; i < 56; ++i) upper_base[i] = char(std::toupper(upper_base[i]));
    EXPECT_TRUE(CNetAddr().SetOverlayName(upper_base));

    const CNetAddr i2p(NETWORK_I2P, std::vector<uint8_t>(32, 0xA7));
    const std::string i2p_name = i2p.FormatAddr();
    // 32 bytes are 256 bits, which need 52 base32 characters without padding; the suffix adds
    // eight.
    ASSERT_EQ(i2p_name.size(), 52u + 8u);
    ASSERT_TRUE(back.SetOverlayName(i2p_name));
    EXPECT_TRUE(back == i2p);
    // Unlike the onion suffix, this one is accepted in upper case.
    EXPECT_TRUE(CNetAddr().SetOverlayName(i2p_name.substr(0, 52) + ".B32.I2P"));

    // Each refusal leaves the address as it was.
    std::string bad_checksum = name;
    // Character 53 carries bits 265 to 269, which lie within the checksum (bits 256 to 271), so
    // the key and version stay intact and the checksum alone is wrong.
    bad_checksum[53] = bad_checksum[53] == 'a' ? 'b' : 'a';
    std::string bad_version = ToBase32String(std::vector<unsigned char>(35, 0)) + ".onion";
    const std::string refused[] = {
        bad_checksum,
        bad_version,
        name.substr(1),                                // 55 base32 characters
        "a" + name,                                    // 57
        name.substr(0, 56) + ".ONION",                 // suffix case matters for onion
        i2p_name.substr(1),                            // 59
        "a" + i2p_name,                                // 61
        std::string(name) + std::string("\0x", 2),     // NUL after a valid name
        ".onion",
        "",
    };
    for (const std::string& text : refused) {
        // Starting from a valid address makes a partly written result visible.
        CNetAddr a = V4(9, 9, 9, 9);
        EXPECT_FALSE(a.SetOverlayName(text)) << text;
        EXPECT_TRUE(a == V4(9, 9, 9, 9));
    }
    // Read as a C string this would equal the valid name, so the check has to cover the whole
    // length of the std::string.
    std::string with_nul = name;
    with_nul.push_back('\0');
    EXPECT_FALSE(CNetAddr().SetOverlayName(with_nul));

    CNetAddr internal = V4(9, 9, 9, 9);
    EXPECT_FALSE(internal.SetInternalName(""));
    EXPECT_TRUE(internal == V4(9, 9, 9, 9));
    ASSERT_TRUE(internal.SetInternalName("seed.example"));
    CNetAddr again;
    again.SetInternalName("seed.example");
    // The address is derived from the name alone, so the same name gives the same address again.
    EXPECT_TRUE(internal == again);
    EXPECT_TRUE(internal.IsInternal());
}

TEST(NetAddressText, OrderAndScope)
{
    CNetAddr a, b;
    // The byte vector is a temporary that lives until the end of this statement. Keeping the cast
    // pointer in a variable would leave it dangling.
    a = CNetAddr(*reinterpret_cast<const in6_addr*>(ParseHexBytes("fe800000000000000000000000000001").data()), 1);
    b = CNetAddr(*reinterpret_cast<const in6_addr*>(ParseHexBytes("fe800000000000000000000000000001").data()), 2);
    // The scope shows in the text but is not part of equality, for addresses or for services.
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.FormatAddr(), "fe80::1%1");
    EXPECT_TRUE(CService(a, 5) == CService(b, 5));
    // Order goes by network before bytes: the highest IPv4 address sorts below ::1, and the
    // highest IPv6 address below an onion key starting with 0.
    EXPECT_TRUE(V4(255, 255, 255, 255) < V6("00000000000000000000000000000001"));
    EXPECT_TRUE(V6("ffffffffffffffffffffffffffffffff") < Onion(0));

    in_addr v4{};
    in6_addr v6{};
    // The fill pattern shows that a refused conversion does not touch the output.
    std::memset(&v4, 0xAB, sizeof(v4));
    std::memset(&v6, 0xAB, sizeof(v6));
    EXPECT_FALSE(V6("20010db9000000000000000000000001").ToInAddr(&v4));
    EXPECT_FALSE(V4(1, 2, 3, 4).ToIn6Addr(&v6));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&v4)[0], 0xAB);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&v6)[0], 0xAB);
}

TEST(NetAddressClass, ValidityAndRoutability)
{
    const struct {
        const char* text;
        bool valid;
        bool routable;
    } cases[] = {
        {"0.0.0.0", false, false},         {"255.255.255.255", false, false}, {"0.0.0.1", true, false},
        {"127.0.0.1", true, false},        {"::", false, false},              {"::1", true, false},
        {"2001:db8::1", false, false},     {"2001:db9::1", true, true},       {"172.15.0.1", true, true},
        {"172.32.0.1", true, true},        {"172.16.0.1", true, false},       {"172.31.255.255", true, false},
        {"100.63.0.1", true, true},        {"100.64.0.1", true, false},       {"100.127.0.1", true, false},
        {"10.1.2.3", true, false},         {"192.168.1.1", true, false},      {"169.254.1.1", true, false},
        {"198.18.0.1", true, false},       {"198.19.0.1", true, false},       {"192.0.2.1", true, false},
        {"198.51.100.1", true, false},     {"203.0.113.1", true, false},      {"fe80::1", true, false},
        {"fc00::1", true, false},          {"fd00::1", true, false},          {"2001:10::1", true, false},
        {"2001:20::1", true, false},       {"2001::1", true, true},           {"2002:102:304::", true, true},
        {"8.8.8.8", true, true},
    };
    for (const auto& c : cases) {
        const CNetAddr a = Numeric(c.text);
        EXPECT_EQ(a.IsValid(), c.valid) << c.text;
        EXPECT_EQ(a.IsPubliclyRoutable(), c.routable) << c.text;
    }
    EXPECT_TRUE(CNetAddr(NETWORK_CJDNS, ParseHexBytes("fc000000000000000000000000000001")).IsPubliclyRoutable());
    // A CJDNS address must start with FC, so one starting with FD is invalid.
    EXPECT_FALSE(CNetAddr(NETWORK_CJDNS, ParseHexBytes("fd000000000000000000000000000001")).IsValid());
    EXPECT_TRUE(Onion(3).IsPubliclyRoutable());
    EXPECT_TRUE(Numeric("0.0.0.0").IsUnspecified());
    EXPECT_TRUE(Numeric("::").IsUnspecified());
    EXPECT_FALSE(Onion(0).IsUnspecified());
}

TEST(NetAddressClass, GroupKeys)
{
    // An empty map makes grouping fall back to address prefixes.
    const std::vector<bool> no_asmap;
    const struct {
        const char* text;
        const char* key;
    } cases[] = {
        {"1.2.3.4", "010102"},
        {"2002:102:304::", "010102"},
        {"64:ff9b::102:304", "010102"},
        {"::ffff:0:102:304", "010102"},
        {"2001:0:0:0:0:0:fefd:fcfb", "010102"},
        {"2001:470:ab00::", "0220010470af"},
        {"2001:470:afff::", "0220010470af"},
        {"2001:470:1b00::", "02200104701f"},
        {"2001:4860:1::", "0220014860"},
        {"2001:4860:ffff::", "0220014860"},
        {"127.0.0.1", "00"},
        {"10.0.0.1", "00"},
        {"::1", "00"},
    };
    for (const auto& c : cases) EXPECT_EQ(Hex(Numeric(c.text).GetGroupKey(no_asmap)), c.key) << c.text;
    // Teredo stores the IPv4 address inverted: fefd:fcfb with every bit flipped is 0102:0304.
    EXPECT_EQ(Numeric("2001:0:0:0:0:0:fefd:fcfb").GetEmbeddedIPv4(), 0x01020304u);
    // Four bits of an onion key count, so 4A and 41 fall together and 5A does not.
    EXPECT_EQ(Onion(0x4A).GetGroupKey(no_asmap), Onion(0x41).GetGroupKey(no_asmap));
    EXPECT_NE(Onion(0x4A).GetGroupKey(no_asmap), Onion(0x5A).GetGroupKey(no_asmap));
    // Twelve bits count for CJDNS, as its first byte is fixed: fc stays, and 12 becomes 1f.
    EXPECT_EQ(Hex(CNetAddr(NETWORK_CJDNS, ParseHexBytes("fc123400000000000000000000000001")).GetGroupKey(no_asmap)), "05fc1f");
    CNetAddr internal;
    internal.SetInternalName("x");
    // One network byte and the ten address bytes: the whole address counts, so different internal
    // addresses do not share a group.
    EXPECT_EQ(internal.GetGroupKey(no_asmap).size(), 11u);
    EXPECT_EQ(internal.GetGroupKey(no_asmap)[0], NETWORK_INTERNAL);
}

namespace {
/** An AS map that answers 64512 for every address: one RETURN instruction
 *  (the type bit 0) and the AS number as 1 + 2^15 + a 16-bit remainder
 *  (class bits 1, 0). */
std::vector<bool> EveryoneInAs64512()
{
    std::vector<bool> bits;
    // Appends the lowest n bits of v, highest first, the order in which the map is read.
    auto push = [&](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) bits.push_back((v >> i) & 1);
    };
    push(0, 1);
    push(0b10, 2);
    // The remainder is 64512 - 1 - 32768 = 31743, which fits in 16 bits and brings the map to 19
    // bits.
    push(64512 - 1 - (1u << 15), 16);
    return bits;
}
} // namespace

TEST(NetAddressClass, AsNumbersAndReachability)
{
    const std::vector<bool> asmap = EveryoneInAs64512();
    ASSERT_EQ(Numeric("8.8.8.8").GetAsNumber(asmap), 64512u);
    // The AS number follows as four bytes, lowest first: 64512 is 0xFC00, hence 00 fc 00 00. IPv4
    // and IPv6 share the leading 02, so one AS is one group across both.
    EXPECT_EQ(Hex(Numeric("8.8.8.8").GetGroupKey(asmap)), "0200fc0000");
    EXPECT_EQ(Hex(Numeric("2001:4860::8888").GetGroupKey(asmap)), "0200fc0000");
    // 0 means no AS number. It is given for private and overlay addresses even with a map that
    // answers everything, and for any address when the map is empty.
    EXPECT_EQ(Numeric("10.0.0.1").GetAsNumber(asmap), 0u);
    EXPECT_EQ(Onion(1).GetAsNumber(asmap), 0u);
    EXPECT_EQ(Numeric("8.8.8.8").GetAsNumber({}), 0u);

    const CNetAddr v4 = Numeric("8.8.8.8"), v6 = Numeric("2001:4860::8888"), six2four = Numeric("2002:102:304::1");
    const CNetAddr teredo = Numeric("2001:0:0:0:0:0:fefd:fcfb"), onion = Onion(7);
    const CNetAddr i2p(NETWORK_I2P, std::vector<uint8_t>(32, 1));
    const CNetAddr cjdns(NETWORK_CJDNS, ParseHexBytes("fc000000000000000000000000000001"));
    // An onion address scores as private for another onion peer or when no partner is given, but
    // drops to the default for an IPv6 one.
    EXPECT_EQ(onion.GetReachabilityScore(&onion), REACHABILITY_PRIVATE);
    EXPECT_EQ(onion.GetReachabilityScore(nullptr), REACHABILITY_PRIVATE);
    EXPECT_EQ(onion.GetReachabilityScore(&v6), REACHABILITY_DEFAULT);
    for (const CNetAddr* partner : {&v4, &v6, &teredo, &onion}) EXPECT_EQ(v4.GetReachabilityScore(partner), REACHABILITY_IPV4);
    EXPECT_EQ(v4.GetReachabilityScore(&i2p), REACHABILITY_DEFAULT);
    EXPECT_EQ(v4.GetReachabilityScore(&cjdns), REACHABILITY_DEFAULT);
    // 2002:102:304::1 is tunnelled over IPv4, so it ranks as weak where a native IPv6 address
    // ranks as strong.
    EXPECT_EQ(six2four.GetReachabilityScore(&v6), REACHABILITY_IPV6_WEAK);
    EXPECT_EQ(v6.GetReachabilityScore(&v6), REACHABILITY_IPV6_STRONG);
    EXPECT_EQ(teredo.GetReachabilityScore(&teredo), REACHABILITY_TEREDO);
    EXPECT_EQ(cjdns.GetReachabilityScore(&cjdns), REACHABILITY_PRIVATE);
    CNetAddr internal;
    internal.SetInternalName("n");
    // The cast gives the null entry the same pointer type as the others, without which the list's
    // type could not be deduced.
    for (const CNetAddr* partner : {&v4, &v6, &onion, static_cast<const CNetAddr*>(nullptr)}) {
        EXPECT_EQ(internal.GetReachabilityScore(partner), REACHABILITY_NONE);
        EXPECT_EQ(Numeric("10.0.0.1").GetReachabilityScore(partner), REACHABILITY_NONE);
    }
}

TEST(NetServiceTest, SocketAddressesAndKeys)
{
    const CService s(V4(1, 2, 3, 4), 1234);
    // The key is the 16-byte legacy form followed by the port, high byte first: 1234 is 04d2.
    EXPECT_EQ(Hex(s.GetKeyBytes()), "00000000000000000000ffff0102030404d2");

    sockaddr_storage storage{};
    // len goes in as the room available and comes out as the size used, so it shrinks to that of
    // sockaddr_in.
    unsigned int len = sizeof(sockaddr_in6);
    ASSERT_TRUE(s.ToSockAddr(reinterpret_cast<sockaddr*>(&storage), &len));
    EXPECT_EQ(len, sizeof(sockaddr_in));
    CService back;
    ASSERT_TRUE(back.SetFromSockAddr(reinterpret_cast<const sockaddr*>(&storage)));
    EXPECT_TRUE(back == s);

    const CService v6(V6("00000000000000000000000000000001"), 80);
    // The room is now too small for an IPv6 address: the call refuses and leaves len as it was.
    len = sizeof(sockaddr_in);
    EXPECT_FALSE(v6.ToSockAddr(reinterpret_cast<sockaddr*>(&storage), &len));
    EXPECT_EQ(len, sizeof(sockaddr_in));
    EXPECT_FALSE(CService(Onion(1), 9).ToSockAddr(reinterpret_cast<sockaddr*>(&storage), &len));

    sockaddr_in6 mapped{};
    mapped.sin6_family = AF_INET6;
    mapped.sin6_port = htons(77);
    std::memcpy(&mapped.sin6_addr, ParseHexBytes("00000000000000000000ffff01020304").data(), 16);
    // A dual-stack socket reports IPv4 peers in this mapped form, so the service must come out as
    // plain IPv4.
    const CService from_mapped(mapped);
    EXPECT_TRUE(from_mapped.IsIPv4());
    EXPECT_EQ(from_mapped.ToString(), "1.2.3.4:77");

    sockaddr unknown{};
    unknown.sa_family = AF_UNIX;
    EXPECT_FALSE(back.SetFromSockAddr(&unknown));
    // An unsupported address family is refused without changing the service.
    EXPECT_TRUE(back == s);
    EXPECT_EQ(CService(Onion(1), 9).ToString(), Onion(1).FormatAddr() + ":9");
}

TEST(NetSubnetTest, ConstructionAndMatching)
{
    const CNetAddr a = V4(1, 2, 3, 4);
    EXPECT_FALSE(CNetSubnet(a, uint8_t(33)).IsValid());
    EXPECT_EQ(CNetSubnet(a, uint8_t(32)).ToString(), "1.2.3.4/32");
    EXPECT_EQ(CNetSubnet(a, uint8_t(24)).ToString(), "1.2.3.0/24");
    const CNetSubnet all_v4(a, uint8_t(0));
    EXPECT_TRUE(all_v4.Match(V4(200, 1, 1, 1)));
    EXPECT_FALSE(all_v4.Match(Numeric("2001:4860::1")));
    EXPECT_FALSE(all_v4.Match(V4(0, 0, 0, 0)));

    const CNetSubnet doc(Numeric("2001:db8::"), uint8_t(32));
    EXPECT_TRUE(doc.IsValid());
    // The subnet itself is valid, but an address inside it is not, and invalid addresses do not
    // match.
    EXPECT_FALSE(doc.Match(Numeric("2001:db8::1")));

    const CNetSubnet masked(a, V4(255, 255, 0, 0));
    EXPECT_EQ(masked.ToString(), "1.2.0.0/16");
    EXPECT_TRUE(masked.IsNormalized());
    EXPECT_FALSE(CNetSubnet(a, V4(255, 0, 255, 0)).IsValid());
    EXPECT_FALSE(CNetSubnet(a, V4(255, 255, 255, 1)).IsValid());
    EXPECT_FALSE(CNetSubnet(a, Numeric("ffff:ffff::")).IsValid());

    // Outside IP a subnet is a single address and matches exactly that one; internal addresses
    // cannot form one.
    const CNetSubnet onion_single(Onion(1));
    EXPECT_TRUE(onion_single.IsValid());
    EXPECT_TRUE(onion_single.Match(Onion(1)));
    EXPECT_FALSE(onion_single.Match(Onion(2)));
    CNetAddr internal;
    internal.SetInternalName("x");
    EXPECT_FALSE(CNetSubnet(internal).IsValid());

    const CNetSubnet none;
    EXPECT_EQ(none.ToString(), "::/0");
    // A default subnet prints as ::/0 but is invalid and matches nothing.
    EXPECT_FALSE(none.Match(a));

    EXPECT_TRUE(CNetSubnet(a, uint8_t(16)) < CNetSubnet(a, uint8_t(24)));
    // A prefix length and the equivalent netmask give equal subnets.
    EXPECT_TRUE(CNetSubnet(V4(1, 2, 0, 0), uint8_t(16)) == masked);
}
