// The persistent readiness wait: reads and writes as asked, interest that
// changes and ends between waits, a handle number reused by another socket,
// descriptors above 1024 and a hang-up.
#include <compat/socket_wait.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using compat::SocketWaitSet;

struct Pair {
    int a{-1}, b{-1};
    Pair()
    {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        a = fds[0];
        b = fds[1];
    }
    ~Pair()
    {
        if (a >= 0) ::close(a);
        if (b >= 0) ::close(b);
    }
};

SocketWaitSet::Request Req(int handle, uint64_t owner, bool read, bool write) { return SocketWaitSet::Request{handle, owner, read, write}; }

TEST(SocketWaitSet, ReportsWhatIsAskedAndFollowsChangingInterest)
{
    SocketWaitSet set;
    Pair p, q;
    std::vector<SocketWaitSet::Ready> ready;
    // Nothing to read yet: a time-out.
    EXPECT_EQ(set.Wait({Req(p.a, 1, true, false), Req(q.a, 2, true, false)}, 0, ready), 0);
    ASSERT_EQ(::write(q.b, "x", 1), 1);
    ASSERT_EQ(set.Wait({Req(p.a, 1, true, false), Req(q.a, 2, true, false)}, 1000, ready), 1);
    EXPECT_EQ(ready[0].index, 1u);
    EXPECT_TRUE(ready[0].read);
    EXPECT_FALSE(ready[0].write);
    // The same socket asked for writes only: unread data no longer wakes it.
    ASSERT_EQ(set.Wait({Req(q.a, 2, false, true)}, 1000, ready), 1);
    EXPECT_TRUE(ready[0].write);
    EXPECT_FALSE(ready[0].read);
    EXPECT_EQ(set.Wait({Req(q.a, 2, false, false)}, 0, ready), 0) << "errors only";
    // A socket no longer asked about is not reported, ready or not.
    EXPECT_EQ(set.Wait({Req(p.a, 1, true, false)}, 0, ready), 0);
    EXPECT_EQ(set.Wait({}, 0, ready), 0);
}

TEST(SocketWaitSet, ReusedHandleNumberWithANewOwnerIsWatchedAfresh)
{
    SocketWaitSet set;
    std::vector<SocketWaitSet::Ready> ready;
    auto first = std::make_unique<Pair>();
    const int number = first->a;
    EXPECT_EQ(set.Wait({Req(number, 1, true, false)}, 0, ready), 0);
    first.reset(); // closes the watched socket; its registration goes with it
    Pair second;
    ASSERT_EQ(::dup2(second.a, number), number); // the number now names another socket
    ASSERT_EQ(::write(second.b, "y", 1), 1);
    ASSERT_EQ(set.Wait({Req(number, 2, true, false)}, 1000, ready), 1);
    EXPECT_TRUE(ready[0].read);
    ::close(number);
}

TEST(SocketWaitSet, DescriptorsAbove1024AndHangUps)
{
    SocketWaitSet set;
    std::vector<SocketWaitSet::Ready> ready;
    Pair p;
    const int high = ::dup2(p.a, 1500);
    ASSERT_EQ(high, 1500);
    ASSERT_EQ(::write(p.b, "z", 1), 1);
    ASSERT_EQ(set.Wait({Req(high, 1, true, false)}, 1000, ready), 1);
    EXPECT_TRUE(ready[0].read);
    char c;
    ASSERT_EQ(::read(high, &c, 1), 1);
    ::close(p.b);
    p.b = -1;
    // The peer's close reads as readable (the read then finds the end).
    ASSERT_EQ(set.Wait({Req(high, 1, true, false)}, 1000, ready), 1);
    EXPECT_TRUE(ready[0].read);
    ::close(high);
}

} // namespace
