// Robustness of rawissueasset and rawreissueasset against what a client
// sends: random, truncated and altered transactions, altered argument JSON,
// and every field given random JSON of every kind. Each call answers a
// result or a JSON-RPC error object, never an internal check failure, and
// a result always ends with the fee output it was given (run under the
// sanitizer build too).
#include <test/rpcrawtx/rawissue_fixture.h>

#include <test/primitives/robustness.h>

#include <gtest/gtest.h>

namespace {

using namespace rawissue_test;

// Calls both raw issuance commands with damaged or random input and checks the form of the answer.
// Altered transaction bytes go straight to Answer as hex, while argument text goes through Parsed,
// which drops what is not a JSON array and hands the rest to Answer. RandomObject composes entries
// field by field, mostly from GoodJson and now and then from RandomJson, so that calls get past
// the first argument checks. Answer also counts results and refusals, and RandomFieldValues reads
// both counters at its end.
class RawIssueRobustnessTest : public RawIssueFixture
{
protected:
    // Each call through Answer adds one to exactly one of these. The test framework builds a new
    // fixture object per test, so both start at zero in each test.
    size_t m_answered{0}, m_refused{0};

    /** The command's answer: a result or an error object with a message,
     *  never an internal bug; a result keeps the fee output last. */
    void Answer(const std::string& method, const UniValue& params)
    {
        const RpcOutcome out = Call(method, params);
        ++(out.ok() ? m_answered : m_refused);
        if (!out.ok()) {
            // A failed ASSERT leaves only this function, so the caller goes on with its next
            // input.
            ASSERT_TRUE(out.error["message"].isStr()) << out.error.write();
            EXPECT_EQ(out.message().find("Internal bug detected"), std::string::npos) << method << " " << params.write();
            return;
        }
        // rawissueasset answers an array whose last entry carries the hex, and rawreissueasset a
        // single object that carries it. An empty array holds no transaction, so null takes its
        // place and the check ends there.
        const UniValue& last = method == "rawissueasset" ? (out.result.empty() ? NullUniValue : out.result[out.result.size() - 1])
                                                         : out.result;
        if (last.isNull()) return;
        CMutableTransaction mtx;
        ASSERT_TRUE(DecodeHexTransaction(mtx, last["hex"].get_str()));
        ASSERT_FALSE(mtx.vout.empty());
        EXPECT_TRUE(mtx.vout.back().IsFee());
    }
    void Parsed(const std::string& method, const std::string& text)
    {
        UniValue params;
        // Text that does not parse, or parses to something other than an array, could not be a
        // parameter list. It is dropped without a call and counts in neither counter.
        if (!params.read(text) || !params.isArray()) return;
        Answer(method, params);
    }

    /** Random JSON of every kind an argument reader may meet. */
    static std::string RandomJson(robustness::Rng& rng, const std::string& address, int depth = 0)
    {
        // The values sit on the edges the readers have to tell apart: 18 and 19 around the highest
        // denomination, eight and nine decimals, 2^31 and 2^32, and 92233720368.54775807, which is
        // 2^63 - 1 in units of 0.00000001, with its successor. The strings have 63, 64 and 65
        // characters, or the right length without being hex. The list is built on the first call
        // and keeps that call's address.
        static const std::vector<std::string> atoms = {
            "null", "true", "false", "0", "-0", "1", "-1", "0.00000001", "0.000000001", "1e3", "1.5", "18", "19", "-19",
            "21000000", "92233720368.54775807", "92233720368.54775808", "1e400", "4294967296", "2147483648",
            "\"\"", "\"10\"", "\"-1\"", "\"abc\"", "\"0x10\"", "\" 1\"",
            "\"" + std::string(64, '0') + "\"", "\"" + std::string(63, '0') + "1\"", "\"" + std::string(63, 'f') + "\"",
            "\"" + std::string(65, 'a') + "\"", "\"" + std::string(64, 'g') + "\"", "\"" + address + "\"",
        };
        // Only depths 0 and 1 may wrap, so the recursion ends after two levels; the deepest value
        // looks like [{"k":0}].
        if (depth < 2 && rng.Below(8) == 0) return "[" + RandomJson(rng, address, depth + 1) + "]";
        if (depth < 2 && rng.Below(8) == 0) return "{\"k\":" + RandomJson(rng, address, depth + 1) + "}";
        return atoms[rng.Below(atoms.size())];
    }
    /** A value the field accepts, so that whole entries pass too. */
    static std::string GoodJson(robustness::Rng& rng, const std::string& field, const std::string& address)
    {
        // The ranges follow what the commands accept: Below(19) gives denominations 0 to 18, and
        // Below(3) gives indexes 0 to 2, which fit the three inputs RandomFieldValues uses. The
        // last return serves the remaining 64-digit fields, contract_hash, asset_blinder and
        // entropy.
        if (field == "asset_address" || field == "token_address") return "\"" + address + "\"";
        if (field == "asset_amount" || field == "token_amount") return rng.Below(2) ? "\"0.5\"" : "3";
        if (field == "blind" || field == "pause") return rng.Below(4) ? "false" : "true";
        if (field == "denomination") return std::to_string(rng.Below(19));
        if (field == "input_index") return std::to_string(rng.Below(3));
        if (field == "operationalkey") return "\"" + XOnlyHex(1) + "\"";
        if (field == "recoverykey") return "\"" + XOnlyHex(2) + "\"";
        return "\"" + std::string(64, rng.Below(2) ? '0' : '7') + "\"";
    }
    static std::string RandomObject(robustness::Rng& rng, const std::vector<std::string>& fields, const std::string& address,
                                    const std::vector<std::string>& nested = {})
    {
        std::string out = "{";
        for (const std::string& field : fields) {
            if (rng.Below(16) == 0) continue; // left out
            if (out.size() > 1) out += ",";
            if (field == "supervision") {
                if (rng.Below(3) != 0) continue;
                out += "\"supervision\":" + (rng.Below(4) ? RandomObject(rng, nested, address) : RandomJson(rng, address));
            } else {
                // A field is present 15 times in 16 and then takes a good value 15 times in 16.
                // For the five reissuance fields that is (225/256)^5, so about 52 entries in 100
                // are complete and well formed.
                out += "\"" + field + "\":" + (rng.Below(16) ? GoodJson(rng, field, address) : RandomJson(rng, address));
            }
        }
        return out + "}";
    }
};

} // namespace

TEST_F(RawIssueRobustnessTest, TransactionBytes)
{
    const std::string address = NewAddress();
    // Two inputs are needed because the reissuance below names input_index 1.
    const CMutableTransaction sample = FeeLast(2, {Pay(700)});
    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
    stream << CTransaction(sample);
    const auto span = stream.unread();
    const std::vector<unsigned char> bytes(reinterpret_cast<const unsigned char*>(span.data()),
                                           reinterpret_cast<const unsigned char*>(span.data()) + span.size());
    UniValue issuances;
    ASSERT_TRUE(issuances.read(Obj("\"asset_amount\":1,\"asset_address\":\"" + address + "\",\"token_amount\":1,\"token_address\":\"" + address + "\"")));
    UniValue reissuances;
    ASSERT_TRUE(reissuances.read("[{\"asset_amount\":1,\"asset_address\":\"" + address + "\",\"input_index\":1,\"asset_blinder\":\"" +
                                 std::string(64, '0') + "\",\"entropy\":\"" + std::string(64, '2') + "\"}]"));
    // The raw bytes are altered and then hex-encoded, so the changes reach the transaction decoder
    // instead of stopping at the hex check. The issuance lists stay valid throughout.
    robustness::ExerciseWith(bytes, [&](const std::vector<unsigned char>& variant) {
        for (const auto& [method, list] : {std::pair{"rawissueasset", &issuances}, std::pair{"rawreissueasset", &reissuances}}) {
            UniValue params(UniValue::VARR);
            params.push_back(ToHexString(variant));
            params.push_back(*list);
            Answer(method, params);
        }
    }, 300);
}

TEST_F(RawIssueRobustnessTest, ArgumentText)
{
    const std::string address = NewAddress();
    const std::string hex = Hex(FeeLast(2));
    const std::string issue = "[\"" + hex + "\",[{\"asset_amount\":1.5,\"asset_address\":\"" + address + "\",\"token_amount\":\"2\",\"token_address\":\"" +
                              address + "\",\"blind\":false,\"contract_hash\":\"" + std::string(64, '1') + "\",\"denomination\":3,\"supervision\":{\"operationalkey\":\"" +
                              XOnlyHex(1) + "\",\"recoverykey\":\"" + XOnlyHex(2) + "\",\"pause\":true}}]]";
    const std::string reissue = "[\"" + hex + "\",[{\"asset_amount\":5,\"asset_address\":\"" + address + "\",\"input_index\":0,\"asset_blinder\":\"" +
                                std::string(64, '0') + "\",\"entropy\":\"" + std::string(64, '2') + "\"}]]";
    for (const auto& [method, text] : {std::pair{std::string("rawissueasset"), issue}, std::pair{std::string("rawreissueasset"), reissue}}) {
        // The unaltered text has to succeed first; otherwise its variants would only repeat one
        // early refusal. The second call runs only on failure, to print the error.
        ASSERT_TRUE(CallJson(method, text).ok()) << method << ": " << CallJson(method, text).error.write();
        robustness::ExerciseWith(std::vector<unsigned char>(text.begin(), text.end()),
                                 [&](const std::vector<unsigned char>& bytes) { Parsed(method, std::string(bytes.begin(), bytes.end())); }, 400);
    }
}

TEST_F(RawIssueRobustnessTest, RandomFieldValues)
{
    const std::string address = NewAddress();
    const std::string hex = Hex(FeeLast(3, {Pay(300)}));
    // All draws of the test come from this one generator, so adding or removing a draw shifts the
    // later values and the counts checked at the end.
    robustness::Rng rng(0x69737375616e6365ULL);
    const std::vector<std::string> issue_fields = {"asset_amount", "asset_address", "token_amount", "token_address", "blind",
                                                   "contract_hash", "denomination", "supervision"};
    const std::vector<std::string> supervision_fields = {"operationalkey", "recoverykey", "pause"};
    const std::vector<std::string> reissue_fields = {"asset_amount", "asset_address", "input_index", "asset_blinder", "entropy"};
    for (int round = 0; round < 600; ++round) {
        const size_t count = 1 + size_t(rng.Below(2));
        std::string issues, reissues;
        for (size_t i = 0; i < count; ++i) {
            issues += (i ? "," : "") + RandomObject(rng, issue_fields, address, supervision_fields);
            reissues += (i ? "," : "") + RandomObject(rng, reissue_fields, address);
        }
        // Two calls have a proper frame around random entries; the next two put a random value in
        // place of the whole list and of the transaction.
        Parsed("rawissueasset", "[\"" + hex + "\",[" + issues + "]]");
        Parsed("rawreissueasset", "[\"" + hex + "\",[" + reissues + "]]");
        Parsed("rawissueasset", "[\"" + hex + "\"," + RandomJson(rng, address) + "]");
        Parsed("rawreissueasset", "[" + RandomJson(rng, address) + ",[" + reissues + "]]");
    }
    // The values reach both the results and the refusals.
    EXPECT_GT(m_answered, 100u);
    // The 600 rounds offer 2400 texts. Those Parsed drops appear in neither counter, so the two
    // counts need not add up to 2400.
    EXPECT_GT(m_refused, 500u);
}
