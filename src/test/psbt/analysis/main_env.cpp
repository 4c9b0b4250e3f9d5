// Registers the curve contexts for every analysis test, as after start-up.
#include <test/util/process_state.h> // every test starts from the state at rest
#include <test/keys/ecc_env.h>

namespace {
const ::testing::Environment* const g_ecc_env = ::testing::AddGlobalTestEnvironment(new EccEnvironment);
} // namespace
