// Numbered flat files: names, opening, chunked growth against the free-space
// reserve, and finalizing.
#include <flatfile.h>
#include <test/storage/storage_fixture.h>
#include <util/fs_helpers.h>

#include <gtest/gtest.h>

TEST(FlatFileTest, NamesAndPositions)
{
    FlatFileSequence rev("/x/blocks", "rev", 1);
    // The number is padded to five digits but never cut, as 123456 below shows, and the position
    // does not affect the name.
    EXPECT_EQ(rev.FileName(FlatFilePos(7, 99)), fs::path("/x/blocks/rev00007.dat"));
    FlatFileSequence blk("/x/blocks", "blk", 1);
    EXPECT_EQ(blk.FileName(FlatFilePos(123456, 0)), fs::path("/x/blocks/blk123456.dat"));
    EXPECT_EQ(FlatFilePos(3, 80).ToString(), "FlatFilePos(nFile=3, nPos=80)");
    EXPECT_TRUE(FlatFilePos().IsNull());
    try {
        FlatFileSequence bad("/x", "blk", 0);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "chunk_size must be positive");
    }
}

TEST(FlatFileTest, OpenAllocateFlush)
{
    StorageTempDir dir("flat");
    FlatFileSequence seq(dir.path / "blocks", "blk", 16 << 20);
    EXPECT_EQ(seq.Open(FlatFilePos()), nullptr);
    // A read-only open does not create the missing file; the plain open that follows does.
    EXPECT_EQ(seq.Open(FlatFilePos(0, 0), true), nullptr);
    FILE* f = seq.Open(FlatFilePos(0, 0));
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(fs::exists(seq.FileName(FlatFilePos(0, 0))));

    // Starts as true so that the check below proves Allocate cleared it.
    bool oos = true;
    // Space grows in whole chunks, so a single byte takes all 16 MiB. The next two calls end
    // within or exactly at that chunk and add nothing.
    EXPECT_EQ(seq.Allocate(FlatFilePos(0, 0), 1, oos), size_t{16 << 20});
    EXPECT_FALSE(oos);
    EXPECT_EQ(seq.Allocate(FlatFilePos(0, 100), 1000, oos), 0u);
    EXPECT_EQ(seq.Allocate(FlatFilePos(0, 16 << 20), 0, oos), 0u);
    EXPECT_GE(fs::file_size(seq.FileName(FlatFilePos(0, 0))), uint64_t{16 << 20});

    // Finalizing cuts the preallocated tail, leaving 1234 bytes.
    EXPECT_TRUE(seq.Flush(FlatFilePos(0, 1234), true));
    EXPECT_EQ(fs::file_size(seq.FileName(FlatFilePos(0, 0))), 1234u);

    // A full disk: flagged, nothing allocated, the file untouched.
    SetDiskSpaceProbeForTesting([](const fs::path&, uint64_t) { return false; });
    // 1234 bytes plus 16 MiB reaches into a second chunk, so new space is needed and the probe
    // decides.
    EXPECT_EQ(seq.Allocate(FlatFilePos(0, 1234), 16 << 20, oos), 0u);
    EXPECT_TRUE(oos);
    // The probe is global; left in place it would make later tests see a full disk.
    SetDiskSpaceProbeForTesting(nullptr);
    EXPECT_EQ(fs::file_size(seq.FileName(FlatFilePos(0, 0))), 1234u);
}
