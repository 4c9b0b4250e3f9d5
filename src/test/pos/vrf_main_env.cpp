// Registers the key layer's curve contexts for the whole proof-of-stake test
// program, as after start-up (tests sign and derive public keys with CKey).
// Only one such environment may exist per test program.
#include <test/keys/ecc_env.h>

namespace {
const ::testing::Environment* const g_ecc_env = ::testing::AddGlobalTestEnvironment(new EccEnvironment);
} // namespace
