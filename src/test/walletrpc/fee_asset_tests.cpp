// The fee-asset rules: which findings and explicit choices settle the one
// asset a fee is paid in, and the exact refusal for every conflict.
#include <wallet/rpc/util.h>

#include <uint256.h>
#include <univalue.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace wallet;

namespace {

// Only the first stored byte of the id is set, so different arguments give different assets, and a
// nonzero argument keeps the id away from the all-zero one that ParseFeeAsset refuses below.
CAsset AssetOf(unsigned char byte)
{
    uint256 id;
    id.begin()[0] = byte;
    return CAsset(id);
}

/** The code and message of the RPC error fn throws; {0, ""} when none. */
std::pair<int, std::string> ErrorOf(const std::function<void()>& fn)
{
    // Only a thrown UniValue is turned into a result. An exception of another type passes through
    // to the test framework and fails the test there.
    try {
        fn();
    } catch (const UniValue& error) {
        return {error["code"].getInt<int>(), error["message"].get_str()};
    }
    // Error codes here are negative, so a call that was expected to throw but returned shows up as
    // a mismatch against 0.
    return {0, ""};
}

// These live at namespace scope, which is why the captureless lambdas below can name them.
const CAsset X = AssetOf(1);
const CAsset Y = AssetOf(2);

} // namespace

TEST(FeeAssetRules, FindingsFixTheAssetWithTheirReason)
{
    // An empty list is not an error: it gives an empty finding, which leaves the question open for
    // the other rule or for an explicit choice.
    EXPECT_FALSE(FeeAssetFromFeeOutputs({}));
    EXPECT_FALSE(FeeAssetFromSubtractedOutputs({}));
    // Repeating an asset is no conflict. Two fee outputs in X give one finding: the asset in first
    // and the reason, a phrase reused inside longer messages, in second.
    const FeeAssetFinding outputs = FeeAssetFromFeeOutputs({X, X});
    ASSERT_TRUE(outputs);
    EXPECT_EQ(outputs->first, X);
    EXPECT_EQ(outputs->second, "the transaction carries a fee output denominated in " + X.GetHex() +
                                   ", which names the asset the fee is paid in");
    const FeeAssetFinding subtracted = FeeAssetFromSubtractedOutputs({Y});
    ASSERT_TRUE(subtracted);
    EXPECT_EQ(subtracted->second, "the fee is subtracted from an output of asset " + Y.GetHex() +
                                      ", so it comes out of that output's amount and can only be denominated in it");
}

TEST(FeeAssetRules, DifferentAssetsInOneRuleAreRefused)
{
    // X, X, Y: the first asset and the first that differs, under the rule's context.
    EXPECT_EQ(ErrorOf([] { FeeAssetFromSubtractedOutputs({X, X, Y}); }),
              std::make_pair(-8, "Cannot subtract the fee from outputs of different assets (" + X.GetHex() + " and " +
                                     Y.GetHex() + "): a transaction pays its fee in exactly one asset."));
    // The message follows list order, so {Y, X} names Y before X.
    EXPECT_EQ(ErrorOf([] { FeeAssetFromFeeOutputs({Y, X}); }).second,
              "The transaction carries fee outputs of different assets (" + Y.GetHex() + " and " + X.GetHex() +
                  "): a transaction pays its fee in exactly one asset.");
}

TEST(FeeAssetRules, CombiningKeepsTheFirstAndRefusesDisagreement)
{
    const FeeAssetFinding outputs_x = FeeAssetFromFeeOutputs({X});
    const FeeAssetFinding subtract_x = FeeAssetFromSubtractedOutputs({X});
    const FeeAssetFinding subtract_y = FeeAssetFromSubtractedOutputs({Y});
    // Both findings name X but carry different reasons. Comparing the whole pair shows that the
    // first argument wins with its own reason, not just with its asset.
    EXPECT_EQ(CombineFeeAssetFindings(outputs_x, subtract_x), outputs_x);
    EXPECT_EQ(CombineFeeAssetFindings(std::nullopt, subtract_y), subtract_y);
    EXPECT_EQ(CombineFeeAssetFindings(outputs_x, std::nullopt), outputs_x);
    EXPECT_FALSE(CombineFeeAssetFindings(std::nullopt, std::nullopt));
    // The refusal quotes both reasons in argument order, so the caller sees which two parts of the
    // transaction clash.
    EXPECT_EQ(ErrorOf([&] { CombineFeeAssetFindings(outputs_x, subtract_y); }),
              std::make_pair(-8, "The transaction determines the fee asset in two ways that disagree: " + outputs_x->second +
                                     "; and " + subtract_y->second + ". Both cannot hold."));
}

TEST(FeeAssetRules, ResolvingNeedsExactlyOneSource)
{
    const FeeAssetFinding outputs_x = FeeAssetFromFeeOutputs({X, X});
    // With exactly one source present the asset comes back directly, and the parameter name goes
    // unused because it serves only the error texts.
    EXPECT_EQ(ResolveFeeAsset(std::nullopt, outputs_x, "fee_asset"), X);
    EXPECT_EQ(ResolveFeeAsset(Y, std::nullopt, "fee_asset"), Y);
    // Naming the same asset the transaction fixes is still refused.
    EXPECT_EQ(ErrorOf([&] { ResolveFeeAsset(X, outputs_x, "options.fee_asset"); }),
              std::make_pair(-8, "The transaction already determines the fee asset (" + X.GetHex() + "): " +
                                     outputs_x->second + ". That is not a choice, so options.fee_asset must be omitted."));
    // The name is pasted into the message as given, so a command must pass the spelling its own
    // caller would use, such as options.fee_asset for a nested option.
    for (const std::string name : {"fee_asset", "fee_asset_label", "options.fee_asset"}) {
        EXPECT_EQ(ErrorOf([&] { ResolveFeeAsset(std::nullopt, std::nullopt, name); }),
                  std::make_pair(-8, "Nothing in this transaction determines the fee asset, so it must be named: pass " + name +
                                         ". This chain has an open fee market -- a fee may be paid in any asset this node "
                                         "accepts, and no asset, the policy asset included, is the default "
                                         "(getfeeexchangerates lists what this node accepts)."));
    }
}

TEST(FeeAssetRules, ParsingTheExplicitChoice)
{
    // Anything but a non-empty string counts as not given.
    EXPECT_FALSE(ParseFeeAsset(UniValue()));
    EXPECT_FALSE(ParseFeeAsset(UniValue("")));
    EXPECT_FALSE(ParseFeeAsset(UniValue(5)));
    EXPECT_FALSE(ParseFeeAsset(UniValue(UniValue::VOBJ)));
    EXPECT_EQ(ParseFeeAsset(UniValue(X.GetHex())), X);
    // Sixty-four zeros are well-formed hex for an asset id, yet the null id is refused with the
    // same text as an unknown label.
    const std::string zeros(64, '0');
    EXPECT_EQ(ErrorOf([&] { ParseFeeAsset(UniValue(zeros)); }),
              std::make_pair(-4, "Unknown label and invalid asset hex for fee: " + zeros));
    EXPECT_EQ(ErrorOf([] { ParseFeeAsset(UniValue("no such label")); }).first, -4);
}
