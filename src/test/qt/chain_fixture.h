// The GUI tests' chain fixture: selects a chain with chosen options on the
// process-wide argument manager, and puts regtest, the chain flags, the
// money limit and empty arguments back afterwards.
#ifndef KORVANE_TEST_QT_CHAIN_FIXTURE_H
#define KORVANE_TEST_QT_CHAIN_FIXTURE_H

#include <primitives/asset.h>
#include <chainparams.h>
#include <common/args.h>
#include <test/primitives/mode_guard.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

/** The asset whose 32 id bytes are all byte. */
inline CAsset AssetOf(unsigned char byte)
{
    return CAsset(std::vector<unsigned char>(32, byte));
}

class GuiChainTest : public ::testing::Test
{
protected:
    ModeGuard m_mode;

    void SetUp() override { UseChain("regtest"); }
    void TearDown() override
    {
        g_args.ClearArgs();
        SelectParams("regtest");
    }

    /** Clears the arguments, sets the options (name, value) and selects the
     *  chain. */
    static void UseChain(const std::string& chain, const std::vector<std::pair<std::string, std::string>>& options = {})
    {
        g_args.ClearArgs();
        g_args.ForceSetArg("-chain", chain);
        for (const auto& [name, value] : options) g_args.ForceSetArg(name, value);
        SelectParams(chain);
    }
};

#endif // KORVANE_TEST_QT_CHAIN_FIXTURE_H
