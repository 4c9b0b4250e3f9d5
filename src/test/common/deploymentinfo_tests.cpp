// Tests of the deployment names.
#include <deploymentinfo.h>

#include <gtest/gtest.h>

TEST(DeploymentInfoTest, BuriedNamesAndReverseLookup)
{
    // The ids count up from -32768, the lowest int16_t. The two names differ for bip65/cltv and
    // bip66/dersig, so GetBuriedDeployment does not simply reverse DeploymentName.
    const struct {
        int16_t id;
        const char* name;           //!< DeploymentName
        const char* lookup;         //!< the name GetBuriedDeployment takes
    } cases[] = {
        {-32768, "bip34", "bip34"},
        {-32767, "bip65", "cltv"},
        {-32766, "bip66", "dersig"},
        {-32765, "csv", "csv"},
        {-32764, "segwit", "segwit"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeploymentName(static_cast<Consensus::BuriedDeployment>(c.id)), c.name);
        const auto dep = GetBuriedDeployment(c.lookup);
        ASSERT_TRUE(dep) << c.lookup;
        EXPECT_EQ(static_cast<int16_t>(*dep), c.id);
    }
    // DeploymentName returns "bip65" and "bip66", yet the lookup does not accept them. It is
    // case-sensitive, and a version-bits name such as "taproot" is not a buried one.
    for (const char* unknown : {"bip65", "bip66", "SegWit", "taproot", ""}) {
        EXPECT_FALSE(GetBuriedDeployment(unknown)) << unknown;
    }
}

TEST(DeploymentInfoTest, VersionBitsTable)
{
    // The order is that of the positions. A new deployment needs its name added here, or
    // names[pos] would read past the array.
    const char* names[] = {"testdummy", "taproot", "dynafed", "simplicity"};
    for (uint16_t pos = 0; pos < VERSION_BITS_DEPLOYMENT_COUNT; ++pos) {
        EXPECT_EQ(DeploymentName(static_cast<Consensus::DeploymentPos>(pos)), names[pos]);
        EXPECT_TRUE(VersionBitsDeploymentInfo[pos].gbt_force);
    }
}

TEST(DeploymentInfoDeathTest, InvalidBuriedIdentifierStops)
{
    // -32763 is one past segwit, the last buried id in the table above.
    EXPECT_DEATH(DeploymentName(static_cast<Consensus::BuriedDeployment>(-32763)), "ValidDeployment\\(dep\\)");
    // The count of positions is no position: reading it would run past the table.
    EXPECT_DEATH(DeploymentName(static_cast<Consensus::DeploymentPos>(VERSION_BITS_DEPLOYMENT_COUNT)),
                 "pos < VERSION_BITS_DEPLOYMENT_COUNT");
}
