// Helpers of the fee estimator tests: pool entries at a chosen fee rate, a
// scratch directory, byte images of an estimator, and a writer of estimates
// files with every field under the test's control.
#ifndef KORVANE_TEST_MEMPOOL_FEES_TEST_UTIL_H
#define KORVANE_TEST_MEMPOOL_FEES_TEST_UTIL_H

#include <chainparams.h>
#include <fs.h>
#include <policy/fees.h>
#include <script/script.h>
#include <serialize.h>
#include <streams.h>
#include <txmempool.h>
#include <util/serfloat.h>

#include <test/util/temp_dir.h>
#include <test/primitives/mode_guard.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace fees_test {

/** Pool entries size themselves by the chain's rules. */
inline void UseRegtest() { SelectParams("regtest"); }

/** A pool entry entering at height whose fee value is about rate per 1000
 *  virtual bytes; tag makes the transaction unique. */
inline std::unique_ptr<CTxMemPoolEntry> Entry(uint64_t tag, CAmount rate, unsigned int height)
{
    CMutableTransaction mtx;
    uint256 prev;
    for (int i = 0; i < 8; ++i) prev.begin()[i] = uint8_t(tag >> (8 * i));
    mtx.vin.emplace_back(COutPoint(prev, 0));
    uint256 asset;
    asset.begin()[0] = 1;
    mtx.vout.emplace_back(CBlindableAsset(CAsset(asset)), CBlindableValue(CAmount(1000)), CScript() << OP_TRUE);
    SharedTransaction tx = MakeTransactionRef(std::move(mtx));
    auto probe = std::make_unique<CTxMemPoolEntry>(tx, 0, CAsset(asset), 0, 0, height, false, 0, EntryLockPoints{});
    const CAmount fee = rate * CAmount(probe->GetTxSize()) / 1000;
    return std::make_unique<CTxMemPoolEntry>(tx, fee, CAsset(asset), fee, 0, height, false, 0, EntryLockPoints{});
}

/** An empty directory removed again with the object. */
class ScratchDir
{
    fs::path m_path;

public:
    ScratchDir()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_path = testutil::MakeTempDir("korvane_fees_" + std::string(info->test_suite_name()) + "_" + info->name());
    }
    ~ScratchDir()
    {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& Path() const { return m_path; }
    fs::path File() const { return m_path / FEE_ESTIMATES_FILENAME; }
};

/** A stream over a temporary file holding bytes. */
inline std::unique_ptr<CAutoFile> StreamOf(const std::vector<unsigned char>& bytes)
{
    std::FILE* f = std::tmpfile();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return std::make_unique<CAutoFile>(f, SER_STORAGE, DISK_CLIENT_VERSION);
}

/** Everything the estimator would write to its file. */
inline std::vector<unsigned char> Image(const CBlockPolicyEstimator& est)
{
    std::FILE* f = std::tmpfile();
    CAutoFile file(f, SER_STORAGE, DISK_CLIENT_VERSION);
    EXPECT_TRUE(est.Write(file));
    std::fflush(f);
    const long size = std::ftell(f);
    std::rewind(f);
    std::vector<unsigned char> bytes(size_t(size > 0 ? size : 0));
    if (!bytes.empty()) { EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size()); }
    return bytes;
}

inline std::vector<unsigned char> ReadAll(const fs::path& path)
{
    std::vector<unsigned char> bytes;
    std::FILE* f = OpenFileUtf8(path, "rb");
    if (!f) return bytes;
    unsigned char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return bytes;
}

inline void WriteAll(const fs::path& path, const std::vector<unsigned char>& bytes)
{
    std::FILE* f = OpenFileUtf8(path, "wb");
    ASSERT_TRUE(f);
    if (!bytes.empty()) { ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size()); }
    std::fclose(f);
}

/** One statistics block of a hand-made file. */
struct StatsBlock {
    double decay = 0.5;
    uint32_t scale = 1;
    size_t sums = 0;   // 0: the bucket count
    size_t counts = 0; // 0: the bucket count
    size_t conf_rows = 2;
    size_t fail_rows = 0; // 0: conf_rows
    size_t conf_cols = 0; // 0: the bucket count
    size_t fail_cols = 0; // 0: the bucket count
    double fill = 1.0;    // every average
};

/** A hand-made estimates file; every field may be set wrong on purpose. */
struct FileSpec {
    int32_t required = CBlockPolicyEstimator::FILE_REQUIRED_VERSION;
    int32_t writer = CBlockPolicyEstimator::FILE_WRITER_VERSION;
    uint32_t best_seen = 100;
    uint32_t first = 50;
    uint32_t best = 100;
    std::vector<double> buckets{1000, 2000, 1e99};
    StatsBlock medium{0.9952, 2, 0, 0, 2};
    StatsBlock shortb{0.962, 1, 0, 0, 2};
    StatsBlock longb{0.99931, 24, 0, 0, 1};

    std::vector<unsigned char> Bytes() const
    {
        CDataStream s(SER_STORAGE, DISK_CLIENT_VERSION);
        ser_writedata32(s, uint32_t(required));
        ser_writedata32(s, uint32_t(writer));
        ser_writedata32(s, best_seen);
        ser_writedata32(s, first);
        ser_writedata32(s, best);
        WriteCompactSize(s, buckets.size());
        for (double b : buckets) ser_writedata64(s, DoubleToBits64(b));
        for (const StatsBlock* b : {&medium, &shortb, &longb}) {
            const size_t n = buckets.size();
            ser_writedata64(s, DoubleToBits64(b->decay));
            ser_writedata32(s, b->scale);
            auto list = [&](size_t count) {
                WriteCompactSize(s, count);
                for (size_t i = 0; i < count; ++i) ser_writedata64(s, DoubleToBits64(b->fill));
            };
            list(b->sums ? b->sums : n);
            list(b->counts ? b->counts : n);
            WriteCompactSize(s, b->conf_rows);
            for (size_t r = 0; r < b->conf_rows; ++r) list(b->conf_cols ? b->conf_cols : n);
            const size_t fail_rows = b->fail_rows ? b->fail_rows : b->conf_rows;
            WriteCompactSize(s, fail_rows);
            for (size_t r = 0; r < fail_rows; ++r) list(b->fail_cols ? b->fail_cols : n);
        }
        const auto view = s.unread();
        return std::vector<unsigned char>(reinterpret_cast<const unsigned char*>(view.data()),
                                          reinterpret_cast<const unsigned char*>(view.data()) + view.size());
    }
};

} // namespace fees_test

#endif // KORVANE_TEST_MEMPOOL_FEES_TEST_UTIL_H
