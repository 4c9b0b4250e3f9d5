// Starts the key layer's curve contexts once for the whole proof-of-stake
// test program, as after start-up (tests sign and derive public keys with
// CKey); the tests that start them lazily share the same start.
#include <test/pos/pos_test_util.h>

#include <test/util/process_state.h> // every test starts from the state at rest

#include <gtest/gtest.h>

namespace {
struct PosEccEnvironment : ::testing::Environment {
    void SetUp() override { pos_test::EnsureEcc(); }
};
const ::testing::Environment* const g_ecc_env = ::testing::AddGlobalTestEnvironment(new PosEccEnvironment);
} // namespace
