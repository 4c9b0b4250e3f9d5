// The process-wide set-up of the wallet tests (storage, wallet and node,
// wallet commands): the signing context
// (for keys the record tests make) and the regtest chain, whose message
// start is the SQLite wallets' application id.
#include <chainparams.h>
#include <key.h>
#include <pubkey.h>

#include <memory>

#include <gtest/gtest.h>

namespace {
class WalletTestEnvironment : public ::testing::Environment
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

const ::testing::Environment* const g_wallet_env = ::testing::AddGlobalTestEnvironment(new WalletTestEnvironment);
