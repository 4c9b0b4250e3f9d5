// Output types: their names, the type of each destination, and the
// destinations of compressed and uncompressed keys per type.
#include <outputtype.h>
#include <test/script/test_keys.h>

#include <gtest/gtest.h>

namespace {

// Checks three mappings: name to type and back, destination to type, and key to destinations.
// Tables pair each input with its expected result, and `std::nullopt` stands for input that has no
// type. The key tests build the expected hashes step by step from one public key and compare them
// with what the library returns. The last suite covers calls that must end the process.
TEST(OutputTypeTest, ParseAndFormat)
{
    // Matching is exact: a capital letter, a trailing space, an underscore for the hyphen and the
    // empty string are all refused. The alias `blech32` is accepted, yet `blech32m` is not.
    const std::vector<std::pair<std::string, std::optional<OutputType>>> parses = {
        {"legacy", OutputType::LEGACY},   {"p2sh-segwit", OutputType::P2SH_SEGWIT}, {"bech32", OutputType::BECH32},
        {"blech32", OutputType::BECH32},  {"bech32m", OutputType::BECH32M},         {"Bech32", std::nullopt},
        {"LEGACY", std::nullopt},         {"", std::nullopt},                       {"bech32 ", std::nullopt},
        {"p2sh_segwit", std::nullopt},    {"blech32m", std::nullopt},
    };
    for (const auto& [text, type] : parses) EXPECT_EQ(ParseOutputType(text), type) << text;

    const std::vector<std::pair<OutputType, std::string>> names = {
        {OutputType::LEGACY, "legacy"}, {OutputType::P2SH_SEGWIT, "p2sh-segwit"}, {OutputType::BECH32, "bech32"}, {OutputType::BECH32M, "bech32m"}};
    for (const auto& [type, name] : names) {
        EXPECT_EQ(FormatOutputType(type), name);
        // The round trip shows that the parser accepts each name the formatter prints.
        EXPECT_EQ(ParseOutputType(FormatOutputType(type)), type);
    }
    // The alias works one way only: it parses to BECH32, which prints as `bech32`.
    EXPECT_EQ(FormatOutputType(*ParseOutputType("blech32")), "bech32");
}

TEST(OutputTypeTest, TypeOfDestination)
{
    const CPubKey key = TestPubKey(0);
    const WitnessV0KeyHash wpkh{PKHash(key)};
    const unsigned char prog[2] = {1, 2};
    const std::vector<std::pair<CTxDestination, std::optional<OutputType>>> cases = {
        {CNoDestination(), std::nullopt},
        {PKHash(key), OutputType::LEGACY},
        {ScriptHash(ScriptHex("51")), OutputType::LEGACY},
        // A script hash is legacy even when it wraps a witness program.
        {ScriptHash(GetScriptForDestination(wpkh)), OutputType::LEGACY},
        {wpkh, OutputType::BECH32},
        {WitnessV0ScriptHash(ScriptHex("51")), OutputType::BECH32},
        {WitnessV1Taproot(TestXOnly(0)), OutputType::BECH32M},
        {WitnessUnknown(2, prog), OutputType::BECH32M},
        {NullData{}, std::nullopt},
    };
    // The variant's index is printed on failure to tell which kind of destination was being tried.
    for (const auto& [dest, type] : cases) EXPECT_EQ(OutputTypeFromDestination(dest), type) << dest.index();
}

TEST(OutputTypeTest, DestinationsOfKeys)
{
    const CPubKey comp = TestPubKey(1);
    const CPubKey uncomp = TestPubKey(1, false);
    const PKHash pkh(comp);
    const WitnessV0KeyHash wpkh(pkh);
    const ScriptHash wrapped(GetScriptForDestination(wpkh));

    EXPECT_EQ(GetDestinationForKey(comp, OutputType::LEGACY), CTxDestination(pkh));
    EXPECT_EQ(GetDestinationForKey(comp, OutputType::BECH32), CTxDestination(wpkh));
    EXPECT_EQ(GetDestinationForKey(comp, OutputType::P2SH_SEGWIT), CTxDestination(wrapped));
    // The wrapped form is the script hash of OP_0 <key hash>.
    CScript program;
    program << OP_0 << std::span<const unsigned char>(comp.GetID().begin(), 20);
    EXPECT_EQ(wrapped, ScriptHash(program));

    // An uncompressed key has no witness form.
    for (OutputType t : {OutputType::LEGACY, OutputType::P2SH_SEGWIT, OutputType::BECH32}) {
        EXPECT_EQ(GetDestinationForKey(uncomp, t), CTxDestination(PKHash(uncomp)));
    }

    // Vector equality also fixes the order: key hash, wrapped, then native witness.
    EXPECT_EQ(GetAllDestinationsForKey(comp), (std::vector<CTxDestination>{pkh, wrapped, wpkh}));
    EXPECT_EQ(GetAllDestinationsForKey(uncomp), (std::vector<CTxDestination>{PKHash(uncomp)}));
    for (const auto& d : GetAllDestinationsForKey(comp)) {
        std::visit([](const auto& x) {
            // The `requires` test is resolved at compile time for each alternative, so
            // destinations without a blinding key compile and are skipped. Those that have one
            // must come back with it unset.
            if constexpr (requires { x.blinding_pubkey; }) {
                EXPECT_FALSE(x.blinding_pubkey.IsValid());
            }
        }, d);
    }
}

} // namespace

namespace {

// Google Test runs suites named `*DeathTest` ahead of the others. `EXPECT_DEATH` runs the call in
// a child process and looks for "false" in its error output.
TEST(OutputTypeDeathTest, CallerContracts)
{
    // Taproot keys come from descriptors, never from a bare key.
    EXPECT_DEATH(GetDestinationForKey(TestPubKey(0), OutputType::BECH32M), "false");
    EXPECT_DEATH(FormatOutputType(static_cast<OutputType>(4)), "false");
}

} // namespace
