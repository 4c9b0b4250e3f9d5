// rawreissueasset through the command table: the reissuance written into
// the named input and its output found by content before the fee, the zero
// blinder of an explicitly held token written as one, an issuance and its
// reissuance signed and accepted by the real mempool one after the other,
// the error table, the help text, and no log line carrying a blinder.
#include <test/rpcrawtx/rawissue_fixture.h>

#include <issuance.h>
#include <logging.h>
#include <policy/policy.h>
#include <rpc/rawtransaction_issue.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace rawissue_test;

// Sixty-four hex digits make one 32-byte value. A null assetBlindingNonce marks an input as a
// fresh issuance, so this value cannot go into the transaction unchanged for a reissuance.
const std::string ZERO_BLINDER(64, '0');

// Adds to the fixture the pieces these tests share: a distinct entropy per test value, the JSON
// for a single reissuance entry, and the decoding of a successful reply.
class RawReissueAssetTest : public RawIssueFixture
{
protected:
    // GetHex prints the last byte first, so Entropy(7) reads as 3c, then zeros, then 07. Setting
    // both end bytes means a value written in the wrong byte order would no longer compare equal.
    static uint256 Entropy(unsigned char b)
    {
        uint256 e;
        e.data()[0] = b;
        e.data()[31] = 0x3c;
        return e;
    }
    // The amount is pasted in without quotes, so the caller decides its JSON type: 5 gives a
    // number, while "5" with its own quotes gives a string, as one row of the error table needs.
    // Address and blinder are always quoted.
    static std::string One(const std::string& amount, const std::string& address, int index, const std::string& blinder,
                           const uint256& entropy)
    {
        return "{\"asset_amount\":" + amount + ",\"asset_address\":\"" + address + "\",\"input_index\":" + std::to_string(index) +
               ",\"asset_blinder\":\"" + blinder + "\",\"entropy\":\"" + entropy.GetHex() + "\"}";
    }
    // Also checks that the reply has "hex" as its sole key. A failed call is recorded as a test
    // failure but does not stop the caller; it yields a transaction with no inputs or outputs, so
    // sizes have to be asserted before indexing into it.
    static CMutableTransaction Built(const RpcOutcome& out)
    {
        CMutableTransaction mtx;
        EXPECT_TRUE(out.ok()) << out.error.write();
        if (!out.ok()) return mtx;
        EXPECT_EQ(out.result.getKeys(), std::vector<std::string>{"hex"});
        EXPECT_TRUE(DecodeHexTransaction(mtx, out.result["hex"].get_str()));
        return mtx;
    }
};

} // namespace

TEST_F(RawReissueAssetTest, ReissuesFiveUnitsBeforeTheFee)
{
    const std::string address = NewAddress();
    const uint256 entropy = Entropy(7);
    CAsset asset;
    CalculateAsset(asset, entropy);
    // The two payments before the fee leave three places for a new output: ahead of both, between
    // them, or just before the fee.
    const CMutableTransaction base = FeeLast(2, {Pay(500), Pay(600)});
    std::set<size_t> positions;
    // The output's place varies from call to call, so a single round proves little. If the three
    // places are equally likely, the chance that 64 rounds miss one of them is about 3 * (2/3)^64,
    // or roughly 2 in 10^11.
    for (int round = 0; round < 64; ++round) {
        const CMutableTransaction mtx = Built(Reissue(base, "[" + One("5", address, 0, ZERO_BLINDER, entropy) + "]"));
        ASSERT_EQ(mtx.vout.size(), 4u);
        EXPECT_EQ(mtx.vout.back(), base.vout.back());
        // The amount 5 is in whole units of 10^8, hence 500'000'000. The output is looked up by
        // asset, amount and script because its index is not known in advance; the index found is
        // collected for the check after the loop.
        positions.insert(OneOutput(mtx, asset, 500'000'000, ScriptOf(address)));
        const CAssetIssuance& written = mtx.vin[0].assetIssuance;
        EXPECT_EQ(written.assetEntropy, entropy);
        // An explicitly held token's zero blinder is written as the value one.
        EXPECT_EQ(written.assetBlindingNonce.GetHex(), std::string(63, '0') + "1");
        EXPECT_EQ(written.nAmount, CBlindableValue(500'000'000));
        // A reissuance creates more of the asset but no new reissuance tokens, so this field has
        // to stay null.
        EXPECT_TRUE(written.nInflationKeys.IsNull());
        EXPECT_EQ(written.denomination, 8);
        EXPECT_TRUE(mtx.vin[1].assetIssuance.IsNull());
    }
    // Position 3 must not appear, since that would put the new output after the fee; a missing 0,
    // 1 or 2 would mean that the placement is not spread over all the slots.
    EXPECT_EQ(positions, (std::set<size_t>{0, 1, 2}));

    // Any other blinder is written unchanged; a confidential address's key
    // goes into the nonce.
    CPubKey blinding;
    const std::string confidential = NewAddress(true, &blinding);
    // The zero bytes at both ends show that only a wholly zero blinder is replaced, not one that
    // merely starts or ends with zeros.
    const std::string blinder = "00" + std::string(60, 'a') + "00";
    const CMutableTransaction mtx = Built(Reissue(base, "[" + One("0.00000001", confidential, 1, blinder, entropy) + "]"));
    ASSERT_EQ(mtx.vin.size(), 2u);
    EXPECT_EQ(mtx.vin[1].assetIssuance.assetBlindingNonce.GetHex(), blinder);
    const size_t at = OneOutput(mtx, asset, 1, ScriptOf(confidential));
    ASSERT_LT(at, mtx.vout.size());
    EXPECT_EQ(mtx.vout[at].nNonce.vchCommitment, std::vector<unsigned char>(blinding.begin(), blinding.end()));

    // Later entries see earlier ones; none at all re-serializes the input.
    const CMutableTransaction two = Built(Reissue(base, "[" + One("1", address, 1, ZERO_BLINDER, entropy) + "," +
                                                       One("2", address, 0, ZERO_BLINDER, Entropy(8)) + "]"));
    EXPECT_EQ(two.vout.size(), 5u);
    EXPECT_EQ(two.vout.back(), base.vout.back());
    const RpcOutcome none = Reissue(base, "[]");
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none.result["hex"].get_str(), Hex(base));
}

TEST_F(RawReissueAssetTest, IssuanceThenReissuanceEnterTheMempool)
{
    // An explicit issuance whose token pays a key of ours, then a
    // reissuance spending that token beside a coin that pays the fee: both
    // signed after the commands and accepted by the node.
    const auto coins = Fund(2);
    const CKey token_key = p2wpkh_spends::KeyOf(4242);
    // Only the first coin is spent here; the second is kept to pay the fee of the reissuance. The
    // payment of 90'000 and the fee of 10'000 have to add up to the coin's value, because amounts
    // must balance for each asset.
    CMutableTransaction base;
    base.vin.emplace_back(coins[0].outpoint, CScript(), CTxIn::SEQUENCE_FINAL);
    base.vout.push_back(Pay(90'000));
    base.vout.push_back(Raw(10'000, CScript(), Pegged()));
    const std::string holder = NewAddress();
    const RpcOutcome issued = Issue(base, Obj("\"asset_amount\":3,\"asset_address\":\"" + holder + "\",\"token_amount\":1,\"token_address\":\"" +
                                              AddressOf(token_key) + "\""));
    ASSERT_TRUE(issued.ok()) << issued.error.write();
    CMutableTransaction issuance;
    ASSERT_TRUE(DecodeHexTransaction(issuance, issued.result[0]["hex"].get_str()));
    // Signing has to come after the command: the signature commits to the outputs and the issuance
    // data, both of which the command changes.
    p2wpkh_spends::SignInput(issuance, 0, {coins[0]}, Genesis(), STANDARD_SCRIPT_VERIFY_FLAGS);
    const MempoolAcceptResult first = Submit(issuance);
    // This must stop the test on failure, because the reissuance spends an unconfirmed output of
    // this transaction and could not be accepted without it in the pool.
    ASSERT_EQ(first.m_result_type, MempoolAcceptResult::ResultType::ACCEPTED) << first.m_state.ToString();

    const CAsset asset(uint256S(issued.result[0]["asset"].get_str()));
    const CAsset token(uint256S(issued.result[0]["token"].get_str()));
    // The command chooses where the token output lands, so it is searched for again here; the
    // index is needed to build the outpoint that the next transaction spends. A token_amount of 1
    // is COIN in base units.
    const size_t token_at = OneOutput(issuance, token, COIN, ScriptOf(AddressOf(token_key)));
    ASSERT_LT(token_at, issuance.vout.size());
    const p2wpkh_spends::Funded token_coin{COutPoint(CTransaction(issuance).GetHash(), uint32_t(token_at)), issuance.vout[token_at], token_key};

    CMutableTransaction spend;
    // The token coin is put first so that input_index 0 below names it: the reissuance has to sit
    // on the input that spends the token.
    spend.vin.emplace_back(token_coin.outpoint, CScript(), CTxIn::SEQUENCE_FINAL);
    spend.vin.emplace_back(coins[1].outpoint, CScript(), CTxIn::SEQUENCE_FINAL);
    // The whole token goes back to the same script. Token amounts must balance like any other
    // asset, and reissuing does not use the token up.
    spend.vout.push_back(Raw(COIN, token_coin.out.scriptPubKey, token));
    spend.vout.push_back(Pay(90'000));
    spend.vout.push_back(Raw(10'000, CScript(), Pegged()));
    const uint256 entropy = uint256S(issued.result[0]["entropy"].get_str());
    CMutableTransaction reissuance = Built(Reissue(spend, "[" + One("5", holder, 0, ZERO_BLINDER, entropy) + "]"));
    ASSERT_EQ(reissuance.vout.size(), 4u);
    // The issuance's entropy names the issuance's asset.
    OneOutput(reissuance, asset, 5 * COIN, ScriptOf(holder));
    const std::vector<p2wpkh_spends::Funded> spent{token_coin, coins[1]};
    // The entries of spent must follow the order of vin, since the same index picks the input to
    // sign and the coin it spends.
    for (size_t i = 0; i < spent.size(); ++i) p2wpkh_spends::SignInput(reissuance, i, spent, Genesis(), STANDARD_SCRIPT_VERIFY_FLAGS);
    const MempoolAcceptResult second = Submit(reissuance);
    EXPECT_EQ(second.m_result_type, MempoolAcceptResult::ResultType::ACCEPTED) << second.m_state.ToString();
    EXPECT_TRUE(InPool(reissuance));
}

TEST_F(RawReissueAssetTest, ErrorTable)
{
    const std::string a = NewAddress();
    const uint256 e = Entropy(1);
    const CMutableTransaction good = FeeLast(2);
    CMutableTransaction no_outputs = good;
    no_outputs.vout.clear();
    // Appending a payment after the fee leaves a fee output present but no longer last, whereas
    // the next variant puts a second fee ahead of the real one, so it passes the last-output check
    // and reaches the count check.
    CMutableTransaction not_fee_last = good;
    not_fee_last.vout.push_back(Pay(1000));
    const CMutableTransaction two_fees = FeeLast(2, {Raw(7, CScript(), Pegged())});
    CMutableTransaction issuing = good;
    // Setting the token amount alone is enough to make the issuance non-null, so the refusal does
    // not depend on an asset amount being present.
    issuing.vin[1].assetIssuance.nInflationKeys.SetToAmount(1);

    // Builds the raw parameter array from a transaction and its entries. The entry helper and the
    // fragments after it serve rows that One cannot express, such as a missing member; both
    // fragments begin with a comma and so must follow another member.
    auto with = [&](const CMutableTransaction& mtx, const std::string& entries) { return "[\"" + Hex(mtx) + "\",[" + entries + "]]"; };
    auto entry = [&](const std::string& members) { return "{" + members + "}"; };
    const std::string rest = ",\"asset_blinder\":\"" + ZERO_BLINDER + "\",\"entropy\":\"" + e.GetHex() + "\"";
    const std::string addr = ",\"asset_address\":\"" + a + "\"";
    struct Case {
        std::string name;
        std::string params;
        int code;
        std::string message;
    };
    // Indexes 0 and 1 exist in the base, making 2 the first one past the end. The index 4294967296
    // is 2^32, which would become the valid index 0 if cut to 32 bits, so it must be refused while
    // being read. For a repeated input, the first entry fills the issuance that the second then
    // finds.
    const std::vector<Case> cases = {
        {"not hex", "[\"xyz\",[]]", -22, "TX decode failed"},
        {"no outputs", with(no_outputs, One("1", a, 0, ZERO_BLINDER, e)), -8, "Transaction must have at least one output."},
        {"fee not last", with(not_fee_last, One("1", a, 0, ZERO_BLINDER, e)), -8, "Last transaction output must be fee."},
        // The outputs are checked before the second argument is looked at.
        {"fee not last, entries not an array", "[\"" + Hex(not_fee_last) + "\",5]", -8, "Last transaction output must be fee."},
        {"two fees", with(two_fees, One("1", a, 0, ZERO_BLINDER, e)), -8, "Transaction can only have one fee output."},
        {"entries not an array", "[\"" + Hex(good) + "\",{}]", -1, "JSON value is not an array as expected"},
        {"entry not an object", with(good, "\"x\""), -1, "JSON value is not an object as expected"},
        {"amount missing", with(good, entry("\"input_index\":0" + addr + rest)), -8, "Asset amount must be given for each reissuance."},
        {"amount as text", with(good, One("\"5\"", a, 0, ZERO_BLINDER, e)), -8, "Asset amount must be given for each reissuance."},
        {"amount zero", with(good, One("0", a, 0, ZERO_BLINDER, e)), -8, "Invalid parameter, asset_amount must be positive"},
        {"amount negative", with(good, One("-1", a, 0, ZERO_BLINDER, e)), -3, "Amount out of range"},
        {"address missing", with(good, entry("\"asset_amount\":1,\"input_index\":0" + rest)), -8, "Reissuance missing asset_address"},
        {"address bad", with(good, One("1", "nowhere", 0, ZERO_BLINDER, e)), -8, "Invalid asset address provided: nowhere"},
        {"index missing", with(good, entry("\"asset_amount\":1" + addr + rest)), -8, "Input indexes for all reissuances are required."},
        {"index as text", with(good, entry("\"asset_amount\":1,\"input_index\":\"0\"" + addr + rest)), -8,
         "Input indexes for all reissuances are required."},
        {"index negative", with(good, One("1", a, -1, ZERO_BLINDER, e)), -8, "Input index must be non-negative."},
        {"index past the inputs", with(good, One("1", a, 2, ZERO_BLINDER, e)), -8, "Input index must exist in transaction."},
        {"index beyond 32 bits", with(good, entry("\"asset_amount\":1,\"input_index\":4294967296" + addr + rest)), -1, "JSON integer out of range"},
        {"input already issuing", with(issuing, One("1", a, 1, ZERO_BLINDER, e)), -8, "Selected transaction input already has issuance data."},
        {"same input twice", with(good, One("1", a, 0, ZERO_BLINDER, e) + "," + One("1", a, 0, ZERO_BLINDER, e)), -8,
         "Selected transaction input already has issuance data."},
        {"blinder missing", with(good, entry("\"asset_amount\":1,\"input_index\":0" + addr + ",\"entropy\":\"" + e.GetHex() + "\"")), -1,
         "JSON value is not a string as expected"},
        {"blinder of 63 digits", with(good, One("1", a, 0, std::string(63, '1'), e)), -8,
         "asset_blinder must be of length 64 (not 63, for '" + std::string(63, '1') + "')"},
        {"blinder of 65 digits", with(good, One("1", a, 0, std::string(65, '1'), e)), -8,
         "asset_blinder must be of length 64 (not 65, for '" + std::string(65, '1') + "')"},
        {"blinder not hex", with(good, One("1", a, 0, std::string(64, 'z'), e)), -8,
         "asset_blinder must be hexadecimal string (not '" + std::string(64, 'z') + "')"},
        {"entropy missing", with(good, entry("\"asset_amount\":1,\"input_index\":0" + addr + ",\"asset_blinder\":\"" + ZERO_BLINDER + "\"")), -1,
         "JSON value is not a string as expected"},
        {"entropy short", with(good, entry("\"asset_amount\":1,\"input_index\":0" + addr + ",\"asset_blinder\":\"" + ZERO_BLINDER +
                                           "\",\"entropy\":\"00\"")), -8, "entropy must be of length 64 (not 2, for '00')"},
    };
    // These checks do not stop the loop, so one run reports every wrong row, each identified by
    // its name.
    for (const Case& c : cases) {
        const RpcOutcome out = CallJson("rawreissueasset", c.params);
        EXPECT_EQ(out.code(), c.code) << c.name << ": " << out.error.write();
        EXPECT_EQ(out.message(), c.message) << c.name;
    }
}

TEST_F(RawReissueAssetTest, HelpByteForByte)
{
    const std::string expected = TestDataText("rpcrawtx/rawreissueasset_help.txt");
    // Without this, an empty expected text would match an empty help reply and the comparison
    // would prove nothing.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Help("rawreissueasset"), expected);
}

TEST_F(RawReissueAssetTest, NoLogLineCarriesTheBlinder)
{
    const std::string address = NewAddress();
    // The end bytes differ, 5f against a7, so the printed and stored orders are two different
    // strings and each needs its own search.
    const std::string blinder = "5f" + std::string(60, '3') + "a7";
    const CMutableTransaction good = FeeLast(1);
    CMutableTransaction not_fee_last = good;
    not_fee_last.vout.push_back(Pay(1000));
    // One call that succeeds and three that fail at different stages: an index past the single
    // input, a fee that is not last, and an input named twice. Both the normal and the error paths
    // are thus searched for the blinder.
    const std::vector<std::string> calls = {
        "[\"" + Hex(good) + "\",[" + One("1", address, 0, blinder, Entropy(2)) + "]]",
        "[\"" + Hex(good) + "\",[" + One("1", address, 5, blinder, Entropy(2)) + "]]",
        "[\"" + Hex(not_fee_last) + "\",[" + One("1", address, 0, blinder, Entropy(2)) + "]]",
        "[\"" + Hex(good) + "\",[" + One("1", address, 0, blinder, Entropy(2)) + "," + One("1", address, 0, blinder, Entropy(2)) + "]]",
    };
    // The earlier state is remembered so that the category is switched off again only if this test
    // switched it on.
    const bool was_logging = GetLogger().WillLogCategory(BCLog::RPC);
    GetLogger().EnableCategory(BCLog::RPC);
    LogCapture capture;
    size_t failures = 0;
    for (const std::string& params : calls) {
        // Through request parsing, which logs the method, and the table.
        UniValue body(UniValue::VOBJ);
        body.pushKV("method", "rawreissueasset");
        UniValue parsed;
        ASSERT_TRUE(parsed.read(params));
        body.pushKV("params", parsed);
        body.pushKV("id", 1);
        JSONRPCRequest request;
        request.parse(body);
        request.m_context = &m_node;
        try {
            (void)m_table.execute(request);
        } catch (const UniValue& error) {
            // The error reply is checked as well as the log, since a message that quotes its input
            // could reveal the blinder too.
            ++failures;
            EXPECT_EQ(error.write().find(blinder), std::string::npos) << error.write();
        }
    }
    if (!was_logging) GetLogger().DisableCategory(BCLog::RPC);
    EXPECT_EQ(failures, 3u);
    // Shows that the capture really received the request lines; otherwise the searches for the
    // blinder below would pass on an empty log.
    EXPECT_TRUE(capture.Has("method=rawreissueasset")) << capture.Tail(5);
    EXPECT_EQ(capture.Text().find(blinder), std::string::npos);
    // Nor in its stored byte order.
    const uint256 stored = uint256S(blinder);
    EXPECT_EQ(capture.Text().find(ToHexString(std::span<const unsigned char>(stored.begin(), stored.size()))), std::string::npos);
}

// Calls the builder directly, without the command's own checks in front, to show that it refuses
// bad arguments by itself.
TEST_F(RawReissueAssetTest, BuilderInvariants)
{
    CMutableTransaction mtx = FeeLast(1);
    // The exception text holds the failed condition, the source file and the function, which is
    // what the searches below look for. If nothing is thrown the empty string is returned, no
    // search can match, and the expectation fails.
    auto failed_check = [&](int index, CAmount amount) -> std::string {
        try {
            reissueasset_base(mtx, index, amount, CNoDestination(), uint256(), uint256());
        } catch (const NonFatalCheckError& e) {
            return e.what();
        }
        return "";
    };
    EXPECT_NE(failed_check(0, 0).find("'asset_amount > 0'"), std::string::npos);
    EXPECT_NE(failed_check(1, 1).find("rpc/rawtransaction"), std::string::npos);
    EXPECT_NE(failed_check(-1, 1).find("reissueasset_base"), std::string::npos);
    mtx.vin[0].assetIssuance.nAmount.SetToAmount(1);
    EXPECT_NE(failed_check(0, 1).find("'mtx.vin[issuance_input_index].assetIssuance.IsNull()'"), std::string::npos);
    // After four refused calls the fee is still the only output, so none of them added one before
    // failing.
    EXPECT_EQ(mtx.vout.size(), 1u);
    mtx.vout.clear();
    // Input 0 still carries the issuance amount set above, so two conditions are broken at once.
    // Getting the message about outputs shows that they are checked before the input's issuance.
    EXPECT_NE(failed_check(0, 1).find("'mtx.vout.size() > 0'"), std::string::npos);
}
