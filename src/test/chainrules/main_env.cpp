// Registers the curve contexts for every chain-rule test, as after start-up
// (block proofs verify real signatures).
#include <test/keys/ecc_env.h>

namespace {
const ::testing::Environment* const g_ecc_env = ::testing::AddGlobalTestEnvironment(new EccEnvironment);
} // namespace
