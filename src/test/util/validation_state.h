// The validation layer's process-wide state at rest before every test of a
// binary that includes this (see process_state.h): nothing finalized, no
// certified sightings, no finality clock. A chain built by one test must not
// find a block finalized by another test's chain.
#ifndef KORVANE_TEST_UTIL_VALIDATION_STATE_H
#define KORVANE_TEST_UTIL_VALIDATION_STATE_H

#include <validation_finality.h>

#include <test/util/process_state.h>

inline const bool g_finality_at_rest_before_each_test = OnEveryTestStart([] { ResetPosFinalityState(); });

#endif // KORVANE_TEST_UTIL_VALIDATION_STATE_H
