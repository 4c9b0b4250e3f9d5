// Network names, name resolution through the scripted resolver, subnet
// texts and the discouraged ports.
#include <netbase.h>
#include <test/net/net_test_util.h>
#include <test/validation/log_mark.h>

#include <gtest/gtest.h>

namespace {
// Feeds texts to the name, host, service and subnet parsers and compares what comes back with
// fixed expectations. The resolving tests work under a ScriptedResolver, whose answers are set
// beforehand and whose calls are counted, or under the platform lookup, so a test can tell a
// numeric parse from a lookup. Result objects are passed in by reference and read only after the
// returned bool says the parse worked. The last test swaps tables for random edits and checks
// properties instead of exact texts.
CNetAddr V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) { return CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{a, b, c, d}); }
} // namespace

TEST(NetNamesTest, ParseAndList)
{
    EXPECT_EQ(ParseNetwork("IPv6"), NETWORK_IPV6);
    EXPECT_EQ(ParseNetwork("ipv4"), NETWORK_IPV4);
    EXPECT_EQ(ParseNetwork("CJDNS"), NETWORK_CJDNS);
    EXPECT_EQ(ParseNetwork("i2p"), NETWORK_I2P);
    EXPECT_EQ(ParseNetwork("internal"), NETWORK_UNROUTABLE);
    EXPECT_EQ(ParseNetwork("not_publicly_routable"), NETWORK_UNROUTABLE);
    const LogMark mark;
    // The mark is taken before this call so that the warning can be tied to it. The input is "Tor"
    // but the warning quotes 'tor', so the name is lower-cased before it is compared and logged.
    EXPECT_EQ(ParseNetwork("Tor"), NETWORK_ONION);
    EXPECT_TRUE(mark.Logged("Warning: net name 'tor' is deprecated and will be removed in the future. You should use 'onion' instead."));
    EXPECT_EQ(ListNetworkNames(), (std::vector<std::string>{"ipv4", "ipv6", "onion", "i2p", "cjdns"}));
    // With true the list gains one entry at the end, five names becoming six; the default list
    // leaves the unroutable name out.
    const auto with = ListNetworkNames(true);
    ASSERT_EQ(with.size(), 6u);
    EXPECT_EQ(with.back(), "not_publicly_routable");
    // Name and parser are not inverses here: NETWORK_INTERNAL prints as "internal", while parsing
    // "internal" above gives NETWORK_UNROUTABLE.
    EXPECT_EQ(NetworkToName(NETWORK_INTERNAL), "internal");
}

TEST(NetResolveTest, ScriptedResolver)
{
    ScriptedResolver resolver;
    CNetAddr internal;
    internal.SetInternalName("seed");
    resolver.Answer("many.example", {internal, V4(1, 1, 1, 1), V4(2, 2, 2, 2), V4(3, 3, 3, 3)});

    std::vector<CNetAddr> addrs;
    ASSERT_TRUE(ResolveHost("many.example", addrs, 2, true));
    EXPECT_EQ(addrs, (std::vector<CNetAddr>{V4(1, 1, 1, 1), V4(2, 2, 2, 2)}));

    // Names with NUL bytes never reach the resolver.
    const size_t calls = resolver.Calls();
    // The length 14 covers the 12 characters of the name, the NUL and the 'x'. Without it the
    // string would end at the NUL and equal "many.example", which the resolver can answer.
    const std::string nul("many.example\0x", 14);
    CService service;
    EXPECT_FALSE(ResolveHost(nul, addrs, 0, true));
    EXPECT_FALSE(ResolveService(nul, service, 1, true));
    // This function has no bool result, so a default CService stands for failure.
    EXPECT_TRUE(ResolveNumericService(nul, 1) == CService());
    CNetSubnet subnet;
    EXPECT_FALSE(ParseSubnet(nul, subnet));
    EXPECT_EQ(resolver.Calls(), calls);

    // Overlay names resolve without the resolver, whatever the lookup flag.
    const CNetAddr onion(NETWORK_ONION, std::vector<uint8_t>(32, 3));
    // The limit 0 does not mean "no results": one address still comes back.
    ASSERT_TRUE(ResolveHost(onion.FormatAddr(), addrs, 0, false));
    EXPECT_EQ(addrs, std::vector<CNetAddr>{onion});
    EXPECT_EQ(resolver.Calls(), calls);

    EXPECT_FALSE(ResolveService("", service, 1, true));
    EXPECT_FALSE(ResolveHost("", addrs, 0, true));
}

TEST(NetResolveTest, NumericForms)
{
    ScopedResolver platform(ResolveWithGetAddrInfo);
    std::vector<CNetAddr> addrs;
    EXPECT_FALSE(ResolveHost("localhost.invalid", addrs, 0, false));
    EXPECT_TRUE(ResolveHost("127.0.0.1", addrs, 0, false));

    // Each text is resolved with default port 1, which shows up only where the text has no port.
    // "::1" is read as a whole address rather than as a host and port, giving "[::1]:1". Port
    // 65535 is the last one accepted.
    const struct {
        const char* text;
        bool ok;
        const char* result;
    } cases[] = {
        {"[::1]:999", true, "[::1]:999"},
        {"::1", true, "[::1]:1"},
        {"1.2.3.4:x", false, ""},
        {"1.2.3.4", true, "1.2.3.4:1"},
        {"1.2.3.4:65535", true, "1.2.3.4:65535"},
        {"[1.2.3.4]:8", true, "1.2.3.4:8"},
        {"1.2.3.4:65536", false, ""},
    };
    for (const auto& c : cases) {
        CService s;
        EXPECT_EQ(ResolveService(c.text, s, 1, false), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(s.ToString(), c.result) << c.text;
        }
    }
    // Failure again comes back as an empty service. In the next check the port 5 in the text wins
    // over the default 1.
    EXPECT_TRUE(ResolveNumericService("host.invalid:5", 1) == CService());
    EXPECT_EQ(ResolveNumericService("127.0.0.1:5", 1).ToString(), "127.0.0.1:5");
}

TEST(NetResolveTest, Subnets)
{
    ScriptedResolver resolver; // a name in a subnet text is never looked up
    resolver.Answer("host.example", {V4(1, 2, 3, 4)});
    const struct {
        const char* text;
        bool ok;
        const char* shown;
    } cases[] = {
        {"1.2.3.4", true, "1.2.3.4/32"},
        {"1.2.3.0/24", true, "1.2.3.0/24"},
        {"1.2.3.7/255.255.255.0", true, "1.2.3.0/24"},
        {"1.2.3.0/33", false, "::/0"},
        {"::1/+64", true, "::/64"},
        {"2001:db8::/32", true, "2001:db8::/32"},
        {"1.2.3.4/255.0.255.0", false, ""},
        {"1.2.3.4/ffff::", false, ""},
        {"1.2.3.4/", false, ""},
        {"/24", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        CNetSubnet s;
        EXPECT_EQ(ParseSubnet(c.text, s), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(s.ToString(), c.shown) << c.text;
        }
    }
    CNetSubnet s;
    // The resolver holds an answer for this name, so the refusal comes from the subnet parser,
    // both for the address part and for the mask part.
    EXPECT_FALSE(ParseSubnet("host.example", s));
    EXPECT_FALSE(ParseSubnet("1.2.3.4/host.example", s));
    for (bool allowed : resolver.LookupFlags()) EXPECT_FALSE(allowed);

    CNetSubnet too_long;
    EXPECT_FALSE(ParseSubnet("1.2.3.0/33", too_long));
    EXPECT_FALSE(too_long.IsValid());
}

TEST(NetResolveTest, DiscouragedPorts)
{
    for (uint16_t p : {1, 22, 25, 6697, 10080}) EXPECT_TRUE(IsDiscouragedPort(p)) << p;
    for (uint16_t p : {0, 80, 443, 8333, 10079}) EXPECT_FALSE(IsDiscouragedPort(p)) << p;
    int count = 0;
    // The counter is 32 bits wide because a uint16_t would wrap from 65535 to 0 and the loop would
    // never end. The total of 80 catches a port added or dropped outside the samples above.
    for (uint32_t p = 0; p <= 65535; ++p) count += IsDiscouragedPort(uint16_t(p));
    EXPECT_EQ(count, 80);
}

TEST(NetResolveTest, RobustSubnetAndOverlayTexts)
{
    ScriptedResolver resolver;
    robustness::Rng rng(0x5ab);
    const std::string alphabet = "0123456789abcdefABCDEF:./[]+-%\0 xyz=", seeds[] = {"1.2.3.4/24", "::1/128", "fe80::1%3", "1.2.3.4/255.255.0.0"};
    for (int i = 0; i < 4000; ++i) {
        std::string text = seeds[rng.Below(4)];
        const int edits = 1 + int(rng.Below(5));
        for (int e = 0; e < edits; ++e) {
            const size_t pos = text.empty() ? 0 : size_t(rng.Below(text.size()));
            const char ch = alphabet[rng.Below(alphabet.size())];
            // An edit replaces a character or inserts one, so the text never gets shorter than its
            // seed.
            if (rng.Below(2) && !text.empty()) text[pos] = ch; else text.insert(text.begin() + long(pos), ch);
        }
        CNetSubnet subnet;
        // Refusing a text is fine. An accepted one must give a valid subnet whose own text parses
        // again.
        if (ParseSubnet(text, subnet)) {
            EXPECT_TRUE(subnet.IsValid()) << text;
            CNetSubnet again;
            EXPECT_TRUE(ParseSubnet(subnet.ToString(), again)) << subnet.ToString();
        }
        CNetAddr a;
        a.SetOverlayName(text);
        std::string b32(size_t(rng.Below(70)), 'a');
        // The 34 choices are the 32 base32 characters, then '=' at index 32 and the NUL at index
        // 33, so most strings hold only letters the decoder knows.
        for (auto& ch : b32) ch = "abcdefghijklmnopqrstuvwxyz234567=\0"[rng.Below(34)];
        CNetAddr o;
        // Whatever is accepted must survive a round trip: format the address, read that text back
        // and get an equal address.
        if (o.SetOverlayName(b32 + (rng.Below(2) ? ".onion" : ".b32.i2p"))) {
            CNetAddr back;
            EXPECT_TRUE(back.SetOverlayName(o.FormatAddr()));
            EXPECT_TRUE(back == o);
        }
    }
}
