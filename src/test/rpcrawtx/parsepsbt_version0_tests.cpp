// parsepsbt on version-0 containers (plain mode, this chain's magic) of
// every kind a BIP-174 container holds: unsigned transaction and extended
// keys, previous transactions and outputs, partial signatures, sighash
// types, scripts, key paths, final scripts, unknown and proprietary entries
// in every map, and output maps that carry an amount and a script. What the
// command writes back reads again unchanged and holds no field of version 2
// in any map: output amount and script are read but not written.
#include <test/rpcrawtx/rawtx_command_fixture.h>

#include <key.h>
#include <pubkey.h>
#include <streams.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const std::string G = "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
const std::string ORIGIN = "d90c6a4f" "2c000080" "00000080"; // fingerprint, 44'/0'

/** One map entry, key and value given as the raw bytes in hex. */
std::string Entry(const std::string& key, const std::string& value)
{
    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
    ss << ParseHexBytes(key) << ParseHexBytes(value);
    return ToHexString(ss.unread());
}

template <typename T> std::string Ser(const T& obj)
{
    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
    ss << obj;
    return ToHexString(ss.unread());
}

/** Each map of a container: the keys in hex with their values. */
using Map = std::map<std::string, std::string>;

/** The maps after the magic: the global one, then inputs, then outputs
 *  (their counts given). Fails the test on a malformed stream. */
std::vector<Map> Maps(const std::vector<unsigned char>& bytes, size_t count)
{
    std::vector<Map> maps;
    SpanReader s(SER_NETWORK, NET_PROTOCOL_VERSION, std::span<const unsigned char>(bytes).subspan(5));
    for (size_t m = 0; m < count; ++m) {
        Map map;
        while (true) {
            std::vector<unsigned char> key;
            s >> key;
            if (key.empty()) break;
            std::vector<unsigned char> value;
            s >> value;
            map[ToHexString(key)] = ToHexString(value);
        }
        maps.push_back(std::move(map));
    }
    EXPECT_TRUE(s.empty());
    return maps;
}

/** The key types that only version 2 has, by map: global, input, output. */
const std::set<unsigned char> V2_GLOBAL = {0x02, 0x03, 0x04, 0x05, 0x06, 0xfb};
const std::set<unsigned char> V2_INPUT = {0x0e, 0x0f, 0x10, 0x11, 0x12};
const std::set<unsigned char> V2_OUTPUT = {0x03, 0x04};

class ParsePsbtVersionZeroTest : public RawTxCommandFixture
{
protected:
    /** Two inputs spending m_prev, two outputs. */
    void SetUp() override
    {
        RawTxCommandFixture::SetUp();
        m_prev.vin.emplace_back(COutPoint(uint256S(std::string(64, '7')), 3));
        m_prev.vout.emplace_back(CBlindableAsset(CAsset()), CBlindableValue(50'000), CScript() << OP_TRUE);
        m_prev.vout.emplace_back(CBlindableAsset(CAsset()), CBlindableValue(60'000), CScript() << OP_0 << std::vector<unsigned char>(20, 9));
        const uint256 prev_id = CTransaction(m_prev).GetHash();
        m_tx.vin.emplace_back(COutPoint(prev_id, 0));
        m_tx.vin.emplace_back(COutPoint(prev_id, 1));
        m_tx.vout.emplace_back(CBlindableAsset(CAsset()), CBlindableValue(40'000), CScript() << OP_TRUE);
        m_tx.vout.emplace_back(CBlindableAsset(CAsset()), CBlindableValue(60'000), CScript() << OP_0 << std::vector<unsigned char>(32, 8));
    }

    /** The global map of a container holding m_tx: the unsigned
     *  transaction entry as the writer makes it. */
    std::string UnsignedTxEntry() const
    {
        const std::string whole = Ser(PartiallySignedTx(m_tx, 0));
        // magic, the entry, then the separators of the global, input and
        // output maps.
        const size_t tail = 2 * (1 + m_tx.vin.size() + m_tx.vout.size());
        return whole.substr(10, whole.size() - 10 - tail);
    }

    CMutableTransaction m_prev;
    CMutableTransaction m_tx;
};

} // namespace

TEST_F(ParsePsbtVersionZeroTest, WrittenBackWithNoVersionTwoField)
{
    CExtendedKey master;
    const std::vector<std::byte> seed(32, std::byte{0x42});
    master.SetSeed(seed);
    unsigned char code[BIP32_EXTKEY_WITH_VERSION_SIZE];
    master.Neuter().EncodeWithVersion(code);
    const std::string xpub_key = "01" + ToHexString(std::span<const unsigned char>(code, sizeof(code)));
    const std::string signature = "3044" "0220" + std::string(64, '1') + "0220" + std::string(64, '2') + "01";
    const std::string unknown = Entry("f00102", "abcd");
    const std::string proprietary = Entry("fc03616263" "01", "00");
    const std::string amount_40k = "409c000000000000";
    const std::string amount_60k = "60ea000000000000";

    struct Case {
        const char* name;
        std::string global;     // entries after the unsigned transaction
        std::string inputs[2];  // entries of each input map
        std::string outputs[2]; // entries of each output map
    };
    const Case cases[] = {
        {"bare container, empty maps", "", {"", ""}, {"", ""}},
        {"previous transaction, partial signature and sighash", "",
         {Entry("00", Ser(CTransaction(m_prev))) + Entry("02" + G, signature) + Entry("03", "01000000"), ""}, {"", ""}},
        {"previous output, scripts and key path", "",
         {"", Entry("01", Ser(m_prev.vout[1])) + Entry("04", "0014" + std::string(40, '9')) + Entry("05", "51") + Entry("06" + G, ORIGIN)},
         {"", ""}},
        {"final scripts", "", {Entry("07", "0151"), Entry("01", Ser(m_prev.vout[1])) + Entry("08", "0201aa01bb")}, {"", ""}},
        {"output scripts and key paths", "", {"", ""},
         {Entry("00", "51") + Entry("01", "52") + Entry("02" + G, ORIGIN), Entry("02" + G, ORIGIN)}},
        {"extended key, unknown and proprietary entries everywhere", Entry(xpub_key, ORIGIN) + unknown + proprietary,
         {unknown + proprietary, unknown}, {unknown + proprietary, proprietary}},
        {"output maps with amount and script", "", {"", ""},
         {Entry("03", amount_40k) + Entry("04", "51"), Entry("00", "51") + Entry("03", amount_60k) + Entry("04", "0020" + std::string(64, '8'))}},
    };

    const size_t count = 1 + m_tx.vin.size() + m_tx.vout.size();
    for (const Case& c : cases) {
        std::string hex = "70736574ff" + UnsignedTxEntry() + c.global + "00";
        for (const std::string& in : c.inputs) hex += in + "00";
        for (const std::string& out : c.outputs) hex += out + "00";
        const std::vector<unsigned char> given = ParseHexBytes(hex);
        const std::vector<Map> given_maps = Maps(given, count);

        UniValue params(UniValue::VARR);
        params.push_back(EncodeBase64(given));
        const RpcOutcome parsed = Call("parsepsbt", params);
        ASSERT_TRUE(parsed.ok()) << c.name << ": " << parsed.error.write();
        const std::string text = parsed.result["psbt"].get_str();
        const std::vector<unsigned char> written = ParseBase64Bytes(text.c_str());
        const std::vector<Map> maps = Maps(written, count);
        ASSERT_EQ(maps.size(), count) << c.name;

        for (size_t m = 0; m < count; ++m) {
            const std::set<unsigned char>& v2 = m == 0 ? V2_GLOBAL : m <= m_tx.vin.size() ? V2_INPUT : V2_OUTPUT;
            // Every entry given comes back, except the version-2 ones.
            Map expected;
            for (const auto& [key, value] : given_maps[m]) {
                if (!v2.count(ParseHexBytes(key.substr(0, 2))[0])) expected.emplace(key, value);
            }
            EXPECT_EQ(maps[m], expected) << c.name << ", map " << m;
            for (const auto& [key, value] : maps[m]) {
                EXPECT_EQ(v2.count(ParseHexBytes(key.substr(0, 2))[0]), 0u) << c.name << ", map " << m << ": key " << key;
            }
        }
        // The container written back reads again as it is.
        UniValue again(UniValue::VARR);
        again.push_back(text);
        const RpcOutcome reparsed = Call("parsepsbt", again);
        ASSERT_TRUE(reparsed.ok()) << c.name << ": " << reparsed.error.write();
        EXPECT_EQ(reparsed.result["psbt"].get_str(), text) << c.name;
        EXPECT_TRUE(reparsed.result["canonical"].get_bool()) << c.name;
    }
}
