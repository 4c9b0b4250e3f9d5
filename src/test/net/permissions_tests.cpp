// Permission prefixes, whitelist and whitebind values, names and the implicit default set.
#include <net_permissions.h>
#include <test/net/net_test_util.h>

#include <gtest/gtest.h>

// Parses option texts of the form "permissions@address" and checks the flags, the remaining
// address and the error text. The prefix parser is tested alone first, then through the whitelist
// entry, which wants a subnet, and the whitebind entry, which wants an address with a port. An
// entry without a prefix carries only an implicit marker, which ExpandImplicitPermissions later
// replaces with real permissions. The last test runs random texts and checks what must hold after
// success and after failure.
TEST(PermissionsTest, Prefixes)
{
    // No '@' gives the implicit marker 0x80000000, while a bare '@' gives an explicit empty set.
    // Empty items between commas are skipped. Some names include others: noban is 0x50, its own
    // 0x10 plus download 0x40, and forcerelay is 0xC, its own 0x4 plus relay 0x8. Names are
    // matched exactly, so a capital or a leading space is an error.
    const struct {
        const char* text;
        bool ok;
        uint32_t flags;
        const char* error;
    } cases[] = {
        {"1.2.3.4", true, 0x80000000, ""},
        {"@1.2.3.4", true, 0, ""},
        {"bloom,,relay@1.2.3.4", true, 0x2 | 0x8, ""},
        {",bloomfilter,@1.2.3.4", true, 0x2, ""},
        {"all@1.2.3.4", true, 0xFE, ""},
        {"noban@1.2.3.4", true, 0x50, ""},
        {"forcerelay@1.2.3.4", true, 0xC, ""},
        {"mempool,download,addr@1.2.3.4", true, 0x20 | 0x40 | 0x80, ""},
        {"Noban@1.2.3.4", false, 0, "Invalid P2P permission: 'Noban'"},
        {" noban@1.2.3.4", false, 0, "Invalid P2P permission: ' noban'"},
    };
    for (const auto& c : cases) {
        // The flags start with a value that a refused text must leave in place. The 99 lies past
        // the end of every text, so substr would throw if a successful parse did not set the
        // offset.
        PeerPermissionFlags flags = PeerPermissionFlags::Addr;
        size_t consumed = 99;
        bilingual_str error;
        EXPECT_EQ(ParsePermissionPrefix(c.text, flags, consumed, error), c.ok) << c.text;
        EXPECT_EQ(error.untranslated, c.error) << c.text;
        if (c.ok) {
            EXPECT_EQ(uint32_t(flags), c.flags) << c.text;
            EXPECT_EQ(std::string(c.text).substr(consumed), "1.2.3.4") << c.text;
        } else {
            EXPECT_EQ(flags, PeerPermissionFlags::Addr) << c.text; // left unwritten
        }
    }
    EXPECT_EQ(PermissionNames(PeerPermissionFlags::All),
              (std::vector<std::string>{"bloomfilter", "noban", "forcerelay", "relay", "mempool", "download", "addr"}));
    // A combined flag is listed with what it includes, so noban brings download along.
    EXPECT_EQ(PermissionNames(PeerPermissionFlags::NoBan), (std::vector<std::string>{"noban", "download"}));
    EXPECT_EQ(PERMISSION_DOCS.size(), 7u);
}

TEST(PermissionsTest, WhitelistAndWhitebind)
{
    ScriptedResolver resolver;
    resolver.Answer("host.example", {CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{1, 2, 3, 4})});
    WhitelistEntry wl;
    bilingual_str error;
    ASSERT_TRUE(WhitelistEntry::TryParse("1.2.3.4", wl, error));
    EXPECT_EQ(wl.m_subnet.ToString(), "1.2.3.4/32");
    PeerPermissionFlags flags = wl.m_flags;
    // The implicit marker turns into default permissions. With the arguments false and true, relay
    // is among them but forcerelay is not; the call below with true and false adds forcerelay.
    ExpandImplicitPermissions(flags, false, true);
    EXPECT_EQ(PermissionNames(flags), (std::vector<std::string>{"noban", "relay", "mempool", "download"}));
    ASSERT_TRUE(WhitelistEntry::TryParse("bloom@10.0.0.0/8", wl, error));
    // Merges an implicit entry with an explicit one: bloomfilter survives the expansion, and the
    // marker itself must be gone afterwards.
    PeerPermissionFlags combined = PeerPermissionFlags::Implicit;
    AddPermission(combined, wl.m_flags);
    ExpandImplicitPermissions(combined, true, false);
    EXPECT_TRUE(HasPermission(combined, PeerPermissionFlags::BloomFilter));
    EXPECT_TRUE(HasPermission(combined, PeerPermissionFlags::ForceRelay));
    EXPECT_FALSE(HasPermission(combined, PeerPermissionFlags::Implicit));
    EXPECT_FALSE(WhitelistEntry::TryParse("noban@1.2.3.4/33", wl, error));
    // The error quotes only the part after the '@', without the permissions.
    EXPECT_EQ(error.untranslated, "Invalid netmask specified in -whitelist: '1.2.3.4/33'");
    // The resolver could answer this name, yet a whitelist entry accepts only numeric subnets.
    EXPECT_FALSE(WhitelistEntry::TryParse("noban@host.example", wl, error));

    WhitebindEntry wb;
    ASSERT_TRUE(WhitebindEntry::TryParse("noban@[::1]:8333", wb, error));
    EXPECT_EQ(wb.m_service.ToString(), "[::1]:8333");
    EXPECT_EQ(wb.m_flags, PeerPermissionFlags::NoBan);
    // The same error object was passed to the failed parses above, so a successful parse has to
    // leave it empty.
    EXPECT_EQ(error.untranslated, "");
    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"noban@1.2.3.4", "Need to specify a port with -whitebind: '1.2.3.4'"},
        {"noban@host.example:1", "Cannot resolve -whitebind address: 'host.example:1'"},
        {"noban@relay@1.2.3.4:1", "Cannot resolve -whitebind address: 'relay@1.2.3.4:1'"},
        {"bogus@1.2.3.4:1", "Invalid P2P permission: 'bogus'"},
    };
    for (const auto& c : bad) {
        EXPECT_FALSE(WhitebindEntry::TryParse(c.text, wb, error)) << c.text;
        EXPECT_EQ(error.untranslated, c.error) << c.text;
    }
}

TEST(PermissionsTest, RandomOptionTexts)
{
    ScriptedResolver resolver;
    robustness::Rng rng(0x9e4);
    const std::string pieces[] = {"noban", "relay", "bloom", "all", ",", "@", "1.2.3.4", ":8333", "/24", "[::1]", "x", "", "\0", "%"};
    for (int i = 0; i < 5000; ++i) {
        std::string text;
        // Between 0 and 6 pieces are joined, so the empty text is covered too.
        const int n = int(rng.Below(7));
        for (int k = 0; k < n; ++k) text += pieces[rng.Below(std::size(pieces))];
        WhitelistEntry wl;
        WhitebindEntry wb;
        bilingual_str error;
        // Success must yield a valid subnet and failure a message. The error object is new in each
        // round, so an old message cannot hide a silent failure.
        if (WhitelistEntry::TryParse(text, wl, error)) {
            EXPECT_TRUE(wl.m_subnet.IsValid()) << text;
        } else {
            EXPECT_FALSE(error.empty()) << text;
        }
        if (WhitebindEntry::TryParse(text, wb, error)) {
            // Port 0 never gets through, because a bind address needs a real port.
            EXPECT_NE(wb.m_service.GetPort(), 0) << text;
        }
    }
}
