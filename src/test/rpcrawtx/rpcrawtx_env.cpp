// Registers the curve contexts: the tests sign and verify real spends. One
// registration per test program.
#include <test/keys/ecc_env.h>

namespace {
const ::testing::Environment* const g_ecc_env = ::testing::AddGlobalTestEnvironment(new EccEnvironment);
} // namespace
