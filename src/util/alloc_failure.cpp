/*
 * Counts the open scopes of each thread, so the end of an inner scope leaves the outer one in
 * force.
 */
#include <util/alloc_failure.h>

namespace util {
namespace {
thread_local unsigned g_recoverable_depth{0};
} // namespace

RecoverableAllocations::RecoverableAllocations() { ++g_recoverable_depth; }

RecoverableAllocations::~RecoverableAllocations() { --g_recoverable_depth; }

bool AllocationFailureRecoverable() { return g_recoverable_depth > 0; }

} // namespace util
