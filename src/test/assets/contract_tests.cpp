// Asset contracts: the built contract validates, every rule's message in its
// order, the domain rules as a table, the canonical text and its hash, the
// proof file texts, and the validator over random and damaged JSON.
#include <assets/contract.h>

#include <crypto/sha256.h>
#include <test/primitives/robustness.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// 2 + 62 + 2 characters make 66 hex digits, which is 33 bytes: a compressed key with its 02
// prefix.
const std::string KEY33 = "02" + std::string(62, '1') + "ab";

// The function returns a value, so it cannot use an ASSERT macro. Bad JSON is reported with its
// text and the caller goes on with whatever was read.
UniValue Parse(const std::string& text)
{
    UniValue v;
    EXPECT_TRUE(v.read(text)) << text;
    return v;
}

// The domain and the key are given in mixed case on purpose: the validator refuses upper-case hex
// in a key, so a contract built from them passes only because BuildAssetContract lowers the case
// first.
UniValue Valid() { return BuildAssetContract("Gold Coin", "GLD", 8, "Example.COM", "02" + std::string(62, 'A') + "bc"); }

using Messages = std::vector<std::string>;

TEST(AssetContract, BuiltContractValidatesInLowerCase)
{
    const UniValue contract = Valid();
    EXPECT_EQ(ValidateAssetContract(contract), Messages{});
    EXPECT_EQ(contract["entity"]["domain"].getValStr(), "example.com");
    EXPECT_EQ(contract["issuer_pubkey"].getValStr(), "02" + std::string(62, 'a') + "bc");
    // The members are sorted by name at both levels and no spaces are written. The caller never
    // passes a version, so the 0 comes from the builder.
    EXPECT_EQ(CanonicalJSON(contract), R"({"entity":{"domain":"example.com"},"issuer_pubkey":"02)" + std::string(62, 'a') +
                                            R"(bc","name":"Gold Coin","precision":8,"ticker":"GLD","version":0})");
}

TEST(AssetContract, EachRuleReportsItsMessage)
{
    const std::string key = "\"issuer_pubkey\":\"" + KEY33 + "\"";
    const std::string entity = "\"entity\":{\"domain\":\"example.com\"}";
    // The rows are put together from these valid pieces, so a row's messages come only from the
    // part it replaces, leaves out or adds.
    const std::string base_rest = "\"name\":\"N\",\"ticker\":\"T\",\"precision\":2,\"version\":0";
    // Messages follow the order of the rules, not of the JSON text: name, ticker, precision,
    // entity, issuer_pubkey, version, then unexpected fields. Inside entity the domain comes
    // first, then unknown fields in text order, then the issuer. The row {} shows that a missing
    // required member is reported like a wrong one.
    const struct {
        // Some rows sit on an edge. Precision 1e30, 1.5 and -1 are valid JSON numbers but not
        // whole numbers from 0 to 8, and version 0.0 is refused although its value is zero.
        // "valmora" and "operator" pass with an array and a null, so their types are not checked.
        // 64 zeros behind an 02 prefix still count as an all-zeros key.
        std::string json;
        Messages expected;
    } cases[] = {
        {"{" + entity + "," + key + "," + base_rest + ",\"valmora\":[1],\"operator\":null}", {}},
        {"{" + entity + ",\"entity2\":1," + key + "," + base_rest + "}", {"unexpected field 'entity2'"}},
        {"{" + entity + "," + key + ",\"name\":\"N\",\"ticker\":\"T\",\"precision\":9,\"version\":1,\"website\":\"w\"}",
         {"precision: whole number from 0 to 8", "version: must be 0", "unexpected field 'website'"}},
        {"{" + entity + "," + key + ",\"name\":\"a\\tb\",\"ticker\":\"T\",\"precision\":1e30,\"version\":0.0}",
         {"name: must not contain control characters", "precision: whole number from 0 to 8", "version: must be 0"}},
        {"{" + entity + "," + key + ",\"name\":\"\",\"ticker\":7,\"precision\":1.5,\"version\":\"0\"}",
         {"name: must be 1 to 255 characters", "ticker: must be a string", "precision: whole number from 0 to 8", "version: must be 0"}},
        {"{" + entity + "," + key + ",\"name\":\"\x7f\",\"ticker\":\"A_B\",\"precision\":-1,\"version\":0}",
         {"name: must not contain control characters", "ticker: 1 to 12 characters of A-Z, a-z, 0-9, '.' or '-'",
          "precision: whole number from 0 to 8"}},
        {"{" + key + "," + base_rest + "}", {"entity: must be an object holding the issuer domain"}},
        {"{\"entity\":{\"issuer\":5,\"zone\":1,\"more\":2}," + key + "," + base_rest + "}",
         {"entity.domain: must be a domain name you control, such as example.com", "entity: unexpected field 'zone'",
          "entity: unexpected field 'more'", "entity.issuer: must be a string"}},
        {"{\"entity\":{\"domain\":\"example.com\",\"issuer\":\"Me\"},\"issuer_pubkey\":\"" + std::string(64, 'a') + "\"," + base_rest + "}", {}},
        {"{" + entity + ",\"issuer_pubkey\":\"02" + std::string(62, 'A') + "bc\"," + base_rest + "}",
         {"issuer_pubkey: 33-byte compressed or 32-byte x-only key, as lower-case hex"}},
        {"{" + entity + ",\"issuer_pubkey\":\"02" + std::string(64, '0') + "\"," + base_rest + "}",
         {"issuer_pubkey: must be a real key, not an all-zeros placeholder"}},
        {"{" + entity + ",\"issuer_pubkey\":\"" + std::string(65, 'a') + "\"," + base_rest + "}",
         {"issuer_pubkey: 33-byte compressed or 32-byte x-only key, as lower-case hex"}},
        {"{}",
         {"name: must be 1 to 255 characters", "ticker: must be a string", "precision: whole number from 0 to 8",
          "entity: must be an object holding the issuer domain",
          "issuer_pubkey: 33-byte compressed or 32-byte x-only key, as lower-case hex", "version: must be 0"}},
        {"[1]", {"contract must be a JSON object"}},
        {"\"text\"", {"contract must be a JSON object"}},
    };
    // Whole lists are compared, so an extra, missing or reordered message fails the row.
    for (const auto& c : cases) EXPECT_EQ(ValidateAssetContract(Parse(c.json)), c.expected) << c.json;
}

TEST(AssetContract, NameAndTickerLimits)
{
    const struct {
        std::string name, ticker;
        // Only the number of messages is compared, since both limits are tested from each side:
        // 255 characters pass and 256 fail for the name, 12 pass and 13 fail for the ticker. The
        // Cyrillic and Chinese name shows that names may go beyond ASCII, while tickers may not.
        size_t messages;
    } cases[] = {
        {std::string(255, 'n'), "A", 0},
        {std::string(256, 'n'), "A", 1},
        {"Золото 金", "ABC-1.X", 0},
        {"N", "ABCDEFGHIJKL", 0},
        {"N", "ABCDEFGHIJKLM", 1},
        {"N", "", 1},
    };
    for (const auto& c : cases) {
        UniValue contract = Valid();
        // pushKV on an existing name replaces its value, so each row differs from the valid
        // contract in these two members only.
        contract.pushKV("name", UniValue(c.name));
        contract.pushKV("ticker", UniValue(c.ticker));
        EXPECT_EQ(ValidateAssetContract(contract).size(), c.messages) << c.name.size() << " " << c.ticker;
    }
}

TEST(AssetContract, DomainNames)
{
    // The two long rows fix the length limit: 249 + 4 characters make 253 and pass, 250 + 4 make
    // 254 and fail. The last part needs at least two characters and takes no digit, as "example.c"
    // and "example.c0m" show, while earlier parts may be digits alone. Hyphens may not open or
    // close a part, nor stand in pairs.
    const struct {
        std::string domain;
        bool ok;
    } cases[] = {
        {"example.com", true},       {"a-b.example.org", true}, {"123.example.io", true}, {"EXAMPLE.COM", true},
        {"sub.x.y.z.museum", true},  {"localhost", false},      {".example.com", false},  {"example.com.", false},
        {"example..com", false},     {"-ab.com", false},        {"ab-.com", false},       {"a--b.com", false},
        {"example.c", false},        {"example.c0m", false},    {"exa_mple.com", false},  {"", false},
        {std::string(250, 'a') + ".com", false}, {std::string(249, 'a') + ".com", true}, {"ex ample.com", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsContractDomainName(c.domain), c.ok) << c.domain;
}

TEST(AssetContract, CanonicalTextAndHash)
{
    EXPECT_EQ(CanonicalJSON(Parse(R"({"b": 1, "a": "x"})")), R"({"a":"x","b":1})");
    EXPECT_EQ(CanonicalJSON(Parse(R"({"s":"l\nf\u0001 q\" b\\ /\b\f\r\t\u007f é","n":[true,false,null,{},[],-2.50e+3]})")),
              "{\"n\":[true,false,null,{},[],-2.50e+3],\"s\":\"l\\nf\\u0001 q\\\" b\\\\ /\\b\\f\\r\\t\x7f é\"}");
    // Byte order of the names: upper case before lower case, multi-byte last.
    EXPECT_EQ(CanonicalJSON(Parse(R"({"é":1,"b":2,"B":3,"ab":4,"a":5})")), R"({"B":3,"a":5,"ab":4,"b":2,"é":1})");

    // The two texts hold the same members in different order and spacing, so their canonical text
    // and hash must agree. Otherwise, reformatting a contract would give it another hash.
    const UniValue one = Parse(R"({"name":"N","ticker":"T","precision":2,"version":0,"entity":{"domain":"example.com"}})");
    const UniValue two = Parse("{ \"entity\" : { \"domain\" : \"example.com\" },\n \"version\":0,\"precision\":2,\"ticker\":\"T\",\"name\":\"N\" }");
    EXPECT_EQ(CanonicalJSON(one), CanonicalJSON(two));
    EXPECT_EQ(GetContractHash(one), GetContractHash(two));
    const std::string text = CanonicalJSON(one);
    uint256 expected;
    // The expected value is a single SHA-256 pass over the canonical text, with the digest bytes
    // stored in the order they come out. A change to the canonical form would therefore change
    // contract hashes too.
    CSHA256().Write(reinterpret_cast<const unsigned char*>(text.data()), text.size()).Finalize(expected.begin());
    EXPECT_EQ(GetContractHash(one), expected);
    EXPECT_NE(GetContractHash(one), GetContractHash(Valid()));
}

TEST(AssetContract, ProofFileTexts)
{
    const std::string asset(64, 'f');
    // The path has no leading slash; DomainProofUrl puts one between the host and the path.
    EXPECT_EQ(DomainProofPath(asset), ".well-known/korvane-asset-proof-" + asset);
    EXPECT_EQ(DomainProofUrl("example.com", asset), "https://example.com/.well-known/korvane-asset-proof-" + asset);
    EXPECT_EQ(DomainProofLine("example.com", asset), "Authorize linking the domain name example.com to the Korvane asset " + asset);
}

TEST(AssetContract, ValidatorNeverThrows)
{
    // Deep nesting and odd types inside every member, then damaged texts.
    std::string deep = std::string(200, '[') + std::string(200, ']');
    // 200 nested arrays are the wrong type for each of the six required members. Exactly one
    // message per member shows that a type error ends the checks of that member and disturbs no
    // other.
    for (const char* member : {"name", "ticker", "precision", "entity", "issuer_pubkey", "version"}) {
        UniValue contract = Valid();
        contract.pushKV(member, Parse(deep));
        EXPECT_EQ(ValidateAssetContract(contract).size(), 1u) << member;
    }
    UniValue nested = Valid();
    UniValue entity(UniValue::VOBJ);
    entity.pushKV("domain", Parse(deep));
    // 1e400 does not fit a double, but reading JSON keeps a number as text, so Parse accepts it.
    // Both entity members are then of the wrong type, which gives the two messages expected below.
    entity.pushKV("issuer", Parse("{\"a\":{\"b\":[1e400]}}"));
    nested.pushKV("entity", entity);
    EXPECT_EQ(ValidateAssetContract(nested).size(), 2u);
    // The damaged inputs start from a valid contract, so many of them get past the JSON reader and
    // reach the validator.
    const std::string sample = CanonicalJSON(Valid());
    robustness::ExerciseWith(std::vector<unsigned char>(sample.begin(), sample.end()), [](const std::vector<unsigned char>& bytes) {
        UniValue value;
        // Bytes that are no longer JSON are dropped here. What remains can be any JSON type, so
        // hashing has to cope with values that are not objects as well.
        if (!value.read(std::string(bytes.begin(), bytes.end()))) return;
        (void)ValidateAssetContract(value);
        (void)GetContractHash(value);
        // pushKVs needs an object on both sides, hence the guard. A member-by-member copy must
        // give the same canonical text as the value it came from.
        if (value.isObject()) {
            UniValue copy(UniValue::VOBJ);
            copy.pushKVs(value);
            EXPECT_EQ(CanonicalJSON(copy), CanonicalJSON(value));
        }
    }, 3000);
}

} // namespace
