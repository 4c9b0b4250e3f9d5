// The frame header, inventory texts, service-flag names and the preferred
// services of an outbound peer.
#include <protocol.h>
#include <streams.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

namespace {
// Pins the byte layout of the frame header, the texts of inventory types and service bits, and the
// services wanted from a peer. This helper writes a raw command field past the checks of the
// normal constructor, which lets the tests build commands that constructor might not produce; it
// copies COMMAND_FIELD_SIZE bytes, so a shorter vector would be read past its end. The service
// test changes a process-wide sync flag and relies on a guard to put it back.
CFrameHeader WithCommand(const std::vector<unsigned char>& field)
{
    CFrameHeader h;
    std::memcpy(h.m_command.data(), field.data(), COMMAND_FIELD_SIZE);
    return h;
}

/** Restores the initial-sync flag a test changes. */
struct InitialSyncGuard {
    // Read when the guard is built, so the guard must exist before the test changes the flag. The
    // destructor also runs when an ASSERT leaves the test early.
    bool saved{g_initial_sync_done.load()};
    ~InitialSyncGuard() { SetInitialSyncDone(saved); }
};
} // namespace

TEST(FrameHeaderTest, LayoutAndCommands)
{
    const CFrameHeader h({0xF9, 0xBE, 0xB4, 0xD9}, "ping", 8);
    CDataStream ss(SER_NETWORK, 0);
    ss << h;
    // In order: 4 start bytes, "ping" padded with NULs to 12 bytes, the size 8 in little-endian
    // form, and 4 checksum bytes still zero because none was set. That makes 24 bytes.
    EXPECT_EQ(ToHexString(std::span{reinterpret_cast<const uint8_t*>(ss.data()), ss.size()}),
              "f9beb4d970696e67000000000000000008000000" "00000000");
    EXPECT_EQ(ss.size(), FRAME_HEADER_SIZE);
    EXPECT_EQ(h.GetCommand(), "ping");
    EXPECT_TRUE(h.HasValidCommand());
    const CFrameHeader def;
    // A default header has a size of all ones, and its empty command still counts as valid.
    EXPECT_EQ(def.m_payload_size, 0xFFFFFFFFu);
    EXPECT_TRUE(def.HasValidCommand());
    EXPECT_EQ(def.GetCommand(), "");

    // Characters must lie between ' ' (0x20) and '~' (0x7E), and after the first NUL only NULs may
    // follow, which rules out 'p', 'i', 0, 'g'. Twelve letters fill the field without a terminator
    // and are valid.
    const struct {
        std::vector<unsigned char> field;
        bool valid;
    } cases[] = {
        {{'p', 'i', 0, 'g', 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {{'p', 0x7F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {{'p', 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'}, true},
        {{0x1F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {{' ', '~', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(WithCommand(c.field).HasValidCommand(), c.valid) << ToHexString(c.field);
    EXPECT_EQ(WithCommand({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'}).GetCommand(), "abcdefghijkl");
    EXPECT_EQ(CFrameHeader({0, 0, 0, 0}, "abcdefghijkl", 0).GetCommand(), "abcdefghijkl");
}

TEST(InventoryTest, Commands)
{
    // Bit 0x40000000 adds the "witness-" prefix to the base type, so 0x40000002 is type 2 with
    // that prefix. The top bit in 0x80000001 is ignored and leaves plain "tx".
    EXPECT_EQ(CInv(0x40000002, uint256()).GetCommand(), "witness-block");
    EXPECT_EQ(CInv(0x40000005, uint256()).GetCommand(), "witness-wtx");
    EXPECT_EQ(CInv(0x80000001, uint256()).GetCommand(), "tx");
    EXPECT_EQ(CInv(3, uint256()).GetCommand(), "merkleblock");
    for (uint32_t t : {0u, 6u}) {
        try {
            (void)CInv(t, uint256()).GetCommand();
            // Reached only if no exception was thrown.
            ADD_FAILURE() << t;
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(std::string(e.what()), "CInv::GetCommand(): type=" + std::to_string(t) + " unknown type");
        }
    }
    // Unlike GetCommand, ToString does not throw for an unnamed type; it prints the number as
    // eight hex digits.
    EXPECT_EQ(CInv(7, uint256::ONE).ToString(), "0x00000007 " + uint256::ONE.ToString());
    EXPECT_EQ(CInv(1, uint256::ONE).ToString(), "tx " + uint256::ONE.ToString());
    EXPECT_TRUE(CInv(1, uint256()).IsGenTxMsg());
    EXPECT_TRUE(CInv(5, uint256()).IsGenTxMsg());
    EXPECT_TRUE(CInv(0x40000001, uint256()).IsGenTxMsg());
    EXPECT_FALSE(CInv(2, uint256()).IsGenTxMsg());
}

TEST(ServiceFlagsTest, NamesAndPreference)
{
    // 0x409 is 0x1 + 0x8 + 0x400, and the names come in rising bit order.
    EXPECT_EQ(ServiceFlagsToStrings(0x409), (std::vector<std::string>{"NETWORK", "WITNESS", "NETWORK_LIMITED"}));
    // Bits without a name are shown by position. The 64-bit operand is needed for the shift by 63.
    EXPECT_EQ(ServiceFlagsToStrings((uint64_t{1} << 1) | (uint64_t{1} << 63)), (std::vector<std::string>{"UNKNOWN[2^1]", "UNKNOWN[2^63]"}));
    EXPECT_TRUE(ServiceFlagsToStrings(0).empty());
    EXPECT_EQ(ServiceFlagsToStrings(NODE_BLOOM | NODE_COMPACT_FILTERS | NODE_REPLACE_BY_FEE),
              (std::vector<std::string>{"BLOOM", "COMPACT_FILTERS", "REPLACE_BY_FEE"}));

    const InitialSyncGuard guard;
    SetInitialSyncDone(false);
    // 0x9 is NETWORK with WITNESS. Once the initial sync is done, a limited peer is enough and the
    // wanted set becomes 0x408, NETWORK_LIMITED with WITNESS; a peer offering NETWORK is still
    // held to 0x9.
    EXPECT_EQ(uint64_t(PreferredServices(NODE_NETWORK_LIMITED)), 0x9u);
    EXPECT_EQ(uint64_t(PreferredServices(NODE_NETWORK)), 0x9u);
    SetInitialSyncDone(true);
    EXPECT_EQ(uint64_t(PreferredServices(NODE_NETWORK_LIMITED)), 0x408u);
    EXPECT_EQ(uint64_t(PreferredServices(NODE_NETWORK)), 0x9u);

    const auto& types = AllMessageTypes();
    // Asserted first, because the slice of the last six entries below needs at least that many.
    ASSERT_EQ(types.size(), 40u);
    EXPECT_EQ(types.front(), "version");
    EXPECT_EQ(std::vector<std::string>(types.end() - 6, types.end()),
              (std::vector<std::string>{"posproposal", "poscmpctprop", "getposprop", "posshare", "poscert", "getposcert"}));
}
