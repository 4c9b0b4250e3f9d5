/*
 * Pins the exact texts of the error and fee helpers, and which strings parse as a fee mode. The
 * first test puts its own translator into a global hook, so a text that went through it can be
 * told from one that did not, then clears the hook for the remaining checks. The second works from
 * literal expectations and a table of inputs.
 */
#include <util/error.h>
#include <util/fees.h>

#include <gtest/gtest.h>

#include <string>

TEST(ErrorTextTest, TransactionErrorsAreUntranslated)
{
    // The "T:" prefix marks translated text. The checks below are EXPECT, not ASSERT, so a failure
    // still reaches the reset of this global.
    G_TRANSLATION_FUN = [](const char* text) { return std::string("T:") + text; };
    EXPECT_EQ(TransactionErrorString(TransactionError::OK), (bilingual_str{"No error", "No error"}));
    EXPECT_EQ(TransactionErrorString(TransactionError::FEE_ABOVE_MAXIMUM).untranslated,
              "Fee exceeds maximum configured by user (e.g. -maxtxfee, maxfeerate)");
    EXPECT_EQ(TransactionErrorString(TransactionError::RANGEPROOF_LACKS_BLINDING_DATA).translated,
              "A rangeproof did not encode necessary blinding data");
    // Every value has a text of its own.
    for (int i = 0; i <= static_cast<int>(TransactionError::RANGEPROOF_LACKS_BLINDING_DATA); ++i) {
        // The loop ends at RANGEPROOF_LACKS_BLINDING_DATA; an enumerator placed after it is not
        // reached unless the bound moves.
        const bilingual_str text = TransactionErrorString(static_cast<TransactionError>(i));
        EXPECT_FALSE(text.empty()) << i;
        EXPECT_EQ(text.untranslated, text.translated) << i;
    }

    // The option messages translate their format text.
    EXPECT_EQ(InvalidAmountMessage("paytxfee", "abc"),
              (bilingual_str{"Invalid amount for -paytxfee=<amount>: 'abc'", "T:Invalid amount for -paytxfee=<amount>: 'abc'"}));
    // With no translator set, the translated half falls back to the plain text.
    G_TRANSLATION_FUN = nullptr;
    EXPECT_EQ(InvalidAmountMessage("paytxfee", "abc").translated, "Invalid amount for -paytxfee=<amount>: 'abc'");
    EXPECT_EQ(UnresolvedAddressMessage("bind", "x:y").untranslated, "Cannot resolve -bind address: 'x:y'");
    // This helper takes the option with its dash; the two above add it, so "bind" becomes "-bind".
    EXPECT_EQ(AmountTooHighWarning("-minrelaytxfee").untranslated, "-minrelaytxfee is set very high!");
}

TEST(FeeTextTest, ReasonsAndModes)
{
    EXPECT_EQ(FeeReasonText(FEE_REASON_NONE), "None");
    EXPECT_EQ(FeeReasonText(FEE_REASON_LONG_HORIZON), "Conservative Double Target longer horizon");
    EXPECT_EQ(FeeReasonText(FEE_REASON_MIN_REQUIRED), "Minimum Required Fee");
    EXPECT_EQ(FeeReasonText(static_cast<FeeEstimateReason>(9)), "Unknown");

    // The separator goes between names only, with none after the last.
    EXPECT_EQ(FeeModeNames("\n"), "unset\neconomical\nconservative");
    EXPECT_EQ(InvalidFeeModeMessage(),
              "Invalid estimate_mode parameter, must be one of: \"unset\", \"economical\", \"conservative\"");

    struct Case {
        const char* text;
        bool ok;
        FeeMode mode;
    };
    // Case is ignored, but the whole string must match: no trimming, no prefixes.
    const Case cases[] = {
        {"CONSERVATIVE", true, FEE_MODE_CONSERVATIVE},
        {"Economical", true, FEE_MODE_ECONOMICAL},
        {"unset", true, FEE_MODE_UNSET},
        {" economical", false, FEE_MODE_CONSERVATIVE},
        {"eco", false, FEE_MODE_CONSERVATIVE},
        {"", false, FEE_MODE_CONSERVATIVE},
        {"economical ", false, FEE_MODE_CONSERVATIVE},
    };
    for (const auto& c : cases) {
        // Set afresh for each row; otherwise the UNSET parsed from "unset" would remain when "
        // economical" fails.
        FeeMode mode = FEE_MODE_CONSERVATIVE;
        EXPECT_EQ(ParseFeeMode(c.text, mode), c.ok) << c.text;
        EXPECT_EQ(mode, c.mode) << c.text; // unchanged on failure
    }
}
