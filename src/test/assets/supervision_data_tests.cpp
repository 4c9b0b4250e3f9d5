// Supervision declarations and records: their exact script bytes, parsing
// back, every way a script fails to be one, the declaration search, and the
// digests recomputed here from their definitions.
#include <supervision.h>

#include <crypto/sha256.h>
#include <hash.h>
#include <issuance.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <random>

namespace {

// Pins the byte layout of supervision scripts and the formulas of the digests around them. The
// helpers build fixed values from repeated fill bytes, so a field shows up in the expected hex as
// a run of one digit. The script tests build a declaration or record, compare or alter its bytes
// and hand it to the parsers. The digest test rebuilds the hashes with Compress, Tagged and
// Hash256 and compares them with the library's answers. The offsets used when altering scripts
// rest on the layouts checked in the first test.
CSchnorrPubKey Key(unsigned char fill) { return CSchnorrPubKey(std::vector<unsigned char>(32, fill)); }
CAsset Asset(unsigned char fill) { return CAsset(std::vector<unsigned char>(32, fill)); }
uint256 U(unsigned char fill) { return uint256(std::vector<unsigned char>(32, fill)); }
std::vector<unsigned char> Bytes(const CScript& s) { return {s.begin(), s.end()}; }

// The two keys get different fills, so swapping them would show both in the bytes and in the
// comparison of policies.
SupervisionPolicy Policy() { return SupervisionPolicy{1, SUPERVISION_FEATURE_PAUSE, Key(0x11), Key(0x22)}; }
SupervisionRecord Record(uint8_t kind)
{
    SupervisionRecord r;
    r.kind = kind;
    r.asset = Asset(0xaa);
    r.target = U(0xbb);
    // A freeze keeps this field null because its script has no element for it; any other value
    // would be lost on parsing and break the round-trip comparison.
    if (kind != SUPERVISION_FREEZE) r.replaced_key = U(0xcc);
    r.signature.assign(64, 0xdd);
    return r;
}

TEST(SupervisionScripts, ExactBytesAndRoundTrips)
{
    const CScript declaration = MakeSupervisionPolicyScript(Asset(0xaa), Policy());
    // The size adds up as 7 for the marker push, 34 for the asset push, 68 for the policy push,
    // three drops and the closing OP_RETURN: 7 + 34 - 1 + 68 + 3 + 1 = 112, where the asset push
    // is 33 bytes with its length byte.
    ASSERT_EQ(declaration.size(), 112u);
    // The policy takes 1 + 2 + 32 + 32 = 67 bytes, hence the push length 0x43. The two-byte
    // feature field is written low byte first, so the value 2 appears as 0200.
    const std::string policy_hex = "01" "0200" + std::string(64, '1') + std::string(64, '2');
    EXPECT_EQ(ToHexString(Bytes(declaration)), "064b5256535550" "75" "20" + std::string(64, 'a') + "75" "43" + policy_hex + "75" "6a");
    const auto parsed = ParseSupervisionDeclarationScript(declaration);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->asset, Asset(0xaa));
    EXPECT_EQ(parsed->policy, Policy());

    const struct {
        uint8_t kind;
        size_t size;
        const char* kind_op;
    } kinds[] = {{1, 145, "51"}, {2, 179, "52"}, {3, 179, "53"}};
    for (const auto& k : kinds) {
        const CScript script = MakeSupervisionRecordScript(Record(k.kind));
        ASSERT_EQ(script.size(), k.size);
        // The replaced key costs a length byte, 32 key bytes and a drop, 34 in all, which is the
        // step from 145 to 179.
        const std::string replaced = k.kind == 1 ? "" : "20" + std::string(64, 'c') + "75";
        // The other elements are dropped one by one, but the signature goes with 6d, OP_2DROP,
        // which also takes one stack element that the script did not push itself. The final 51
        // then leaves a true value.
        EXPECT_EQ(ToHexString(Bytes(script)), std::string("064b525646525a") + "75" + k.kind_op + "75" "20" + std::string(64, 'a') + "75" "20" + std::string(64, 'b') + "75" + replaced +
                                                  "40" + std::string(128, 'd') + "6d" "51");
        const auto record = ParseSupervisionRecordScript(script);
        ASSERT_TRUE(record) << int(k.kind);
        EXPECT_EQ(*record, Record(k.kind));
    }
    SupervisionRecord pause = Record(1);
    // A null target is what makes a freeze record count as a pause, and the property has to
    // survive building and parsing.
    pause.target.SetNull();
    EXPECT_TRUE(ParseSupervisionRecordScript(MakeSupervisionRecordScript(pause))->IsPause());
}

TEST(SupervisionScripts, EveryOtherShapeIsNone)
{
    const CScript declaration = MakeSupervisionPolicyScript(Asset(0xaa), Policy());
    const CScript record = MakeSupervisionRecordScript(Record(2));
    std::vector<unsigned char> with_pushdata1 = Bytes(declaration);
    // Inserting 4c 06 gives 4c 06 06 4b and so on; erasing the third byte removes the old length,
    // so the marker is pushed once, in the longer form.
    with_pushdata1.insert(with_pushdata1.begin(), {0x4c, 0x06});
    with_pushdata1.erase(with_pushdata1.begin() + 2); // PUSHDATA1 6 "KRVSUP" instead of 0x06
    EXPECT_TRUE(ParseSupervisionDeclarationScript(CScript(std::span<const unsigned char>(with_pushdata1))));

    const auto mutate = [](CScript s, size_t pos, unsigned char value) {
        // Works on a copy and replaces one byte in place, so the length and the other offsets stay
        // as they were.
        std::vector<unsigned char> b(s.begin(), s.end());
        b[pos] = value;
        return CScript(std::span<const unsigned char>(b));
    };
    CScript trailing = declaration;
    trailing << OP_1;
    // Offset 1 is the first marker byte, after its length byte, and 111 is the last of the 112
    // bytes. Each entry departs from the valid script in one respect.
    const CScript declarations[] = {
        trailing,
        mutate(declaration, 1, 'X'),                                  // marker
        MakeSupervisionPolicyScript(CAsset(), Policy()),              // zero asset
        mutate(declaration, 111, OP_NOP),                             // no OP_RETURN
        CScript(declaration.begin(), declaration.end() - 1),          // cut short
    };
    for (const auto& s : declarations) EXPECT_FALSE(ParseSupervisionDeclarationScript(s)) << ToHexString(Bytes(s));

    CScript record_trailing = record;
    record_trailing << OP_1;
    SupervisionRecord short_sig = Record(1);
    short_sig.signature.resize(63);
    // Offset 8 is the kind opcode, after the 7-byte marker push and its drop. The opcode before
    // the final OP_1 is the OP_2DROP, and a cut at 100 falls inside the replaced key, which fills
    // bytes 79 to 110.
    const CScript records[] = {
        record_trailing,
        mutate(record, 8, OP_4),                                      // kind 4
        mutate(record, 8, OP_0),                                      // kind 0
        MakeSupervisionRecordScript(short_sig),
        mutate(record, record.size() - 2, OP_DROP),                   // no OP_2DROP
        CScript(record.begin(), record.begin() + 100),
        declaration,
    };
    for (const auto& s : records) EXPECT_FALSE(ParseSupervisionRecordScript(s)) << ToHexString(Bytes(s));
    // A freeze record has no replaced-key element: a kind-1 script with one is none.
    EXPECT_FALSE(ParseSupervisionRecordScript(mutate(record, 8, OP_1)));

    // The fixed seed makes a failing round repeatable. The results are discarded because the loop
    // only shows that both parsers return on such input.
    std::mt19937 rng(5);
    for (int i = 0; i < 3000; ++i) {
        std::vector<unsigned char> b = Bytes(i % 2 ? record : declaration);
        // Lengths run from zero to one past the original. The extra byte 0x4e is OP_PUSHDATA4 with
        // no length after it, so a push that runs off the end is covered too.
        b.resize(rng() % (b.size() + 2), 0x4e);
        for (auto& c : b) if (rng() % 20 == 0) c = uint8_t(rng());
        const CScript s{std::span<const unsigned char>(b)};
        (void)ParseSupervisionDeclarationScript(s);
        (void)ParseSupervisionRecordScript(s);
    }
}

TEST(SupervisionScripts, DeclarationSearchAndCarriers)
{
    CMutableTransaction mtx;
    mtx.vout.emplace_back(CBlindableAsset(Asset(0xaa)), CBlindableValue(0), MakeSupervisionPolicyScript(Asset(0xaa), Policy()));
    mtx.vout.emplace_back(CBlindableAsset(Asset(0xab)), CBlindableValue(0), MakeSupervisionRecordScript(Record(1)));
    auto [found, multiple] = FindSupervisionDeclaration(CTransaction(mtx));
    EXPECT_TRUE(found && !multiple);
    EXPECT_TRUE(IsSupervisionOutputOfItsAsset(mtx.vout[0]));
    EXPECT_FALSE(IsSupervisionOutputOfItsAsset(mtx.vout[1])); // a record of another asset
    // The second declaration is an exact copy, and it still counts as multiple: the search then
    // reports none instead of picking the first.
    mtx.vout.push_back(mtx.vout[0]);
    std::tie(found, multiple) = FindSupervisionDeclaration(CTransaction(mtx));
    EXPECT_TRUE(!found && multiple);
}

/** One SHA-256 compression of x ‖ y from the initial state, big-endian words. */
uint256 Compress(const uint256& x, const uint256& y)
{
    unsigned char block[64];
    std::copy(x.begin(), x.end(), block);
    std::copy(y.begin(), y.end(), block + 32);
    uint256 out;
    // The 64 bytes fill one block exactly, and Midstate reads the state right after it. Finalize
    // would add a padding block and give the ordinary SHA-256 instead.
    CSHA256().Write(block, 64).Midstate(out.begin());
    return out;
}

uint256 Tagged(const std::string& tag, const std::vector<unsigned char>& data)
{
    unsigned char t[32];
    CSHA256().Write(reinterpret_cast<const unsigned char*>(tag.data()), tag.size()).Finalize(t);
    uint256 out;
    // The tag's hash goes in twice, filling one 64-byte block ahead of the data, so equal data
    // under different tags gives different digests.
    CSHA256().Write(t, 32).Write(t, 32).Write(data.data(), data.size()).Finalize(out.begin());
    return out;
}

TEST(SupervisionDigests, FollowTheirDefinitions)
{
    const COutPoint first(U(0x01), 0x01020304);
    const std::vector<unsigned char> outpoint_bytes = [&] {
        std::vector<unsigned char> b(first.hash.begin(), first.hash.end());
        // The index 0x01020304 is serialized low byte first, after the 32 hash bytes.
        for (unsigned char c : {0x04, 0x03, 0x02, 0x01}) b.push_back(c);
        return b;
    }();
    for (uint8_t kind : {1, 2, 3}) {
        const SupervisionRecord r = Record(kind);
        std::vector<unsigned char> data{kind};
        data.insert(data.end(), r.asset.begin(), r.asset.end());
        data.insert(data.end(), r.target.begin(), r.target.end());
        // The digest covers the replaced key only for the kinds that carry one. The signature is
        // left out for all three kinds.
        if (kind != 1) data.insert(data.end(), r.replaced_key.begin(), r.replaced_key.end());
        data.insert(data.end(), outpoint_bytes.begin(), outpoint_bytes.end());
        EXPECT_EQ(SupervisionRecordHash(r, first), Tagged("Korvane/SupervisionRecord", data)) << int(kind);
    }
    // Here the outpoint comes first, while in the record digest it comes last.
    std::vector<unsigned char> unfreeze = outpoint_bytes;
    unfreeze.insert(unfreeze.end(), 32, 0xaa);
    unfreeze.insert(unfreeze.end(), 32, 0xbb);
    EXPECT_EQ(SupervisionUnfreezeHash(first, Asset(0xaa), U(0xbb)), Tagged("Korvane/SupervisionUnfreeze", unfreeze));

    const CScript script = CScript() << OP_1;
    EXPECT_EQ(FreezeTargetHash(script), Hash256(std::vector<unsigned char>{0x51}));
    const auto payload = SerializeSupervisionPolicy(Policy());
    EXPECT_EQ(SupervisionPolicyHash(Policy()), Hash256(std::span<const unsigned char>(payload)));

    const uint256 contract = U(0x33);
    const uint256 l1 = Hash256(outpoint_bytes);
    // The order matters: the outpoint hash is combined with the contract first, and the policy
    // hash enters in a second compression, so changing the policy changes the entropy and the
    // asset derived from it.
    const uint256 expected = Compress(Compress(l1, contract), SupervisionPolicyHash(Policy()));
    EXPECT_EQ(ComputeSupervisedAssetEntropy(first, contract, Policy()), expected);

    // The issuance's entropy is the supervised one only when a declaration
    // names the asset it derives.
    CAsset supervised_asset;
    CalculateAsset(supervised_asset, expected);
    CMutableTransaction mtx;
    mtx.vin.emplace_back(first);
    mtx.vin[0].assetIssuance.assetEntropy = contract;
    // The output itself holds the supervised asset, but its declaration names another one, so the
    // plain entropy is expected.
    mtx.vout.emplace_back(CBlindableAsset(supervised_asset), CBlindableValue(0), MakeSupervisionPolicyScript(Asset(0x99), Policy()));
    uint256 plain;
    GenerateAssetEntropy(plain, first, contract);
    EXPECT_EQ(GetSupervisedIssuanceEntropy(CTransaction(mtx), 0), plain);
    // The earlier declaration stays in place, so a foreign declaration beside the matching one
    // must not hide it.
    mtx.vout.emplace_back(CBlindableAsset(supervised_asset), CBlindableValue(0), MakeSupervisionPolicyScript(supervised_asset, Policy()));
    EXPECT_EQ(GetSupervisedIssuanceEntropy(CTransaction(mtx), 0), expected);
}

} // namespace
