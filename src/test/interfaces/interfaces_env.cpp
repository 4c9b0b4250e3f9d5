// Registers the curve contexts for the interface tests: broadcast and the
// mempool queries sign and verify real spends. One registration per test
// program.
#include <test/keys/ecc_env.h>

namespace {
const ::testing::Environment* const g_ecc_env = ::testing::AddGlobalTestEnvironment(new EccEnvironment);
} // namespace
