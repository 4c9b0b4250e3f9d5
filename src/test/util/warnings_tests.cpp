/*
 * Checks how the separately set warnings (general, clock, large-work invalid chain) combine into
 * one bilingual string. The setters change state that outlives a test, so the fixture clears it
 * after each one. GetWarnings(false) gives a single warning, while GetWarnings(true) joins the
 * active ones with "<hr />".
 */
#include <warnings.h>

#include <gtest/gtest.h>

namespace {
const std::string INVALID_CHAIN_TEXT =
    "Warning: We do not appear to fully agree with our peers! You may need to upgrade, or other nodes may need to "
    "upgrade.";

struct WarningsTest : ::testing::Test {
    void TearDown() override
    {
        // Without these resets, the empty-string checks that open the first test could fail when
        // another test ran before it.
        SetMiscWarning({});
        SetClockWarning({});
        SetLargeWorkInvalidChain(false);
        G_TRANSLATION_FUN = nullptr;
    }
};
} // namespace

TEST_F(WarningsTest, ConciseAndVerboseForms)
{
    EXPECT_TRUE(GetWarnings(false).untranslated.empty());
    EXPECT_TRUE(GetWarnings(true).untranslated.empty());

    SetMiscWarning(Untranslated("first"));
    SetMiscWarning(bilingual_str{"general", "allgemein"}); // replaces the first
    EXPECT_EQ(GetWarnings(false), (bilingual_str{"general", "allgemein"}));
    EXPECT_EQ(GetWarnings(true), (bilingual_str{"general", "allgemein"}));

    SetClockWarning(Untranslated("clock"));
    SetLargeWorkInvalidChain(true);
    // With all three active, the concise form is the invalid-chain text alone, not a joined
    // string.
    EXPECT_EQ(GetWarnings(false).untranslated, INVALID_CHAIN_TEXT);
    const bilingual_str verbose = GetWarnings(true);
    EXPECT_EQ(verbose.untranslated, "general<hr />clock<hr />" + INVALID_CHAIN_TEXT);
    EXPECT_EQ(verbose.translated, "allgemein<hr />clock<hr />" + INVALID_CHAIN_TEXT);

    SetLargeWorkInvalidChain(false);
    SetClockWarning({}); // cleared at the next call
    EXPECT_EQ(GetWarnings(true).untranslated, "general");
    EXPECT_EQ(GetWarnings(false).untranslated, "general");
}

TEST_F(WarningsTest, OnlyTheUntranslatedTextDecidesActivity)
{
    // An empty untranslated half makes the warning inactive, so its translated half is dropped
    // too.
    SetMiscWarning(bilingual_str{"", "only translated"});
    EXPECT_TRUE(GetWarnings(true).untranslated.empty());
    EXPECT_TRUE(GetWarnings(true).translated.empty());
    SetClockWarning(Untranslated("clock"));
    // Equality covers both halves: the inactive general warning adds neither text nor a separator.
    EXPECT_EQ(GetWarnings(true), Untranslated("clock"));
}

TEST_F(WarningsTest, InvalidChainTextIsTranslatedOnEachCall)
{
    G_TRANSLATION_FUN = [](const char* text) { return std::string("T:") + text; };
    SetMiscWarning(Untranslated("general"));
    SetLargeWorkInvalidChain(true);
    const bilingual_str verbose = GetWarnings(true);
    EXPECT_EQ(verbose.untranslated, "general<hr />" + INVALID_CHAIN_TEXT);
    // Only the invalid-chain text gains "T:"; "general" was stored with its translation already
    // fixed.
    EXPECT_EQ(verbose.translated, "general<hr />T:" + INVALID_CHAIN_TEXT);
}
