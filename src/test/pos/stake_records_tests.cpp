// Staking outputs, unbonding, delegation, payout, pot and round records:
// the exact bytes the builders write, what the recognisers accept and
// refuse, and the key tests built on them.
#include <consensus/amount.h>
#include <crypto/sha256.h>
#include <pos/stake_records.h>
#include <pos/staking_script.h>
#include <script/standard.h>
#include <util/strencodings.h>

#include <test/pos/pos_test_util.h>

#include <gtest/gtest.h>

using namespace pos_test;

namespace {

std::vector<unsigned char> Bytes(const CPubKey& key) { return std::vector<unsigned char>(key.begin(), key.begin() + key.size()); }

std::vector<unsigned char> Concat(std::initializer_list<std::vector<unsigned char>> parts)
{
    std::vector<unsigned char> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<unsigned char> Ascii(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

// Takes the bytes as the script itself and adds no push, so a test can spell out encodings that
// the builders do not write.
CScript Raw(const std::vector<unsigned char>& bytes) { return CScript(std::span<const unsigned char>(bytes)); }

/** A direct payout record whose payout script is n bytes of OP_1. */
CScript DirectPayout(const CPubKey& key, size_t n)
{
    // The fields follow the order of a payout record: tag, activation 100, mode 1, payout script,
    // signer key. The n-byte push lets a test reach both sides of the length limit.
    CScript script;
    script << std::vector<unsigned char>(Ascii("KRVPAY")) << OP_DROP << int64_t{100} << OP_DROP << int64_t{1} << OP_DROP
           << std::vector<unsigned char>(n, 0x51) << OP_DROP << std::vector<unsigned char>(Bytes(key)) << OP_CHECKSIG;
    return script;
}

class StakeRecordsTest : public PosTest
{
protected:
    const CPubKey m_key = TestKey(7);
    const CPubKey m_other = TestKey(8);
    // Filler of the right lengths, 48 bytes for the key and 96 for the proof. The parsers accept
    // it, so parsing a script does not verify the proof.
    const std::vector<unsigned char> m_bls = std::vector<unsigned char>(48, 0xB1);
    const std::vector<unsigned char> m_pop = std::vector<unsigned char>(96, 0xB2);
};

// Pins the serialized form byte by byte. A builder and a parser changed together would still pass
// a round trip, but not this test.
TEST_F(StakeRecordsTest, GoldenBytes)
{
    const auto k = Bytes(m_key);
    // 0x5a is OP_10, 0xb2 OP_CHECKSEQUENCEVERIFY, 0x75 OP_DROP, 0x21 a push of the 33-byte key and
    // 0xac OP_CHECKSIG.
    EXPECT_EQ(Hex(MakeStakingScript(m_key, 10)), ToHexString(Concat({{0x5a, 0xb2, 0x75, 0x21}, k, {0xac}})));
    // The 48-byte key fits a direct push (0x30), but direct pushes end at 75 bytes, so the 96-byte
    // proof needs OP_PUSHDATA1 (0x4c) and a length byte.
    EXPECT_EQ(Hex(MakeStakingScript(m_key, 10, m_bls, m_pop)),
              ToHexString(Concat({{0x5a, 0xb2, 0x75, 0x30}, m_bls, {0x75, 0x4c, 0x60}, m_pop, {0x75, 0x21}, k, {0xac}})));
    EXPECT_EQ(Hex(MakeUnbondingScript(m_key)), ToHexString(Concat({{0x09}, Ascii("KRVUNBOND"), {0x75, 0x21}, k, {0xac}})));
    // The signer's key comes first and is dropped; the controller's key stands before OP_CHECKSIG,
    // so it is the controller who can spend the output.
    EXPECT_EQ(Hex(MakeDelegationScript(m_key, m_other)),
              ToHexString(Concat({{0x06}, Ascii("KRVDEL"), {0x75, 0x21}, Bytes(m_other), {0x75, 0x21}, k, {0xac}})));
    // Ends in OP_DROP and OP_1 instead of OP_CHECKSIG: the script itself asks for no signature.
    EXPECT_EQ(Hex(MakePotScript(m_key)), ToHexString(Concat({{0x06}, Ascii("KRVPOT"), {0x75, 0x21}, k, {0x75, 0x51}})));
    // Activation 1000 is e8 03 in little-endian. Commission 250 is 0xfa, whose top bit would read
    // as a minus sign, so a zero byte follows it. Mode 2 is the single opcode 0x52.
    PayoutPolicy lottery{2, 1000, CScript(), 250};
    EXPECT_EQ(Hex(MakePayoutScript(m_key, lottery)),
              ToHexString(Concat({{0x06}, Ascii("KRVPAY"), {0x75, 0x02, 0xe8, 0x03, 0x75, 0x52, 0x75, 0x02, 0xfa, 0x00, 0x75, 0x21}, k, {0xac}})));
}

TEST_F(StakeRecordsTest, StakingScripts)
{
    const auto k = Bytes(m_key);
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        // The lock the parser must return, or nullopt where it must refuse the script.
        std::optional<uint32_t> lock;
    };
    // Bit 22 (0x400000) marks a time lock and the low 16 bits hold its value, so the flag alone or
    // a set bit 16 is refused. Numbers up to 16 must use their opcode and larger ones the shortest
    // push: 17 is 01 11, not 02 11 00. 0x81 is -1. A vesting time of 0xFFFFFFFF needs a fifth zero
    // byte to stay positive, and is the largest accepted.
    const std::vector<Case> cases{
        {"OP_16", Concat({{0x60, 0xb2, 0x75, 0x21}, k, {0xac}}), 16},
        {"push 17", Concat({{0x01, 0x11, 0xb2, 0x75, 0x21}, k, {0xac}}), 17},
        {"time lock", Concat({{0x03, 0x01, 0x00, 0x40, 0xb2, 0x75, 0x21}, k, {0xac}}), 0x400001},
        {"time flag without value", Concat({{0x03, 0x00, 0x00, 0x40, 0xb2, 0x75, 0x21}, k, {0xac}}), std::nullopt},
        {"bit 16", Concat({{0x03, 0x01, 0x00, 0x01, 0xb2, 0x75, 0x21}, k, {0xac}}), std::nullopt},
        {"non-minimal 17", Concat({{0x02, 0x11, 0x00, 0xb2, 0x75, 0x21}, k, {0xac}}), std::nullopt},
        {"OP_0 lock", Concat({{0x00, 0xb2, 0x75, 0x21}, k, {0xac}}), std::nullopt},
        {"negative lock", Concat({{0x01, 0x81, 0xb2, 0x75, 0x21}, k, {0xac}}), std::nullopt},
        {"BLS key without proof", Concat({{0x5a, 0xb2, 0x75, 0x30}, m_bls, {0x75, 0x21}, k, {0xac}}), std::nullopt},
        {"trailing item", Concat({{0x5a, 0xb2, 0x75, 0x21}, k, {0xac, 0x75}}), std::nullopt},
        {"no checksig", Concat({{0x5a, 0xb2, 0x75, 0x21}, k}), std::nullopt},
        {"invalid key", Concat({{0x5a, 0xb2, 0x75, 0x21, 0x02}, std::vector<unsigned char>(32, 0xFF), {0xac}}), std::nullopt},
        {"vesting 0xFFFFFFFF", Concat({{0x5a, 0xb2, 0x75, 0x05, 0xff, 0xff, 0xff, 0xff, 0x00, 0xb1, 0x75, 0x21}, k, {0xac}}), 10},
        {"vesting 0x100000000", Concat({{0x5a, 0xb2, 0x75, 0x05, 0x00, 0x00, 0x00, 0x00, 0x01, 0xb1, 0x75, 0x21}, k, {0xac}}), std::nullopt},
        {"vesting OP_3", Concat({{0x5a, 0xb2, 0x75, 0x53, 0xb1, 0x75, 0x21}, k, {0xac}}), 10},
        {"vesting without drop", Concat({{0x5a, 0xb2, 0x75, 0x53, 0xb1, 0x21}, k, {0xac}}), std::nullopt},
        {"truncated key push", {0x5a, 0xb2, 0x75, 0x21, 0x02, 0x03}, std::nullopt},
        {"PUSHDATA4 claiming 4 GiB", {0x5a, 0xb2, 0x75, 0x4e, 0xff, 0xff, 0xff, 0xff, 0x00}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseStakingScript(Raw(c.bytes));
        // Stops the test on a mismatch: past this point a parsed result implies an expected lock,
        // so reading *c.lock below is valid.
        ASSERT_EQ(parsed.has_value(), c.lock.has_value()) << c.name;
        if (!parsed) continue;
        EXPECT_EQ(parsed->relative_lock, *c.lock) << c.name;
        EXPECT_EQ(parsed->staker_key, m_key) << c.name;
    }
    // Carries the optional parts together: a time lock of 2 units, the BLS key with its proof, and
    // the highest vesting time. Each must come back unchanged.
    const auto vested = ParseStakingScript(MakeStakingScript(m_key, 0x400002, m_bls, m_pop, 0xFFFFFFFF));
    ASSERT_TRUE(vested);
    EXPECT_EQ(vested->vesting_lock_time, 0xFFFFFFFF);
    EXPECT_EQ(vested->bls_pubkey, m_bls);
    EXPECT_EQ(vested->bls_pop, m_pop);
    const auto registration = ParseStakingBlsRegistration(MakeStakingScript(m_key, 10, m_bls, m_pop));
    ASSERT_TRUE(registration);
    EXPECT_EQ(registration->bls_pubkey, m_bls);
    // A staking script without a BLS key is valid but registers nothing.
    EXPECT_FALSE(ParseStakingBlsRegistration(MakeStakingScript(m_key, 10)));
    // An uncompressed staker key still parses; UsesUncompressedStakingKey reports it separately. A
    // round's pool key is stricter and must be compressed.
    EXPECT_TRUE(ParseStakingScript(MakeStakingScript(TestKey(7, false), 10)));
}

TEST_F(StakeRecordsTest, StakingOutputs)
{
    g_pos_slot_interval = 30;
    // Ten slots of 30 s make a minimum lock of 300 s. Block locks are converted with the slot
    // interval, so a lock of 10 lands exactly on the minimum and is accepted.
    g_pos_unbonding = 10;
    const CScript ten = MakeStakingScript(m_key, 10);
    const auto stake = ParseStakingOutput(ExplicitOut(ten, 5000));
    ASSERT_TRUE(stake);
    EXPECT_EQ(stake->amount, 5000);
    EXPECT_EQ(stake->staker_key, m_key);
    EXPECT_FALSE(ParseStakingOutput(ExplicitOut(MakeStakingScript(m_key, 9), 5000)));       // 270 s < 300 s
    EXPECT_TRUE(ParseStakingOutput(ExplicitOut(MakeStakingScript(m_key, 0x400001), 5000))); // 512 s
    EXPECT_FALSE(ParseStakingOutput(ExplicitOut(ten, 0)));
    // Everything but the asset matches the accepted output above, so the foreign asset alone
    // causes the refusal.
    EXPECT_FALSE(ParseStakingOutput(ExplicitOut(ten, 5000, CAsset(uint256S("01")))));
    CTxOut blinded = ExplicitOut(ten, 5000);
    // A 33-byte commitment with prefix 0x08 turns the value into a blinded one, so there is no
    // amount to read and the output can't count as stake.
    blinded.nValue.vchCommitment.assign(33, 0x08);
    EXPECT_FALSE(ParseStakingOutput(blinded));
}

TEST_F(StakeRecordsTest, DelegationAndUncompressedKeys)
{
    const auto record = ParseDelegationScript(MakeDelegationScript(m_key, m_other));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->controller_key, m_key);
    EXPECT_EQ(record->signer_key, m_other);
    // With the keys exchanged the roles must follow their position in the script, not the keys
    // themselves.
    const auto swapped = ParseDelegationScript(MakeDelegationScript(m_other, m_key));
    ASSERT_TRUE(swapped);
    EXPECT_EQ(swapped->controller_key, m_other);

    const CPubKey uncompressed = TestKey(9, false);
    const CTxOut delegation = ExplicitOut(MakeDelegationScript(m_key, uncompressed), 1);
    ASSERT_TRUE(ParseDelegationOutput(delegation));
    EXPECT_TRUE(UsesUncompressedStakingKey(delegation));
    // Just the signer key matters in a delegation: an uncompressed controller key is not reported,
    // while the uncompressed signer above is.
    EXPECT_FALSE(UsesUncompressedStakingKey(ExplicitOut(MakeDelegationScript(uncompressed, m_key), 1)));
    EXPECT_TRUE(UsesUncompressedStakingKey(ExplicitOut(MakeStakingScript(uncompressed, 10), 1)));
    EXPECT_FALSE(UsesUncompressedStakingKey(ExplicitOut(MakeStakingScript(m_key, 10), 1)));
}

TEST_F(StakeRecordsTest, PayoutRecords)
{
    // A version 0 witness program of 20 bytes, each 0xaa: 22 bytes in all, well under the 110-byte
    // limit.
    const CScript payto = Raw(ParseHexBytes("0014" + std::string(40, 'a')));
    struct Case {
        const char* name;
        CScript script;
        bool parses;
    };
    CScript nonminimal;
    // Writes commission 5 as the two bytes 05 00 where OP_5 would do. The other fields are valid,
    // so the encoding alone causes the refusal.
    nonminimal << std::vector<unsigned char>(Ascii("KRVPAY")) << OP_DROP << int64_t{100} << OP_DROP << int64_t{2} << OP_DROP
               << std::vector<unsigned char>{0x05, 0x00} << OP_DROP;
    nonminimal << std::vector<unsigned char>(Bytes(m_key)) << OP_CHECKSIG;
    // A policy lists mode, activation, payout script and commission. The cases step over each
    // limit: modes 1 to 3, activation 1 to 0xFFFFFFFF, commission up to 10000, and a payout script
    // of 1 to 110 bytes for mode 1.
    const std::vector<Case> cases{
        {"direct", MakePayoutScript(m_key, {1, 100, payto, 0}), true},
        {"lottery", MakePayoutScript(m_key, {2, 100, CScript(), 10000}), true},
        {"split", MakePayoutScript(m_key, {3, 0xFFFFFFFF, CScript(), 0}), true},
        {"mode 0", MakePayoutScript(m_key, {0, 100, CScript(), 5}), false},
        {"mode 4", MakePayoutScript(m_key, {4, 100, CScript(), 5}), false},
        {"commission 10001", MakePayoutScript(m_key, {2, 100, CScript(), 10001}), false},
        {"activation 0", MakePayoutScript(m_key, {2, 0, CScript(), 5}), false},
        {"activation 2^32", MakePayoutScript(m_key, {2, 0x100000000, CScript(), 5}), false},
        {"111-byte script", DirectPayout(m_key, 111), false},
        {"110-byte script", DirectPayout(m_key, 110), true},
        {"empty script", MakePayoutScript(m_key, {1, 100, CScript(), 0}), false},
        {"non-minimal commission", nonminimal, false},
    };
    for (const Case& c : cases) EXPECT_EQ(ParsePayoutScript(c.script).has_value(), c.parses) << c.name;

    CScript negative;
    // -5 is a minimal push, so this record must be refused for its sign and not for its encoding.
    negative << std::vector<unsigned char>(Ascii("KRVPAY")) << OP_DROP << int64_t{100} << OP_DROP << int64_t{2} << OP_DROP
             << int64_t{-5} << OP_DROP << std::vector<unsigned char>(Bytes(m_key)) << OP_CHECKSIG;
    EXPECT_FALSE(ParsePayoutScript(negative));

    const PayoutPolicy direct{1, 4242, payto, 0};
    const auto parsed = ParsePayoutScript(MakePayoutScript(m_key, direct));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->policy, direct);
    EXPECT_EQ(parsed->signer_key, m_key);
}

// Valid for the bucket counts a round may have; the tests break one field of it at a time. The
// paid bits are sized from the count: 1 bucket takes one byte, 16 take two and 2048 take 256.
RoundData SampleRound(uint16_t buckets)
{
    RoundData data;
    data.round = 7;
    data.total_weight = 100;
    data.own_weight = 40;
    data.amount = 5000;
    data.buckets = buckets;
    data.salt = uint256S("ab");
    data.paid.assign((buckets + 7) / 8, 0);
    return data;
}

TEST_F(StakeRecordsTest, RoundRecords)
{
    for (uint16_t buckets : {1, 8, 16, 2048}) {
        RoundData data = SampleRound(buckets);
        // With one bucket this marks the whole round paid. The record still parses; it is
        // CheckPotClaim that refuses to continue such a round.
        data.paid[0] = 1;
        const auto parsed = ParseRoundScript(MakeRoundScript(m_key, data));
        ASSERT_TRUE(parsed) << buckets;
        EXPECT_EQ(parsed->data, data);
        EXPECT_EQ(parsed->pool_key, m_key);
    }
    auto rejects = [&](RoundData data, const char* name) { EXPECT_FALSE(ParseRoundScript(MakeRoundScript(m_key, data))) << name; };
    // Three is not a power of two, zero leaves no bucket to pay, and 4096 is above the maximum of
    // 2048.
    rejects(SampleRound(3), "3 buckets");
    rejects(SampleRound(0), "0 buckets");
    rejects(SampleRound(4096), "4096 buckets");
    RoundData heavy = SampleRound(4);
    heavy.total_weight = 5;
    heavy.own_weight = 6;
    rejects(heavy, "own above total");
    RoundData stray = SampleRound(4);
    // Four buckets use bits 0 to 3; 0x10 is bit 4, which stands for no bucket.
    stray.paid[0] = 0x10;
    rejects(stray, "stray paid bit");
    RoundData long_paid = SampleRound(4);
    // Four buckets need exactly one byte. A second one is refused even though it is zero, so a
    // round can't be written in two ways.
    long_paid.paid.push_back(0);
    rejects(long_paid, "paid too long");
    RoundData rich = SampleRound(4);
    rich.amount = MAX_MONEY + 1;
    rejects(rich, "amount above the money range");
    EXPECT_FALSE(ParseRoundScript(MakeRoundScript(TestKey(3, false), SampleRound(4)))); // the pool key must be compressed

    // The 77 is the value the output holds, apart from the 5000 recorded in the round's data,
    // since a round's output shrinks as its buckets are paid. Unlike a staking output, it may hold
    // another asset.
    const auto output = ParseRoundOutput(ExplicitOut(MakeRoundScript(m_key, SampleRound(8)), 77, CAsset(uint256S("02"))));
    ASSERT_TRUE(output);
    EXPECT_EQ(output->amount, 77);
    EXPECT_EQ(output->asset, uint256S("02"));
}

TEST_F(StakeRecordsTest, PotsBucketsAndSalt)
{
    const auto pot = ParsePotOutput(ExplicitOut(MakePotScript(m_key), 9, CAsset(uint256S("03"))));
    ASSERT_TRUE(pot);
    EXPECT_EQ(pot->pool_key, m_key);
    EXPECT_EQ(pot->asset, uint256S("03"));
    // The same script with nothing in it is no pot.
    EXPECT_FALSE(ParsePotOutput(ExplicitOut(MakePotScript(m_key), 0)));

    // One bucket per 32 stakers, rounded up and then raised to a power of two: 65 needs 3 and gets
    // 4. 100000 needs 3125, which would become 4096 and is capped at 2048. UINT64_MAX checks that
    // the rounding up does not wrap round to a small count.
    const std::vector<std::pair<uint64_t, uint16_t>> buckets{{0, 1}, {32, 1}, {33, 2}, {65, 4}, {100000, 2048}, {UINT64_MAX, 2048}};
    for (const auto& [n, b] : buckets) EXPECT_EQ(SplitBucketCount(n), b) << n;

    // The hashed bytes are the tag with its length in front (10), then for each pot the 32-byte
    // hash and the output index as 4 bytes little-endian, here 2.
    std::vector<unsigned char> preimage = Concat({{10}, Ascii("KRVRNDSALT"), std::vector<unsigned char>(32, 0), {2, 0, 0, 0}});
    uint256 expected;
    CSHA256().Write(preimage.data(), preimage.size()).Finalize(expected.begin());
    EXPECT_EQ(RoundSaltHash({{uint256(), 2}}), expected);
}

TEST_F(StakeRecordsTest, RecordsAndKeyTests)
{
    const CPubKey uncompressed = TestKey(9, false);
    EXPECT_TRUE(IsPosRecordScript(MakeStakingScript(m_key, 10)));
    EXPECT_TRUE(IsPosRecordScript(MakeUnbondingScript(m_key)));
    EXPECT_TRUE(IsPosRecordScript(MakeDelegationScript(m_key, m_other)));
    EXPECT_TRUE(IsPosRecordScript(MakePayoutScript(m_key, {2, 5, CScript(), 5})));
    // Pots and rounds have parsers of their own but do not count as records here.
    EXPECT_FALSE(IsPosRecordScript(MakePotScript(m_key)));
    EXPECT_FALSE(IsPosRecordScript(MakeRoundScript(m_key, SampleRound(8))));

    const CKeyHash id = uncompressed.GetID();
    CScript wpkh;
    // Pays to the hash of the 65-byte form of the key. The compressed form of the same key hashes
    // to something else, so it must not match below.
    wpkh << OP_0 << std::vector<unsigned char>(id.begin(), id.end());
    CMutableTransaction mtx;
    mtx.vout.push_back(CTxOut()); // null: skipped
    mtx.vout.push_back(ExplicitOut(wpkh, 5));
    EXPECT_TRUE(TransactionPaysToKey(uncompressed, CTransaction(mtx)));
    EXPECT_FALSE(TransactionPaysToKey(TestKey(9, true), CTransaction(mtx))); // the hash is over the key's own form
    EXPECT_FALSE(TransactionPaysToKey(m_key, CTransaction(mtx)));

    CMutableTransaction records;
    records.vout.push_back(ExplicitOut(MakeDelegationScript(m_key, m_other), 1));
    EXPECT_TRUE(TransactionPaysToKey(m_key, CTransaction(records)));
    EXPECT_FALSE(TransactionPaysToKey(m_other, CTransaction(records))); // the signer does not control it

    std::vector<Coin> spent;
    spent.emplace_back(ExplicitOut(MakeUnbondingScript(m_other), 3), 10, false);
    // The unbonding coin belongs to the key in its script, so m_other matches and m_key does not
    // until the coin below is added.
    EXPECT_TRUE(SpendsCoinOfKey(m_other, spent));
    EXPECT_FALSE(SpendsCoinOfKey(m_key, spent));
    CScript p2pk;
    p2pk << std::vector<unsigned char>(Bytes(m_key)) << OP_CHECKSIG;
    // The matching coin is now the second one, so the search has to go past the first. A plain
    // pay-to-pubkey output counts as well as a record.
    spent.emplace_back(ExplicitOut(p2pk, 3), 10, false);
    EXPECT_TRUE(SpendsCoinOfKey(m_key, spent));
}

} // namespace
