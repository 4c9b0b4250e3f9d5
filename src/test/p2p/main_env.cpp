// Registers the curve contexts for every peer-layer test, as after start-up:
// the generated chain signs its spends.
#include <test/keys/ecc_env.h>

namespace {
const ::testing::Environment* const g_ecc_env = ::testing::AddGlobalTestEnvironment(new EccEnvironment);
} // namespace
