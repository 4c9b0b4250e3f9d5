// Shared set-up of the address- and ban-manager tests: the selected chain, a
// mock clock, the "addrman" and "net" log categories with the rate limit off,
// a fresh network data directory and address builders.
#ifndef KORVANE_TEST_ADDRMAN_ADDRMAN_FIXTURE_H
#define KORVANE_TEST_ADDRMAN_ADDRMAN_FIXTURE_H

#include <addrman.h>
#include <chainparams.h>
#include <common/args.h>
#include <logging.h>
#include <netaddress.h>
#include <test/util/temp_dir.h>
#include <test/common/test_helpers.h>
#include <test/validation/log_mark.h>
#include <timedata.h>
#include <util/time.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace addrman_test {

/** A start time far from the epoch, so that every time rule has room. */
constexpr int64_t START_TIME = 1700000000;

inline CNetAddr V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) { return CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{a, b, c, d}); }
inline CService V4S(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port = 8333) { return CService(V4(a, b, c, d), port); }
/** A routable IPv4 address numbered n (distinct for n < 2^24), in group (n >> 8). */
inline CService Numbered(uint32_t n, uint16_t port = 8333)
{
    return V4S(uint8_t(1 + (n >> 16) % 200), uint8_t(n >> 8), uint8_t(n), 1 + uint8_t(n % 200), port);
}
inline CAddress Record(const CService& s, uint32_t time, uint64_t services = 1) { return CAddress(s, services, time); }


class AddrManTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SelectParams("regtest");
        SetMockTime(START_TIME);
        ResetTimeData();
        m_saved_categories = GetLogger().GetCategoryMask();
        m_saved_ratelimit = GetLogger().m_ratelimit;
        GetLogger().m_ratelimit = false;
        GetLogger().EnableCategory(BCLog::ADDRMAN);
        GetLogger().EnableCategory(BCLog::NET);
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        m_dir = testutil::MakeTempDir(std::string("korvane_addrman_") + info->test_suite_name() + "_" + info->name());
        m_args.ForceSetArg("-datadir", m_dir.string());
        m_args.ClearPathCache();
        m_net_dir = m_args.GetDataDir(true);
    }
    void TearDown() override
    {
        SetMockTime(0);
        GetLogger().DisableCategory(~m_saved_categories);
        GetLogger().EnableCategory(m_saved_categories);
        GetLogger().m_ratelimit = m_saved_ratelimit;
        std::error_code ec;
        std::filesystem::permissions(m_dir, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(m_dir, ec);
    }

    std::filesystem::path m_dir;
    std::filesystem::path m_net_dir;
    ArgsManager m_args;

private:
    uint32_t m_saved_categories{0};
    bool m_saved_ratelimit{true};
};

} // namespace addrman_test

#endif // KORVANE_TEST_ADDRMAN_ADDRMAN_FIXTURE_H
