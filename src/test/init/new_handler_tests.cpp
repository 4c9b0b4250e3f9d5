// The process's allocation-failure handler: inside a recoverable scope (on
// the scoped thread, and on the threads a scoped load shares its work
// among) a failed allocation throws std::bad_alloc and the handler stays in
// place; outside one the process ends.
#include <init.h>
#include <util/alloc_failure.h>
#include <wallet/sharded_work.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <new>

namespace {

/** No machine gives this much. */
constexpr size_t UNOBTAINABLE = size_t{1} << 62;

/** Installs the node's handler for its lifetime. */
class NodeHandler
{
public:
    NodeHandler() : m_previous(std::set_new_handler(new_handler_terminate)) {}
    ~NodeHandler() { std::set_new_handler(m_previous); }

private:
    std::new_handler m_previous;
};

TEST(NewHandlerTest, InsideARecoverableScopeAFailedAllocationThrowsAndTheHandlerStays)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator ends the process instead of calling the new handler";
#endif
    NodeHandler handler;
    {
        util::RecoverableAllocations scope;
        EXPECT_THROW((void)::operator new(UNOBTAINABLE), std::bad_alloc);
        {
            util::RecoverableAllocations nested;
            EXPECT_THROW((void)::operator new(UNOBTAINABLE), std::bad_alloc);
        }
        // The inner scope's end leaves the outer one recoverable.
        EXPECT_THROW((void)::operator new(UNOBTAINABLE), std::bad_alloc);
        EXPECT_EQ(std::get_new_handler(), &new_handler_terminate);
    }
    EXPECT_FALSE(util::AllocationFailureRecoverable());
}

TEST(NewHandlerTest, TheThreadsOfAScopedShareOfWorkAreRecoverableToo)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator ends the process instead of calling the new handler";
#endif
    NodeHandler handler;
    util::RecoverableAllocations scope;
    std::atomic<int> failed{0};
    // One failure a slice, on every thread the work is shared among.
    EXPECT_THROW(wallet::RunSharded(64, 1, [&](size_t, size_t) {
                     try {
                         (void)::operator new(UNOBTAINABLE);
                     } catch (const std::bad_alloc&) {
                         ++failed;
                         throw;
                     }
                 }),
                 std::bad_alloc);
    EXPECT_GE(failed.load(), 1);
}

TEST(NewHandlerDeathTest, OutsideARecoverableScopeAFailedAllocationEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::set_new_handler(new_handler_terminate);
            (void)::operator new(UNOBTAINABLE);
        },
        "");
}

} // namespace
