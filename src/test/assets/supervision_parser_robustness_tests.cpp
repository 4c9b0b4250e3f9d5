// The declaration and record parsers over damaged and random scripts: they
// never throw, and whatever they accept is a well-formed value whose built
// script parses back to the same value (so acceptance never depends on
// bytes the value does not hold but the push forms).
#include <supervision.h>

#include <test/primitives/robustness.h>

#include <gtest/gtest.h>

namespace {

// Checks that the declaration and record parsers depend on the value a script holds and not on how
// its pushes are encoded, and that damaged input gives either nothing or a well-formed value. One
// test rewrites valid scripts with WithPushForm and expects the original value back. The other
// passes a check function to robustness::ExerciseWith, and the check rebuilds a script from
// whatever was accepted and parses it again.
std::vector<unsigned char> Bytes(const CScript& s) { return {s.begin(), s.end()}; }

/** Rewrites every direct push of the script into the given push form. */
std::vector<unsigned char> WithPushForm(const CScript& script, ScriptOpcode form)
{
    std::vector<unsigned char> out;
    CScript::const_iterator pc = script.begin();
    ScriptOpcode op;
    std::vector<unsigned char> data;
    while (script.GetOp(pc, op, data)) {
        // OP_0 and the opcodes above OP_PUSHDATA4 carry no data bytes, so they are copied
        // unchanged. This keeps the record's kind opcode, 0x51 to 0x53, as it is.
        if (op == 0 || op > OP_PUSHDATA4) {
            out.push_back(uint8_t(op));
            continue;
        }
        out.push_back(uint8_t(form));
        const size_t width = form == OP_PUSHDATA1 ? 1 : form == OP_PUSHDATA2 ? 2 : 4;
        // The length goes out low byte first: 32 bytes become 4c 20, 4d 20 00 or 4e 20 00 00 00
        // before the data. One byte is enough for OP_PUSHDATA1 here, as the longest element is the
        // 67-byte policy; a length above 255 would be cut.
        for (size_t i = 0; i < width; ++i) out.push_back(uint8_t(data.size() >> (8 * i)));
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

SupervisionRecord Record(uint8_t kind)
{
    SupervisionRecord r;
    r.kind = kind;
    r.asset = CAsset(std::vector<unsigned char>(32, 0xaa));
    r.target = uint256(std::vector<unsigned char>(32, 0xbb));
    // The key stays null for a freeze, since its script has no element for it and the parsed
    // record is compared as a whole.
    if (kind != SUPERVISION_FREEZE) r.replaced_key = uint256(std::vector<unsigned char>(32, 0xcc));
    r.signature.assign(64, 0xdd);
    return r;
}

TEST(SupervisionParsers, AcceptEveryPushFormOfTheSameValue)
{
    const SupervisionPolicy policy{1, SUPERVISION_FEATURE_PAUSE, CSchnorrPubKey(std::vector<unsigned char>(32, 0x11)),
                                   CSchnorrPubKey(std::vector<unsigned char>(32, 0x22))};
    const CAsset asset(std::vector<unsigned char>(32, 0xaa));
    const CScript declaration = MakeSupervisionPolicyScript(asset, policy);
    for (ScriptOpcode form : {OP_PUSHDATA1, OP_PUSHDATA2, OP_PUSHDATA4}) {
        const auto parsed = ParseSupervisionDeclarationScript(CScript(std::span<const unsigned char>(WithPushForm(declaration, form))));
        ASSERT_TRUE(parsed) << int(form);
        EXPECT_EQ(parsed->asset, asset);
        EXPECT_EQ(parsed->policy, policy);
        for (uint8_t kind : {1, 2, 3}) {
            const CScript record = MakeSupervisionRecordScript(Record(kind));
            const auto r = ParseSupervisionRecordScript(CScript(std::span<const unsigned char>(WithPushForm(record, form))));
            ASSERT_TRUE(r) << int(form) << " kind " << int(kind);
            EXPECT_EQ(*r, Record(kind));
        }
    }
}

TEST(SupervisionParsers, DamagedScriptsParseCleanlyOrNotAtAll)
{
    const CScript declaration = MakeSupervisionPolicyScript(CAsset(std::vector<unsigned char>(32, 0xaa)),
                                                            SupervisionPolicy{1, 2, CSchnorrPubKey(std::vector<unsigned char>(32, 1)),
                                                                              CSchnorrPubKey(std::vector<unsigned char>(32, 2))});
    const auto check_declaration = [](const std::vector<unsigned char>& bytes) {
        // The braces matter: with parentheses this line would declare a function named script
        // instead of building one.
        const CScript script{std::span<const unsigned char>(bytes)};
        const auto parsed = ParseSupervisionDeclarationScript(script);
        // Runs before the early return, so it also holds for inputs that the declaration parser
        // turns down.
        EXPECT_FALSE(ParseSupervisionRecordScript(script)) << "no script is both";
        // Turning the input down is a valid outcome; the checks below bind only what was accepted.
        if (!parsed) return;
        EXPECT_FALSE(parsed->asset.IsNull());
        const auto again = ParseSupervisionDeclarationScript(MakeSupervisionPolicyScript(parsed->asset, parsed->policy));
        // A failed ASSERT leaves only this lambda, which must return void for that reason.
        ASSERT_TRUE(again);
        EXPECT_EQ(again->asset, parsed->asset);
        EXPECT_EQ(again->policy, parsed->policy);
    };
    robustness::ExerciseWith(Bytes(declaration), check_declaration, 1500);

    for (uint8_t kind : {1, 2, 3}) {
        const auto check_record = [](const std::vector<unsigned char>& bytes) {
            const CScript script{std::span<const unsigned char>(bytes)};
            const auto parsed = ParseSupervisionRecordScript(script);
            if (!parsed) return;
            EXPECT_GE(parsed->kind, 1);
            EXPECT_LE(parsed->kind, 3);
            EXPECT_EQ(parsed->signature.size(), 64u);
            EXPECT_FALSE(parsed->asset.IsNull());
            if (parsed->kind == SUPERVISION_FREEZE) { EXPECT_TRUE(parsed->replaced_key.IsNull()); }
            // Compares two optionals, so a rebuilt script that failed to parse would show up as a
            // mismatch without a separate check.
            EXPECT_EQ(ParseSupervisionRecordScript(MakeSupervisionRecordScript(*parsed)), parsed);
        };
        // The last argument differs for each kind.
        robustness::ExerciseWith(Bytes(MakeSupervisionRecordScript(Record(kind))), check_record, 1000, 0x5eed + kind);
    }
}

} // namespace
