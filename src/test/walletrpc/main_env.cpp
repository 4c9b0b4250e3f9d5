// The process-wide set-up of the wallet command tests: the signing context
// and the regtest chain (a test selecting another chain restores it).
#include <chainparams.h>
#include <key.h>
#include <pubkey.h>

#include <memory>

#include <gtest/gtest.h>

namespace {
class WalletRpcTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ECC_Start();
        m_verify = std::make_unique<ECCVerifyHandle>();
        SelectParams("regtest");
    }
    void TearDown() override
    {
        m_verify.reset();
        ECC_Stop();
    }

private:
    std::unique_ptr<ECCVerifyHandle> m_verify;
};
} // namespace

const ::testing::Environment* const g_walletrpc_env = ::testing::AddGlobalTestEnvironment(new WalletRpcTestEnvironment);
