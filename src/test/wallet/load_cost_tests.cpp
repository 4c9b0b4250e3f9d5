// What the load bound counts a load at against what the load really holds,
// for each shape of position a wallet stores: one key and one script, a
// 2-of-2 multisig (two keys, one long script), taproot with a leaf (two
// keys, one long script), and the stored keys of an import (every
// position's key in the cache). Each load runs in a process of its own,
// kept to the arenas a process under an address-space limit has; the
// growth of its peak resident memory over what the process held before is
// set beside the count.
#include <test/wallet/load_fixture.h>

#include <test/util/forked_child.h>

#include <compat/memory.h>
#include <key.h>
#include <key_io.h>
#include <script/descriptor.h>
#include <wallet/descriptor_spkm.h>
#include <wallet/load_bound.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

using namespace wallet;
using namespace wallet_test;

namespace {

CExtendedKey Master(unsigned char seed)
{
    CExtendedKey master;
    master.SetSeed(std::vector<std::byte>(32, std::byte{seed}));
    return master;
}

class LoadCostTest : public LoadTest
{
};

/** Set in the program a load is measured in: what to measure. */
constexpr const char* JOB_VARIABLE = "KORVANE_LOAD_COST_JOB";

/** This test's full name, for a filter that runs it alone. */
std::string TestName()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

TEST_P(LoadCostTest, TheCountCoversWhatALoadOfEachShapeHolds)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "what a load holds is measured in the build without the address sanitizer";
#endif
    if (const char* job = std::getenv(JOB_VARIABLE)) {
        // One load measured, in the program this test started for it:
        // the file, the figure's name, the keys it holds, the figures' file.
        std::istringstream lines{std::string(job)};
        std::string path, name, keys, figures;
        std::getline(lines, path);
        std::getline(lines, name);
        std::getline(lines, keys);
        std::getline(lines, figures);
        ::unsetenv(JOB_VARIABLE);
        ::mallopt(M_ARENA_MAX, compat::ADDRESS_LIMITED_ARENAS);
        compat::ReturnFreedMemory();
        const long resident_before = ResidentKb("VmRSS");
        std::ofstream("/proc/self/clear_refs") << "5";
        WalletLoadStatus status;
        auto wallet = Load(fs::path(path), status);
        if (status != WalletLoadStatus::Loaded || LoadedKeysHeld() != std::stoull(keys)) std::_Exit(10);
        std::ofstream out(figures, std::ios::app);
        out << name << "\n" << ResidentKb("VmHWM") - resident_before << "\n";
        out.close();
        std::_Exit(out ? 0 : 11);
    }
    if (!std::ofstream("/proc/self/clear_refs")) GTEST_SKIP() << "this system does not start a process's peak memory again";
    // Each shape at two sizes: the difference is what the positions
    // between hold, without what any load costs whatever its size.
    constexpr int32_t SMALL = 30'000;
    constexpr int32_t LARGE = 120'000;
    constexpr uint64_t BETWEEN = LARGE - SMALL;
    const std::string a = EncodeExtKey(Master(1));
    const std::string b = EncodeExtKey(Master(2));
    struct Case {
        const char* name;
        std::string text;
        bool stored; // every position's key stored, as an import writes it
        LoadSize per_position;
    };
    const Case cases[] = {
        {"one key", "wpkh(" + a + "/0/*)", false, {1, 1, 0}},
        {"2-of-2 multisig", "wsh(multi(2," + a + "/1/*," + b + "/1/*))", false, {2, 1, 1}},
        {"taproot with a leaf", "tr(" + a + "/2/*,pk(" + b + "/2/*))", false, {2, 1, 1}},
        {"stored keys of an import", "wpkh(" + a + "/3/*)", true, {1, 1, 0}},
    };
    g_args.ForceSetArg("-unsafesqlitesync", "1");
    const fs::path figures = m_dir.path() / "figures";
    for (const Case& c : cases) {
        for (const int32_t positions : {SMALL, LARGE}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << positions << " positions");
            FlatSigningProvider keys;
            std::string error;
            std::shared_ptr<Descriptor> desc = ParseDescriptor(c.text, keys, error);
            ASSERT_TRUE(desc) << error;
            DescriptorCache cache;
            {
                std::vector<CScript> scripts;
                FlatSigningProvider out;
                ASSERT_TRUE(desc->Expand(0, keys, scripts, out, &cache));
            }
            if (c.stored) {
                DescriptorCache derived;
                for (int32_t i = 0; i < positions; ++i) {
                    std::vector<CScript> scripts;
                    FlatSigningProvider out;
                    ASSERT_TRUE(desc->ExpandFromCache(uint32_t(i), cache, scripts, out, &derived));
                }
                for (const auto& [index, at] : derived.DerivedXpubs()) {
                    for (const auto& [position, xpub] : at) cache.CacheDerivedXpub(index, position, xpub);
                }
            }
            const fs::path path = NewPath();
            {
                auto db = Open(path);
                ASSERT_TRUE(db);
                PutRecord(*db, DBKeys::FLAGS, uint64_t(WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_LAST_HARDENED_XPUB_CACHED));
                WalletBatch batch(*db, false);
                ASSERT_TRUE(batch.WriteDescriptor(uint256{uint8_t{0x70}}, WalletDescriptor(desc, 1, 0, positions, 0)));
                ASSERT_TRUE(batch.WriteDescriptorCacheItems(uint256{uint8_t{0x70}}, cache));
            }
            // The load runs in a new program, this test alone: a child
            // forked from here would start with the heap the tests before it
            // left, whose pages already resident a load may take without
            // growing.
            const std::string job = path.string() + "\n" + c.name + " " + std::to_string(positions) + "\n" +
                                    std::to_string(c.per_position.keys * uint64_t(positions)) + "\n" + figures.string();
            const testutil::ChildEnd end = testutil::RunForkedChild(600, [&] {
                ::setenv(JOB_VARIABLE, job.c_str(), 1);
                const std::string filter = "--gtest_filter=" + TestName();
                char* argv[] = {const_cast<char*>("/proc/self/exe"), const_cast<char*>(filter.c_str()), nullptr};
                ::execv("/proc/self/exe", argv);
                std::_Exit(12);
            });
            ASSERT_EQ(end.signal, 0);
            ASSERT_EQ(end.status, 0);
        }
    }
    g_args.ForceSetArg("-unsafesqlitesync", "0");
    std::map<std::string, long> grown;
    std::ifstream in(figures);
    std::string name;
    while (std::getline(in, name)) {
        long resident = 0;
        in >> resident;
        in.ignore(1);
        grown[name] = resident;
    }
    ASSERT_EQ(grown.size(), 2 * std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long small_resident = grown[std::string(c.name) + " " + std::to_string(SMALL)];
        const long large_resident = grown[std::string(c.name) + " " + std::to_string(LARGE)];
        const uint64_t resident = uint64_t(std::max(large_resident - small_resident, 0L)) * 1024 / BETWEEN;
        const uint64_t counted = LoadMemoryHeld(c.per_position);
        std::fprintf(stderr,
                     "%s: a position holds %llu bytes resident at the peak (%ld kB at %d positions, %ld kB at %d); counted at "
                     "%llu bytes\n",
                     c.name, (unsigned long long)resident, small_resident, SMALL, large_resident, LARGE, (unsigned long long)counted);
        // Each shape's count covers what its positions hold, and is not
        // far above it (a count twice the need refused loads that fit).
        // (A stored key's row is read before the count is made.)
        EXPECT_GE(counted + (c.stored ? STORED_KEY_COST * c.per_position.keys : 0), resident);
        EXPECT_LE(counted, resident + resident / 2);
        // What any load costs beside its positions is within the working
        // memory counted on top.
        const LoadSize small{c.per_position.keys * SMALL, SMALL, c.per_position.long_scripts * SMALL};
        const uint64_t rows = c.stored ? STORED_KEY_COST * small.keys : 0;
        EXPECT_LE(uint64_t(std::max(small_resident, 0L)) * 1024, LoadMemoryNeeded(small) + rows);
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, LoadCostTest, ::testing::Values(DatabaseFormat::SQLITE), FormatParamName);

} // namespace
