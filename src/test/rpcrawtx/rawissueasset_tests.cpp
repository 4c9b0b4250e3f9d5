// rawissueasset through the command table: the issuance written into the
// first blank input and its outputs found by content (their positions are
// drawn at random, the fee output always last), string amounts read as
// amounts, blinded token-only issuances, contract hashes and
// denominations, supervised issuances and their declaration outputs, the
// error table, the help text, and built issuances accepted by the real
// mempool once signed.
#include <test/rpcrawtx/rawissue_fixture.h>

#include <issuance.h>
#include <policy/policy.h>
#include <rpc/rawtransaction_issue.h>
#include <supervision.h>
#include <supervision_registry.h>
#include <supervision_rules.h>

#include <gtest/gtest.h>

namespace {

using namespace rawissue_test;

// Checks rawissueasset by recomputing what it should have built. Most tests make an unsigned
// transaction with FeeLast, send it through Issue, decode the answer with Built and look outputs
// up with OneOutput. Expected ids are derived apart from the command: the input's outpoint and the
// contract hash, plus the policy if supervised, give the entropy, and the entropy gives the asset
// and token ids. ErrorTable sends whole parameter arrays instead, and BuilderInvariants calls the
// builder directly. The activation height and the supervision registry are global: the fixture
// restores the first, the mempool test clears the second.
class RawIssueAssetTest : public RawIssueFixture
{
};

} // namespace

TEST_F(RawIssueAssetTest, IssuesAssetAndTokensBeforeTheFee)
{
    const std::string asset_address = NewAddress();
    const std::string token_address = NewAddress();
    // The same base goes into all 64 calls, so the ids have to stay the same while the output
    // order may change.
    const CMutableTransaction base = FeeLast(1);
    const std::string issuance = Obj("\"asset_amount\":10,\"asset_address\":\"" + asset_address + "\",\"token_amount\":1,\"token_address\":\"" +
                                     token_address + "\"");
    uint256 entropy;
    // The entropy comes from the outpoint being spent and a null contract hash, since the entry
    // names none. FeeLast gives input 0 the output index 3, which the calculateasset call at the
    // end passes as a literal.
    GenerateAssetEntropy(entropy, base.vin[0].prevout, uint256());
    CAsset asset, token;
    CalculateAsset(asset, entropy);
    // The false selects the token id of an unblinded issuance; a blinded one has another id.
    CalculateReissuanceToken(token, entropy, false);

    // The positions are drawn: over many calls the token lands both before
    // and after the asset output, and the fee output is always last.
    std::set<size_t> token_positions;
    // If both orders are equally likely, 64 rounds show only one of them with a chance of 2 in
    // 2^64, so the set check after the loop does not fail by bad luck.
    for (int round = 0; round < 64; ++round) {
        const RpcOutcome out = Issue(base, issuance);
        ASSERT_TRUE(out.ok()) << out.error.write();
        ASSERT_EQ(out.result.size(), 1u);
        const UniValue& entry = out.result[0];
        // The keys are compared as a vector, so their order in the answer is fixed too.
        EXPECT_EQ(entry.getKeys(), (std::vector<std::string>{"hex", "vin", "entropy", "asset", "token"}));
        EXPECT_EQ(entry["vin"].getInt<int>(), 0);
        EXPECT_EQ(entry["entropy"].get_str(), entropy.GetHex());
        EXPECT_EQ(entry["asset"].get_str(), asset.GetHex());
        EXPECT_EQ(entry["token"].get_str(), token.GetHex());

        const CMutableTransaction mtx = Built(out);
        ASSERT_EQ(mtx.vout.size(), 3u);
        EXPECT_EQ(mtx.vout.back(), base.vout.back());
        // OneOutput returns the output count, here 3, when it finds no single match by content, so
        // a missing asset output fails this bound as well. A missing token would put 3 into the
        // set and fail the comparison after the loop.
        EXPECT_LT(OneOutput(mtx, asset, 10 * COIN, ScriptOf(asset_address)), 2u);
        token_positions.insert(OneOutput(mtx, token, COIN, ScriptOf(token_address)));
        // Both addresses are plain ones without a blinding key, so there is nothing to store in a
        // nonce.
        for (const CTxOut& txout : mtx.vout) EXPECT_TRUE(txout.nNonce.IsNull());

        const CAssetIssuance& written = mtx.vin[0].assetIssuance;
        EXPECT_TRUE(written.assetBlindingNonce.IsNull());
        EXPECT_TRUE(written.assetEntropy.IsNull()); // the contract hash, not the entropy
        EXPECT_EQ(written.nAmount, CBlindableValue(10 * COIN));
        EXPECT_EQ(written.nInflationKeys, CBlindableValue(COIN));
        // The entry names no denomination, and 8 is what the command writes then.
        EXPECT_EQ(written.denomination, 8);
    }
    EXPECT_EQ(token_positions, (std::set<size_t>{0, 1}));

    // The ids agree with calculateasset's for an explicit token.
    const RpcOutcome calculated = CallJson("calculateasset", "[\"" + base.vin[0].prevout.hash.GetHex() + "\",3,null,false]");
    // The two commands must agree on the same outpoint: the txid in display hex with index 3, no
    // contract hash, and false for an unblinded token.
    ASSERT_TRUE(calculated.ok()) << calculated.error.write();
    EXPECT_EQ(calculated.result["asset_tag"].get_str(), asset.GetHex());
    EXPECT_EQ(calculated.result["reissuance_asset_tag"].get_str(), token.GetHex());
    EXPECT_EQ(calculated.result["final_asset_entropy"].get_str(), entropy.GetHex());
}

TEST_F(RawIssueAssetTest, AmountsGivenAsStringsAreIssued)
{
    // A numeric string is an amount like any other amount argument: beside
    // the other amount it must not be dropped silently.
    const std::string address = NewAddress();
    // The expected amounts are in units of 0.00000001. A zero means that side is not issued at
    // all: no output, and a null amount in the input.
    struct Case {
        std::string amounts;
        CAmount asset, tokens;
    };
    // For example "2.5" is 2.5 times 100,000,000, which gives 250,000,000, and "0.00000001" is the
    // smallest amount, 1.
    const std::vector<Case> cases = {
        {"\"asset_amount\":\"10\",\"token_amount\":\"1\"", 10 * COIN, COIN},
        {"\"asset_amount\":\"2.5\",\"token_amount\":1", 250'000'000, COIN},
        {"\"asset_amount\":3,\"token_amount\":\"0.00000001\"", 3 * COIN, 1},
        {"\"asset_amount\":\"0.00000001\"", 1, 0},
        // Other types still count as absent.
        {"\"asset_amount\":5,\"token_amount\":true", 5 * COIN, 0},
        {"\"asset_amount\":[1],\"token_amount\":2", 0, 2 * COIN},
    };
    for (const Case& c : cases) {
        // Both addresses are given in every row, so the rows with one amount also show that an
        // address alone creates no output.
        const RpcOutcome out = Issue(FeeLast(1), Obj(c.amounts + ",\"asset_address\":\"" + address + "\",\"token_address\":\"" + address + "\""));
        ASSERT_TRUE(out.ok()) << c.amounts << ": " << out.error.write();
        const CMutableTransaction mtx = Built(out);
        const CAsset asset(uint256S(out.result[0]["asset"].get_str()));
        const CAsset token(uint256S(out.result[0]["token"].get_str()));
        // The fee output counts one, and each issued side adds one: the first row gives 3 outputs,
        // and the row with only an asset amount gives 2.
        EXPECT_EQ(mtx.vout.size(), 1u + (c.asset > 0) + (c.tokens > 0)) << c.amounts;
        if (c.asset > 0) OneOutput(mtx, asset, c.asset, ScriptOf(address));
        if (c.tokens > 0) OneOutput(mtx, token, c.tokens, ScriptOf(address));
        // An absent side has to stay null in the input, which is not the same as an explicit zero;
        // the blinded token-only case below is where a zero is written.
        EXPECT_EQ(mtx.vin[0].assetIssuance.nAmount.IsNull(), c.asset == 0) << c.amounts;
        EXPECT_EQ(mtx.vin[0].assetIssuance.nInflationKeys.IsNull(), c.tokens == 0) << c.amounts;
    }
}

TEST_F(RawIssueAssetTest, BlindedTokenOnlyIssuanceCarriesAnExplicitZero)
{
    const std::string address = NewAddress();
    const std::string tokens = "\"token_amount\":1,\"token_address\":\"" + address + "\"";
    // The two calls differ only in the blind flag and spend the same made-up outpoint, so every
    // difference between the answers comes from that flag.
    const RpcOutcome blinded = Issue(FeeLast(1), Obj(tokens + ",\"blind\":true"));
    const RpcOutcome plain = Issue(FeeLast(1), Obj(tokens + ",\"blind\":false"));
    const CMutableTransaction with_blind = Built(blinded);
    const CMutableTransaction without = Built(plain);
    // The token and the fee are the only outputs. The zero asset amount is written into the input
    // but creates no output.
    ASSERT_EQ(with_blind.vout.size(), 2u);
    EXPECT_EQ(with_blind.vin[0].assetIssuance.nAmount, CBlindableValue(0));
    EXPECT_TRUE(without.vin[0].assetIssuance.nAmount.IsNull());
    // Same asset; the token id follows the blinding choice.
    EXPECT_EQ(blinded.result[0]["asset"].get_str(), plain.result[0]["asset"].get_str());
    EXPECT_NE(blinded.result[0]["token"].get_str(), plain.result[0]["token"].get_str());
    uint256 entropy;
    GenerateAssetEntropy(entropy, with_blind.vin[0].prevout, uint256());
    CAsset token;
    // Blinding does not enter the entropy, which is why the asset ids match. It enters only in
    // this step, through the true, and so changes the token id alone.
    CalculateReissuanceToken(token, entropy, true);
    EXPECT_EQ(blinded.result[0]["token"].get_str(), token.GetHex());
    OneOutput(with_blind, token, COIN, ScriptOf(address));
}

TEST_F(RawIssueAssetTest, ContractHashAndDenomination)
{
    const std::string address = NewAddress();
    // A value that is not symmetric shows a swapped byte order: read the wrong way round, the 1
    // would end up in the last stored byte.
    const std::string contract_hex = std::string(63, '0') + "1";
    const CMutableTransaction base = FeeLast(1);
    const RpcOutcome out = Issue(base, Obj("\"asset_amount\":1,\"asset_address\":\"" + address + "\",\"contract_hash\":\"" + contract_hex +
                                           "\",\"denomination\":0"));
    const CMutableTransaction mtx = Built(out);
    const CAssetIssuance& written = mtx.vin[0].assetIssuance;
    // Display order: the last digit is the first stored byte.
    EXPECT_EQ(written.assetEntropy.data()[0], 0x01);
    EXPECT_EQ(written.assetEntropy.GetHex(), contract_hex);
    uint256 entropy;
    // In a new issuance the assetEntropy field holds the contract hash, and the real entropy is
    // derived from it together with the outpoint. The answer reports the derived value, so the two
    // must differ.
    GenerateAssetEntropy(entropy, base.vin[0].prevout, written.assetEntropy);
    EXPECT_EQ(out.result[0]["entropy"].get_str(), entropy.GetHex());
    EXPECT_NE(entropy, written.assetEntropy);
    // A given 0 has to be kept and not taken for a missing field, which would give 8.
    EXPECT_EQ(written.denomination, 0);

    // 0 and 18 are the ends of the accepted range; ErrorTable covers -1 and 19 just outside it.
    for (const int denomination : {0, 7, 18}) {
        const CMutableTransaction d = Built(Issue(FeeLast(1), Obj("\"asset_amount\":1,\"asset_address\":\"" + address +
                                                                  "\",\"denomination\":" + std::to_string(denomination))));
        // Built returns an empty transaction when the call failed, so the input has to be known to
        // exist before it is read.
        ASSERT_EQ(d.vin.size(), 1u);
        EXPECT_EQ(d.vin[0].assetIssuance.denomination, denomination);
    }
}

TEST_F(RawIssueAssetTest, FirstBlankInputAndLaterIssuancesSeeEarlierOutputs)
{
    const std::string address = NewAddress();
    // An input counts as blank when both its amounts are null. Input 0 is taken by an asset amount
    // and input 1 by a token amount alone, which leaves 2 and 3 for the issuances.
    CMutableTransaction base = FeeLast(4);
    base.vin[0].assetIssuance.nAmount.SetToAmount(5);        // taken
    base.vin[1].assetIssuance.nInflationKeys.SetToAmount(1); // taken
    base.vin[2].assetIssuance.assetBlindingNonce = uint256::ONE; // amounts null: blank
    base.vin[2].assetIssuance.assetEntropy = uint256::ONE;
    const std::string one = "{\"asset_amount\":1,\"asset_address\":\"" + address + "\",\"token_amount\":2,\"token_address\":\"" + address + "\"}";
    const RpcOutcome out = Issue(base, "[" + one + "," + one + "]");
    ASSERT_TRUE(out.ok()) << out.error.write();
    ASSERT_EQ(out.result.size(), 2u);
    EXPECT_FALSE(out.result[0].exists("hex")); // only the last carries the transaction
    EXPECT_EQ(out.result[0].getKeys(), (std::vector<std::string>{"vin", "entropy", "asset", "token"}));
    EXPECT_EQ(out.result[0]["vin"].getInt<int>(), 2);
    // The first issuance has filled input 2 by the time the second looks for a blank one, so the
    // second moves on to input 3.
    EXPECT_EQ(out.result[1]["vin"].getInt<int>(), 3);
    const CMutableTransaction mtx = Built(out);
    // Two issuances with an asset and a token output each, plus the fee, make 5.
    ASSERT_EQ(mtx.vout.size(), 5u);
    EXPECT_EQ(mtx.vout.back(), base.vout.back());
    // The entries spend different outpoints, so their ids differ although their text is the same.
    // Each of the four outputs can therefore be found on its own by asset id.
    for (size_t i = 0; i < 2; ++i) {
        const CAsset asset(uint256S(out.result[i]["asset"].get_str()));
        const CAsset token(uint256S(out.result[i]["token"].get_str()));
        OneOutput(mtx, asset, COIN, ScriptOf(address));
        OneOutput(mtx, token, 2 * COIN, ScriptOf(address));
    }

    // A third issuance finds no blank input left.
    const RpcOutcome three = Issue(base, "[" + one + "," + one + "," + one + "]");
    // Two of the three would have fitted, yet the whole call is refused instead of answering with
    // a partly filled transaction.
    EXPECT_EQ(three.code(), -8);
    EXPECT_EQ(three.message(), "Failed to find enough blank inputs for listed issuances.");

    // No issuance: an empty answer, without a transaction.
    const RpcOutcome none = Issue(base, "[]");
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none.result.write(), "[]");
}

TEST_F(RawIssueAssetTest, ConfidentialAddressKeyGoesIntoTheNonce)
{
    CPubKey blinding;
    // The address carries a blinding public key, which is also handed back here to compare with
    // the nonce.
    const std::string confidential = NewAddress(true, &blinding);
    const std::string plain = NewAddress();
    const RpcOutcome out = Issue(FeeLast(1), Obj("\"asset_amount\":4,\"asset_address\":\"" + confidential + "\",\"token_amount\":1,\"token_address\":\"" +
                                                 plain + "\""));
    const CMutableTransaction mtx = Built(out);
    const CAsset asset(uint256S(out.result[0]["asset"].get_str()));
    const CAsset token(uint256S(out.result[0]["token"].get_str()));
    // The script is the same with or without the blinding key, so the nonce is the only place in
    // the output that can carry it. OneOutput matches explicit values only, so this also shows
    // that the command leaves asset and amount unblinded.
    const size_t at = OneOutput(mtx, asset, 4 * COIN, ScriptOf(confidential));
    // Without a match the returned position is one past the last output, so it must be checked
    // before it is used as an index.
    ASSERT_LT(at, mtx.vout.size());
    EXPECT_EQ(mtx.vout[at].nNonce.vchCommitment, std::vector<unsigned char>(blinding.begin(), blinding.end()));
    // A compressed public key has 33 bytes: one prefix byte and the 32-byte x coordinate.
    EXPECT_EQ(mtx.vout[at].nNonce.vchCommitment.size(), 33u);
    const size_t token_at = OneOutput(mtx, token, COIN, ScriptOf(plain));
    ASSERT_LT(token_at, mtx.vout.size());
    // The token goes to a plain address in the same issuance, so the nonce follows the address of
    // each output and not the issuance as a whole.
    EXPECT_TRUE(mtx.vout[token_at].nNonce.IsNull());
}

TEST_F(RawIssueAssetTest, SupervisedIssuanceDeclaresItsPolicy)
{
    const std::string address = NewAddress();
    const std::string operational = XOnlyHex(1), recovery = XOnlyHex(2);
    const CMutableTransaction base = FeeLast(1);
    const std::string amounts = "\"asset_amount\":10,\"asset_address\":\"" + address + "\",\"token_amount\":1,\"token_address\":\"" + address + "\"";
    // The pause argument is raw JSON appended after the recovery key, so it has to bring its own
    // leading comma or be empty.
    auto supervised = [&](const std::string& pause) {
        return Issue(base, Obj(amounts + ",\"supervision\":{\"operationalkey\":\"" + operational + "\",\"recoverykey\":\"" + recovery + "\"" +
                               pause + "}"));
    };
    const RpcOutcome plain = Issue(base, Obj(amounts));
    const RpcOutcome held = supervised("");
    const RpcOutcome paused = supervised(",\"pause\":true");
    const RpcOutcome unpaused = supervised(",\"pause\":false");
    ASSERT_TRUE(held.ok()) << held.error.write();
    ASSERT_TRUE(paused.ok()) << paused.error.write();
    const std::string plain_asset = plain.result[0]["asset"].get_str();
    const std::string held_asset = held.result[0]["asset"].get_str();
    const std::string paused_asset = paused.result[0]["asset"].get_str();
    // The policy is part of the entropy, so adding one, or changing its pause bit, gives another
    // asset. A pause of false sets no bit and must therefore give the same asset as leaving the
    // member out.
    EXPECT_NE(held_asset, plain_asset);
    EXPECT_NE(paused_asset, held_asset);
    EXPECT_NE(paused_asset, plain_asset);
    EXPECT_EQ(unpaused.result[0]["asset"].get_str(), held_asset);

    for (const auto& [outcome, pause] : {std::pair{&held, false}, std::pair{&paused, true}}) {
        const SupervisionPolicy policy = PolicyOf(operational, recovery, pause);
        const CMutableTransaction mtx = Built(*outcome);
        // This is the counterpart of GenerateAssetEntropy for supervised assets: the same outpoint
        // and null contract hash, with the policy mixed in.
        const uint256 entropy = ComputeSupervisedAssetEntropy(base.vin[0].prevout, uint256(), policy);
        CAsset asset;
        CalculateAsset(asset, entropy);
        EXPECT_EQ(outcome->result[0]["entropy"].get_str(), entropy.GetHex());
        EXPECT_EQ(outcome->result[0]["asset"].get_str(), asset.GetHex());
        // The asset, token and declaration outputs come before the fee, one more than a plain
        // issuance with tokens has.
        ASSERT_EQ(mtx.vout.size(), 4u);
        EXPECT_EQ(mtx.vout.back(), base.vout.back());
        // The declaration: zero of the new asset, an empty nonce, among the
        // first three outputs.
        const size_t declaration = OneOutput(mtx, asset, 0, MakeSupervisionPolicyScript(asset, policy));
        EXPECT_LT(declaration, 3u);
        EXPECT_TRUE(mtx.vout[declaration].nNonce.IsNull());
        const auto parsed = ParseSupervisionDeclarationScript(mtx.vout[declaration].scriptPubKey);
        ASSERT_TRUE(parsed.has_value());
        // Reading the policy back out of the script shows that keys and pause bit survive the
        // encoding, not just that the script has the expected bytes.
        EXPECT_EQ(parsed->policy, policy);
        OneOutput(mtx, asset, 10 * COIN, ScriptOf(address));
        // What consensus checks of a supervised issuance holds.
        uint256 checked;
        std::string error;
        // The check works out the entropy from the finished transaction and the parsed
        // declaration, and the next line compares it with the one computed from the inputs of the
        // call.
        EXPECT_TRUE(CheckSupervisedIssuance(CTransaction(mtx), *parsed, checked, error)) << error;
        EXPECT_EQ(checked, entropy);
    }
}

TEST_F(RawIssueAssetTest, SupervisionUnscheduledOnTheChain)
{
    // SetUp has just set the height to 1, so it must be overridden inside the test. TearDown puts
    // back the value saved when the fixture was built.
    g_supervised_assets_height = 0;
    const std::string address = NewAddress();
    // The entry has tokens and two different valid keys, so the missing schedule is the only
    // reason left to refuse it.
    const RpcOutcome out = Issue(FeeLast(1), Obj("\"asset_amount\":1,\"asset_address\":\"" + address + "\",\"token_amount\":1,\"token_address\":\"" +
                                                 address + "\",\"supervision\":{\"operationalkey\":\"" + XOnlyHex(1) + "\",\"recoverykey\":\"" +
                                                 XOnlyHex(2) + "\"}"));
    EXPECT_EQ(out.code(), -1);
    EXPECT_EQ(out.message(), "supervised assets are not scheduled on this chain");
}

TEST_F(RawIssueAssetTest, ErrorTable)
{
    const std::string a = NewAddress();
    // The fragments below are accepted as they stand, so each row breaks one thing and its error
    // cannot come from another part of the entry.
    const std::string ok_asset = "\"asset_amount\":1,\"asset_address\":\"" + a + "\"";
    const std::string tokens = "\"token_amount\":1,\"token_address\":\"" + a + "\"";
    const std::string op = XOnlyHex(1), rec = XOnlyHex(2);
    // An x coordinate with no point on the curve.
    const std::string off_curve = std::string(62, '0') + "05";
    // The token members are included because a supervised issuance without tokens is refused for
    // that reason, which has a row of its own.
    auto sup = [&](const std::string& members) { return ok_asset + "," + tokens + ",\"supervision\":{" + members + "}"; };
    const std::string keys = "\"operationalkey\":\"" + op + "\",\"recoverykey\":\"" + rec + "\"";
    const CMutableTransaction good = FeeLast(1);
    CMutableTransaction no_outputs = good;
    no_outputs.vout.clear();
    CMutableTransaction not_fee_last = good;
    not_fee_last.vout.push_back(Pay(1000));
    // FeeLast appends its own fee after this one. The last output is then a fee, so the call gets
    // past that check and reaches the one that counts fees.
    const CMutableTransaction two_fees = FeeLast(1, {Raw(7, CScript(), Pegged())});

    struct Case {
        std::string name;
        std::string params; //!< the whole parameter array
        int code;
        std::string message;
    };
    auto with = [&](const CMutableTransaction& mtx, const std::string& members) { return "[\"" + Hex(mtx) + "\"," + Obj(members) + "]"; };
    // The codes are -22 for a transaction that does not decode, -8 for an invalid parameter, -3
    // for a wrong type or amount and -1 for a JSON value of the wrong kind. Close cases differ on
    // purpose: an amount of 0 parses and is refused with -8, while -1 is refused by the amount
    // reader with -3. An amount of true counts as absent, so that entry has no component at all.
    // The short and long keys are 31 and 33 bytes, one to each side of the required 32.
    const std::vector<Case> cases = {
        {"not hex", "[\"zz\",[]]", -22, "TX decode failed"},
        {"not a transaction", "[\"0011\",[]]", -22, "TX decode failed"},
        {"issuances not an array", "[\"" + Hex(good) + "\",{}]", -1, "JSON value is not an array as expected"},
        {"no outputs", with(no_outputs, ok_asset), -8, "Transaction must have at least one output."},
        {"fee not last", with(not_fee_last, ok_asset), -8, "Last transaction output must be fee."},
        {"two fees", with(two_fees, ok_asset), -8, "Transaction can only have one fee output."},
        {"entry not an object", "[\"" + Hex(good) + "\",[1]]", -1, "JSON value is not an object as expected"},
        {"asset amount zero", with(good, "\"asset_amount\":0,\"asset_address\":\"" + a + "\""), -8, "Invalid parameter, asset_amount must be positive"},
        {"asset amount zero text", with(good, "\"asset_amount\":\"0\",\"asset_address\":\"" + a + "\""), -8, "Invalid parameter, asset_amount must be positive"},
        {"asset amount negative", with(good, "\"asset_amount\":-1,\"asset_address\":\"" + a + "\""), -3, "Amount out of range"},
        {"asset amount bad text", with(good, "\"asset_amount\":\"ten\",\"asset_address\":\"" + a + "\""), -3, "Invalid amount"},
        {"asset amount nine decimals", with(good, "\"asset_amount\":0.000000001,\"asset_address\":\"" + a + "\""), -3, "Invalid amount"},
        {"asset address missing", with(good, "\"asset_amount\":1"), -8, "Invalid parameter, missing corresponding asset_address"},
        {"asset address not text", with(good, "\"asset_amount\":1,\"asset_address\":5"), -8, "Invalid parameter, missing corresponding asset_address"},
        {"asset address bad", with(good, "\"asset_amount\":1,\"asset_address\":\"nowhere\""), -8, "Invalid asset address provided: nowhere"},
        {"token amount zero", with(good, "\"token_amount\":0,\"token_address\":\"" + a + "\""), -8, "Invalid parameter, token_amount must be positive"},
        {"token address missing", with(good, "\"token_amount\":1"), -8, "Invalid parameter, missing corresponding token_address"},
        {"token address bad", with(good, "\"token_amount\":1,\"token_address\":\"nowhere\""), -8, "Invalid token address provided: nowhere"},
        {"no amount", with(good, "\"asset_address\":\"" + a + "\""), -3, "Issuance must have one non-zero component"},
        {"amounts of other types", with(good, "\"asset_amount\":true,\"token_amount\":{}"), -3, "Issuance must have one non-zero component"},
        {"blind not bool", with(good, ok_asset + ",\"blind\":1"), -1, "JSON value is not a boolean as expected"},
        {"contract hash short", with(good, ok_asset + ",\"contract_hash\":\"abc\""), -8, "contract_hash must be of length 64 (not 3, for 'abc')"},
        {"contract hash not hex", with(good, ok_asset + ",\"contract_hash\":\"" + std::string(64, 'g') + "\""), -8,
         "contract_hash must be hexadecimal string (not '" + std::string(64, 'g') + "')"},
        {"denomination negative", with(good, ok_asset + ",\"denomination\":-1"), -8, "denomination must be between 0 and 18"},
        {"denomination 19", with(good, ok_asset + ",\"denomination\":19"), -8, "denomination must be between 0 and 18"},
        {"denomination fraction", with(good, ok_asset + ",\"denomination\":1.5"), -1, "JSON integer out of range"},
        {"supervision not an object", with(good, ok_asset + "," + tokens + ",\"supervision\":[]"), -1, "JSON value is not an object as expected"},
        {"supervision key missing", with(good, sup("\"operationalkey\":\"" + op + "\"")), -3, "Missing recoverykey"},
        {"supervision key null", with(good, sup("\"operationalkey\":null,\"recoverykey\":\"" + rec + "\"")), -3, "Missing operationalkey"},
        {"supervision key type", with(good, sup("\"operationalkey\":1,\"recoverykey\":\"" + rec + "\"")), -3, "Expected type string for operationalkey, got number"},
        {"supervision key short", with(good, sup("\"operationalkey\":\"" + op.substr(2) + "\",\"recoverykey\":\"" + rec + "\"")), -8,
         "supervision keys must be 32-byte x-only public keys in hex"},
        {"supervision key long", with(good, sup("\"operationalkey\":\"" + op + "\",\"recoverykey\":\"" + rec + "00\"")), -8,
         "supervision keys must be 32-byte x-only public keys in hex"},
        {"supervision key not hex", with(good, sup("\"operationalkey\":\"" + std::string(64, 'x') + "\",\"recoverykey\":\"" + rec + "\"")), -8,
         "supervision keys must be 32-byte x-only public keys in hex"},
        {"supervision pause not bool", with(good, sup(keys + ",\"pause\":\"yes\"")), -1, "JSON value is not a boolean as expected"},
        {"supervision keys equal", with(good, sup("\"operationalkey\":\"" + op + "\",\"recoverykey\":\"" + op + "\"")), -8,
         "operational and recovery keys must differ"},
        {"operational key off the curve", with(good, sup("\"operationalkey\":\"" + off_curve + "\",\"recoverykey\":\"" + rec + "\"")), -8,
         "operational key is not a valid x-only public key"},
        {"recovery key off the curve", with(good, sup("\"operationalkey\":\"" + op + "\",\"recoverykey\":\"" + off_curve + "\"")), -8,
         "recovery key is not a valid x-only public key"},
        {"supervision blinded", with(good, sup(keys) + ",\"blind\":true"), -8,
         "a supervised asset cannot be blinded: consensus must be able to read its outputs to freeze them"},
        {"supervision without tokens", with(good, ok_asset + ",\"supervision\":{" + keys + "}"), -8,
         "a supervised issuance must create reissuance tokens; freeze-plus-reissue is how seize and burn are answered without giving the issuer a spending power"},
        {"no blank input", "[\"" + Hex(FeeLast(0)) + "\"," + Obj(ok_asset) + "]", -8, "Failed to find enough blank inputs for listed issuances."},
    };
    // The two off-curve rows rest on this: for x = 5 the curve equation asks for a square root of
    // 5^3 + 7 = 132, which the field does not have.
    ASSERT_FALSE(CSchnorrPubKey(ParseHexBytes(off_curve)).IsFullyValid());
    for (const Case& c : cases) {
        const RpcOutcome out = CallJson("rawissueasset", c.params);
        // Code and message are compared without stopping, so one run reports all rows that differ,
        // each under its name.
        EXPECT_EQ(out.code(), c.code) << c.name << ": " << out.error.write();
        EXPECT_EQ(out.message(), c.message) << c.name;
    }
}

TEST_F(RawIssueAssetTest, HelpByteForByte)
{
    const std::string expected = TestDataText("rpcrawtx/rawissueasset_help.txt");
    // TestDataText returns an empty string for a file it cannot open, so this tells a missing file
    // from a help text that has changed.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Help("rawissueasset"), expected);
}

TEST_F(RawIssueAssetTest, SignedIssuancesEnterTheMempool)
{
    // Real coins, signed after the command: the node accepts what it built,
    // a plain issuance and a supervised one, under the supervision rules.
    InstallSupervisionRules();
    // The registry is shared by the whole process. It is emptied here so that entries of earlier
    // tests cannot affect acceptance, and again at the end for the tests that follow.
    GetSupervisionRegistry().Clear();
    for (const bool supervised : {false, true}) {
        const auto coins = Fund(1);
        CMutableTransaction base;
        base.vin.emplace_back(coins[0].outpoint, CScript(), CTxIn::SEQUENCE_FINAL);
        // The fee is an output of its own, so nothing is left over implicitly: 90,000 and 10,000
        // together have to use up the funded coin exactly.
        base.vout.push_back(Pay(90'000));
        base.vout.push_back(Raw(10'000, CScript(), Pegged()));
        const std::string address = NewAddress();
        std::string issuance = "\"asset_amount\":10,\"asset_address\":\"" + address + "\",\"token_amount\":1,\"token_address\":\"" + address + "\"";
        if (supervised) issuance += ",\"supervision\":{\"operationalkey\":\"" + XOnlyHex(1) + "\",\"recoverykey\":\"" + XOnlyHex(2) + "\"}";
        CMutableTransaction mtx = Built(Issue(base, Obj(issuance)));
        ASSERT_EQ(mtx.vin.size(), 1u);
        // Signing has to come after Built, because the command changes both the input's issuance
        // and the outputs, and the signature is made over the finished transaction.
        p2wpkh_spends::SignInput(mtx, 0, coins, Genesis(), STANDARD_SCRIPT_VERIFY_FLAGS);
        const MempoolAcceptResult result = Submit(mtx);
        EXPECT_EQ(result.m_result_type, MempoolAcceptResult::ResultType::ACCEPTED)
            << (supervised ? "supervised: " : "plain: ") << result.m_state.ToString();
        // Being accepted and being in the pool are checked apart, so a result that reports success
        // without storing the transaction would show.
        EXPECT_TRUE(InPool(mtx));
    }
    GetSupervisionRegistry().Clear();
}

TEST_F(RawIssueAssetTest, BuilderInvariants)
{
    CMutableTransaction mtx = FeeLast(1);
    IssuanceSummary summary;
    try {
        // With both amounts zero there is nothing to issue. The command refuses such an entry with
        // its own error before building, so the builder's check can only be reached by a direct
        // call.
        issueasset_base(mtx, summary, 0, 0, CNoDestination(), CNoDestination(), false, uint256(), 8, std::nullopt);
        ADD_FAILURE() << "no check failed";
    } catch (const NonFatalCheckError& e) {
        // The text also holds a line number that moves with every edit, so only the failed
        // condition, the path and the function name are looked for.
        const std::string text = e.what();
        EXPECT_NE(text.find("'asset_amount > 0 || token_amount > 0'"), std::string::npos) << text;
        EXPECT_NE(text.find("rpc/rawtransaction"), std::string::npos) << text;
        EXPECT_NE(text.find("issueasset_base"), std::string::npos) << text;
    }
    mtx.vout.clear();
    // The amount is now 1, so the first condition holds and the empty output list is what makes
    // the call throw. The list must still be empty afterwards: the check comes before any output
    // is added.
    EXPECT_THROW(issueasset_base(mtx, summary, 1, 0, CNoDestination(), CNoDestination(), false, uint256(), 8, std::nullopt),
                 NonFatalCheckError);
    EXPECT_TRUE(mtx.vout.empty());
}
