// The generated chain signs its spends: the curve contexts run for the
// whole test program.
#include <test/keys/ecc_env.h>

#include <gtest/gtest.h>

namespace {
const ::testing::Environment* const g_ecc_env = ::testing::AddGlobalTestEnvironment(new EccEnvironment);
} // namespace
