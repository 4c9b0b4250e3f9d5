// Payout seed and draw: the seed's two forms around the hardening height,
// the draw numbers as hashes of seed and tag, and each policy mode's choice
// of recipient at the edges of the commission and of the weight ranges.
#include <pos/payout.h>

#include <chain.h>
#include <crypto/sha256.h>
#include <key.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Tests how a block's payout recipient is derived: the parent block yields a seed, the seed hashed
// with a tag yields a number, and that number is compared with the commission or with the
// participants' weights. The seed tests rebuild the expected hashes by hand, while the recipient
// tests search for seeds whose numbers fall exactly on a boundary. The two tags below must match
// the ones the payout code uses, or those searched seeds would no longer hit the intended edges.
const std::vector<unsigned char> COMMISSION{'k', 'r', 'v', 'p', 'a', 'y', ':', 'c', 'o', 'm', 'm', 'i', 's', 's', 'i', 'o', 'n'};
const std::vector<unsigned char> WINNER{'k', 'r', 'v', 'p', 'a', 'y', ':', 'w', 'i', 'n', 'n', 'e', 'r'};

uint256 Filled(unsigned char v)
{
    uint256 out;
    std::memset(out.begin(), v, 32);
    return out;
}

// Prints the bytes in storage order, whereas uint256's own GetHex reverses them, so the expected
// strings below follow storage order.
std::string Hex(const uint256& v) { return ToHexString(std::span<const unsigned char>(v.begin(), 32)); }

CPubKey TestPubKey(unsigned char tag)
{
    unsigned char secret[32];
    CSHA256().Write(&tag, 1).Write(reinterpret_cast<const unsigned char*>("payout"), 6).Finalize(secret);
    CKey key;
    key.Set(secret, secret + 32, true);
    return key.GetPubKey();
}

/** The first seed SHA-256(i) whose draw number under tag has the residue. */
uint256 SeedWithResidue(const std::vector<unsigned char>& tag, uint64_t modulus, uint64_t residue)
{
    // The loop has no other exit, so residue must be less than modulus. A match takes about
    // modulus tries on average, roughly 10,000 for the commission seeds and 100 for the winner
    // seeds.
    for (uint32_t i = 0;; ++i) {
        uint256 seed;
        unsigned char bytes[4];
        std::memcpy(bytes, &i, 4);
        CSHA256().Write(bytes, 4).Finalize(seed.begin());
        if (PayoutDrawNumber(seed, tag) % modulus == residue) return seed;
    }
}

/** A policy record as the stake registry holds it. */
struct Policy {
    // Mode 1 pays payout_script, 2 draws a participant and 3 pays the pool's pot. An unknown mode
    // such as 7 draws like 2.
    uint8_t mode;
    CScript payout_script;
    // Counted in ten-thousandths: 2500 gives the leader draws 0 to 2499, a quarter of them.
    uint32_t commission;
};

} // namespace

TEST(PayoutTest, SeedBeforeAndAfterTheHardeningHeight)
{
    // Blocks 0..5 with anchors 0x10, 0x11, ...
    std::array<CBlockIndex, 6> chain;
    for (int i = 0; i < 6; ++i) {
        chain[i].nHeight = i;
        chain[i].pprev = i ? &chain[i - 1] : nullptr;
        chain[i].m_anchor_hash = Filled(static_cast<unsigned char>(0x10 + i));
    }
    Consensus::Params params;
    EXPECT_EQ(ComputePayoutSeed(nullptr, params), uint256());

    // Seeds of height 5 (parent at 4): the next height's seed (anchor of the
    // parent) below the gate, the tagged hash of the anchor at height 2 from it.
    const std::string next_height_seed_5 = "d48f515144348f4b5df84301bc9c842217aa95a09a37beec2bdd243d74c401d8"; // anchor 0x11...
    const std::string hardened_5 = "15ff96932adbf2e589fd3664632477d606b61d6d6286e6275cab4862ef8d3504";        // anchor 0x11...
    // Blocks 4 and 2 get the same anchor, so the two expected hashes differ by the form of the
    // seed alone. Which block is read is settled by the height 3 check at the end, where the
    // anchors of blocks 0 and 2 differ.
    chain[4].m_anchor_hash = Filled(0x11);
    chain[2].m_anchor_hash = Filled(0x11);
    // The seed is for height 5, one above the parent. Gates 0 and -1 mean off, 6 is one block too
    // late, and 5 shows that the gate height itself is already hardened.
    struct Case {
        int gate;
        std::string expected;
    } cases[] = {{0, next_height_seed_5}, {-1, next_height_seed_5}, {6, next_height_seed_5}, {5, hardened_5}, {1, hardened_5}};
    for (const Case& c : cases) {
        params.pos_hardening_height = c.gate;
        EXPECT_EQ(Hex(ComputePayoutSeed(&chain[4], params)), c.expected) << c.gate;
    }

    // Heights 1 and 2 keep the next height's seed even with the gate active.
    params.pos_hardening_height = 1;
    // The hardened form looks three heights back, 5 to 2 and 3 to 0, so heights 1 and 2 have no
    // block to read.
    for (int parent = 0; parent < 2; ++parent) {
        uint256 expected;
        const unsigned char h[4] = {static_cast<unsigned char>(parent + 1), 0, 0, 0};
        CSHA256().Write(chain[parent].m_anchor_hash.begin(), 32).Write(h, 4).Finalize(expected.begin());
        EXPECT_EQ(ComputePayoutSeed(&chain[parent], params), expected) << parent;
    }
    // Height 3 reads the anchor of block 0.
    uint256 expected3;
    const unsigned char h3[4] = {3, 0, 0, 0};
    // The literal is split because a hex escape takes as many hex digits as follow: joined, the D
    // would be read into it as 0xAD. The 11 bytes are the length 10 and the ten letters.
    CSHA256().Write(reinterpret_cast<const unsigned char*>("\x0a" "DORIDIDODA"), 11).Write(chain[0].m_anchor_hash.begin(), 32).Write(h3, 4).Finalize(expected3.begin());
    EXPECT_EQ(ComputePayoutSeed(&chain[2], params), expected3);
}

TEST(PayoutTest, DrawNumbersAndModeNames)
{
    EXPECT_EQ(PayoutDrawNumber(uint256(), WINNER), 2301790782979408220ULL);
    EXPECT_EQ(PayoutDrawNumber(uint256(), COMMISSION), 4105496582051996185ULL);
    EXPECT_EQ(PayoutModeName(0), "leader");
    EXPECT_EQ(PayoutModeName(1), "direct");
    EXPECT_EQ(PayoutModeName(2), "lottery");
    EXPECT_EQ(PayoutModeName(3), "split");
    // Unknown modes are named like mode 0, although DrawPayoutRecipient treats mode 7 as a
    // lottery.
    EXPECT_EQ(PayoutModeName(7), "leader");
    EXPECT_EQ(PayoutModeName(255), "leader");

    const CPubKey key = TestPubKey(1);
    const CScript p2pkh = MakeP2PKHScript(key);
    ASSERT_EQ(p2pkh.size(), 25u);
    EXPECT_EQ(ToHexString(std::span<const unsigned char>(p2pkh.data(), 3)), "76a914");
    EXPECT_EQ(ToHexString(std::span<const unsigned char>(p2pkh.data() + 23, 2)), "88ac");
}

TEST(PayoutTest, RecipientOfEachPolicyMode)
{
    const CPubKey leader = TestPubKey(1);
    CPubKey a = TestPubKey(2), b = TestPubKey(3);
    // The map iterates in key order, so a must be the smaller key to own draws 0 to 29 and leave
    // 30 to 99 to b.
    if (b < a) std::swap(a, b);
    const std::map<CPubKey, int64_t> participants{{a, 30}, {b, 70}};
    const CScript to_leader = MakeP2PKHScript(leader);
    const CScript direct_script = CScript() << OP_RETURN << std::vector<unsigned char>{1, 2, 3};
    const std::vector<unsigned char> pot_marker{'K', 'R', 'V', 'P', 'O', 'T'};
    const CScript pot = CScript() << pot_marker << OP_DROP << std::vector<unsigned char>(leader.begin(), leader.end()) << OP_DROP << OP_1;

    const uint256 commission_2499 = SeedWithResidue(COMMISSION, 10000, 2499);
    const uint256 commission_2500 = SeedWithResidue(COMMISSION, 10000, 2500);
    const uint256 winner_29 = SeedWithResidue(WINNER, 100, 29);
    const uint256 winner_30 = SeedWithResidue(WINNER, 100, 30);
    const uint256 winner_99 = SeedWithResidue(WINNER, 100, 99);

    const Policy split{3, CScript(), 2500}, lottery{2, CScript(), 0}, direct{1, direct_script, 0};
    const Policy full_commission{2, CScript(), 10000}, unknown_mode{7, CScript(), 0};
    struct Case {
        const char* name;
        const Policy* policy;
        // An empty map or zero weights leave a total of 0, which cannot serve as a modulus, so the
        // leader is paid.
        std::map<CPubKey, int64_t> participants;
        uint256 seed;
        CScript expected;
    } cases[] = {
        {"no policy", nullptr, participants, winner_29, to_leader},
        {"split, commission drawn", &split, participants, commission_2499, to_leader},
        {"split, pot", &split, participants, commission_2500, pot},
        {"lottery, first participant", &lottery, participants, winner_29, MakeP2PKHScript(a)},
        {"lottery, second participant", &lottery, participants, winner_30, MakeP2PKHScript(b)},
        {"lottery, last slot", &lottery, participants, winner_99, MakeP2PKHScript(b)},
        {"lottery, nobody", &lottery, {}, winner_29, to_leader},
        {"lottery, zero weights", &lottery, {{a, 0}, {b, 0}}, winner_29, to_leader},
        {"lottery, full commission", &full_commission, participants, winner_29, to_leader},
        {"unknown mode draws like a lottery", &unknown_mode, participants, winner_30, MakeP2PKHScript(b)},
        {"direct ignores the seed", &direct, participants, winner_29, direct_script},
        {"direct, other seed", &direct, participants, commission_2499, direct_script},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DrawPayoutRecipient(leader, c.policy, c.participants, c.seed), c.expected) << c.name;
    }
}

TEST(PayoutTest, WeightsNearTheTopOfTheRangeDoNotOverflow)
{
    const CPubKey leader = TestPubKey(1);
    CPubKey a = TestPubKey(2), b = TestPubKey(3);
    if (b < a) std::swap(a, b);
    const Policy lottery{2, CScript(), 0};
    // Two of these add up to 2^63 + 10, past INT64_MAX. A signed 64-bit total would overflow, so
    // the sum needs an unsigned or wider type.
    const int64_t big = (int64_t{1} << 62) + 5;
    const std::map<CPubKey, int64_t> participants{{a, big}, {b, big}};
    // Every draw lands on one of the two, never on the leader.
    for (unsigned char i = 0; i < 50; ++i) {
        const CScript got = DrawPayoutRecipient(leader, &lottery, participants, Filled(i));
        EXPECT_TRUE(got == MakeP2PKHScript(a) || got == MakeP2PKHScript(b)) << int(i);
    }
}
