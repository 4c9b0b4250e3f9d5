// Programming errors in option registration and chain selection stop the
// program with the failed condition's text.
#include <chainparamsbase.h>
#include <common/args.h>

#include <gtest/gtest.h>

TEST(ArgsRegistrationDeathTest, RegistrationErrorsStop)
{
    // Each statement dies in its own child and starts with a new ArgsManager. The name ends at the
    // "=", so "-a" and "-a=<n>" are the same option and the second insertion fails.
    EXPECT_DEATH(
        {
            ArgsManager args;
            args.AddArg("-a", "", ArgsManager::ANY_VALUE, ArgCategory::OPTIONS);
            args.AddArg("-a=<n>", "", ArgsManager::ANY_VALUE, ArgCategory::OPTIONS);
        },
        "ret\\.second");
    // The COMMAND flag is refused by AddArg; commands are registered with AddCommand.
    EXPECT_DEATH(
        {
            ArgsManager args;
            args.AddArg("-a", "", ArgsManager::ANY_VALUE | ArgsManager::COMMAND, ArgCategory::OPTIONS);
        },
        "\\(flags & ArgsManager::COMMAND\\) == 0");
    EXPECT_DEATH(
        {
            ArgsManager args;
            args.AddCommand("a=b", "");
        },
        "cmd\\.find\\('='\\) == std::string::npos");
    EXPECT_DEATH(
        {
            ArgsManager args;
            args.AddCommand("-a", "");
        },
        "cmd\\.at\\(0\\) != '-'");
    EXPECT_DEATH(
        {
            ArgsManager args;
            args.AddCommand("help", "");
            args.AddCommand("help", "");
        },
        "\"ret\\.second\" && check");
}

// A name may be registered once in each category. The CHAINPARAMS entry goes in first, yet the
// flags of the CONNECTION entry are returned, so the category order decides and not the order of
// registration.
TEST(ArgsRegistrationTest, SameNameInTwoCategoriesFindsTheLowerOne)
{
    ArgsManager args;
    args.AddArg("-seednode", "", ArgsManager::ANY_VALUE | ArgsManager::DEBUG_ONLY, ArgCategory::CHAINPARAMS);
    args.AddArg("-seednode", "", ArgsManager::ANY_VALUE, ArgCategory::CONNECTION);
    EXPECT_EQ(args.GetArgFlags("-seednode"), std::optional<unsigned>(ArgsManager::ANY_VALUE));
    EXPECT_FALSE(args.GetArgFlags("-other"));
    ArgsManager empty;
    // An empty name contains no "=", so it passes that check; at(0) then throws std::out_of_range
    // instead of stopping the program.
    EXPECT_THROW(empty.AddCommand("", ""), std::out_of_range);
}

TEST(BaseParamsDeathTest, ReadingBeforeSelectionStops)
{
    // A forked child would inherit whatever set an earlier test selected: the
    // child starts the program afresh, before any selection.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH((void)BaseParams(), "globalChainBaseParams");
}
