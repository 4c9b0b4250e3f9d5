// Test environment for the key tests: the signing and verification
// contexts exist for the whole test program, as after start-up.
#ifndef KORVANE_TEST_KEYS_ECC_ENV_H
#define KORVANE_TEST_KEYS_ECC_ENV_H

#include <key.h>
#include <pubkey.h>

#include <gtest/gtest.h>

#include <memory>

class EccEnvironment : public ::testing::Environment
{
    std::unique_ptr<ECCVerifyHandle> m_verify;

public:
    void SetUp() override
    {
        ECC_Start();
        m_verify = std::make_unique<ECCVerifyHandle>();
    }
    void TearDown() override
    {
        m_verify.reset();
        ECC_Stop();
    }
};

#endif
