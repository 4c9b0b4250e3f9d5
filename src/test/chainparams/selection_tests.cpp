// What selecting a chain hands to the layers that read process-wide flags
// instead of the chain object: whether one-byte OP_TRUE outputs are the
// wallet's own, which decides how the output classifier names them.
#include <test/chainparams/chainparams_test_util.h>

#include <primitives/chainmode.h>
#include <script/standard.h>

#include <gtest/gtest.h>

namespace {

class SelectionTest : public ChainParamsTest
{
protected:
    void TearDown() override
    {
        g_args.LockSettings([](util::Settings& settings) { settings.command_line_values.clear(); });
        ChainParamsTest::TearDown();
    }

    static TxoutType KindOfOpTrue()
    {
        std::vector<std::vector<unsigned char>> solutions;
        return Solver(CScript() << OP_TRUE, solutions);
    }
};

} // namespace

TEST_F(SelectionTest, AnyoneCanSpendOutputsFollowTheSelectedChain)
{
    SelectParams("mychain"); // custom chains count them as the wallet's by default
    EXPECT_TRUE(g_anyonecanspend_aremine);
    EXPECT_EQ(KindOfOpTrue(), TxoutType::OP_TRUE);

    SelectParams("regtest");
    EXPECT_FALSE(g_anyonecanspend_aremine);
    EXPECT_EQ(KindOfOpTrue(), TxoutType::NONSTANDARD);

    SetOptions(g_args, {"-anyonecanspendaremine=0"});
    SelectParams("mychain");
    EXPECT_FALSE(g_anyonecanspend_aremine);
    EXPECT_EQ(KindOfOpTrue(), TxoutType::NONSTANDARD);
}
