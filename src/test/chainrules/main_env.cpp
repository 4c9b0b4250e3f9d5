// Registers the curve contexts for every chain-rule test, as after start-up
// (block proofs verify real signatures).
#include <test/util/process_state.h> // every test starts from the state at rest
#include <test/keys/ecc_env.h>

namespace {
const ::testing::Environment* const g_ecc_env = ::testing::AddGlobalTestEnvironment(new EccEnvironment);
} // namespace
