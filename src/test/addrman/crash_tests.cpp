// Crash injection: a forked child dumps "peers.dat" and bans addresses (each
// ban written to "banlist.json") in a loop, telling the parent through a
// pipe after every ban it wrote; the parent kills it with SIGKILL after a
// random number of them. After each kill both files load (old or new), and
// no acknowledged ban is missing.
#include <addrdb.h>
#include <addrman.h>
#include <banman.h>
#include <test/addrman/addrman_fixture.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <random>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace addrman_test;

namespace {

CNetAddr BanTarget(uint32_t i) { return V4(uint8_t(20 + i / 65536), uint8_t(i / 256), uint8_t(i), 1); }

[[noreturn]] void RunChild(const ArgsManager& args, const fs::path& base, uint32_t first, int fd)
{
    BanMan bm(base, false, 86400);
    AddrMan am({}, false, 0);
    for (uint32_t n = 0; n < 1000; ++n) am.Add({Record(Numbered(n * 7 + first), uint32_t(START_TIME - 100))}, V4(250, 1, uint8_t(n), 1));
    for (uint32_t i = first;; ++i) {
        bm.BanAddress(BanTarget(i), 1000000);
        if (write(fd, &i, sizeof(i)) != sizeof(i)) _exit(2);
        am.Add({Record(Numbered(i * 13 + 5), uint32_t(START_TIME - 100))}, V4(251, 1, 2, 1));
        DumpPeersFile(args, am);
    }
}

} // namespace

TEST_F(AddrManTest, KilledWhileDumpingLosesNothingWritten)
{
    const fs::path base = m_net_dir / "banlist";
    std::mt19937 rng(12345);
    uint32_t next = 0;
    {   // A long list, so that a kill often lands inside its write.
        BanMap many;
        for (uint32_t n = 0; n < 4000; ++n) many[CNetSubnet(V4(200, uint8_t(n >> 8), uint8_t(n), 1))] = BanEntry(START_TIME, START_TIME + 1000000);
        ASSERT_TRUE(BanListFile(base).Write(many));
    }
    for (int round = 0; round < 12; ++round) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            RunChild(m_args, base, next, fds[1]);
        }
        close(fds[1]);
        // Wait for the acknowledgements wanted, then kill in mid-loop.
        const int wanted = 1 + int(rng() % 6);
        uint32_t acked = 0;
        bool any = false;
        for (int got = 0; got < wanted;) {
            uint32_t i;
            const ssize_t r = read(fds[0], &i, sizeof(i));
            ASSERT_EQ(r, ssize_t(sizeof(i))) << "the child stopped early";
            acked = i;
            any = true;
            ++got;
        }
        // Anywhere in the next ban write or the peers.dat dump after it.
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status));
        // Acknowledgements written before the kill count too.
        uint32_t i;
        while (read(fds[0], &i, sizeof(i)) == ssize_t(sizeof(i))) acked = i;
        close(fds[0]);
        ASSERT_TRUE(any);

        std::unique_ptr<AddrMan> am;
        const auto msg = LoadAddrman({}, m_args, am);
        ASSERT_FALSE(msg.has_value()) << round << ": " << msg->untranslated;

        BanListFile file(base);
        BanMap bans;
        ASSERT_TRUE(file.Read(bans)) << round;
        EXPECT_GE(bans.size(), 4000u);
        for (uint32_t b = 0; b <= acked; ++b) EXPECT_EQ(bans.count(CNetSubnet(BanTarget(b))), 1u) << "round " << round << " ban " << b;
        next = acked + 1;
    }
    // What a kill leaves behind is named as the writers name their
    // temporary files: "peers.%04x" and the ban list's ".tmp".
    for (const auto& e : fs::directory_iterator(m_net_dir)) {
        const std::string name = e.path().filename().string();
        const bool temp = name.size() == 10 && name.rfind("peers.", 0) == 0 &&
                          name.find_first_not_of("0123456789abcdef", 6) == std::string::npos;
        EXPECT_TRUE(temp || name == "peers.dat" || name == "banlist.json" || name == "banlist.json.tmp" || name == "wallets") << name;
    }
}
