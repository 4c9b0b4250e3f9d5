// fee_estimates.dat: the estimator's statistics across restarts.
#include <policy/fees.h>

#include <logging.h>
#include <policy/fees_io.h>
#include <streams.h>
#include <util/fs_helpers.h>

#include <stdexcept>
#include <system_error>
#include <tinyformat.h>

// Takes the mutex and leaves the work to WriteLocked. The mutex is not recursive, so code that
// already holds it must call WriteLocked directly.
bool CBlockPolicyEstimator::Write(CAutoFile& fileout) const
{
    std::lock_guard<std::mutex> lock(m_cs_fee_estimator);
    return WriteLocked(fileout);
}

bool CBlockPolicyEstimator::WriteLocked(CAutoFile& fileout) const
{
    try {
        ser_writedata32(fileout, static_cast<uint32_t>(FILE_REQUIRED_VERSION));
        ser_writedata32(fileout, static_cast<uint32_t>(FILE_WRITER_VERSION));
        ser_writedata32(fileout, nBestSeenHeight);
        // Pass a loaded range on unchanged until this run has observed more
        // than half as many blocks.
        if (RecentSpan() > HistoricalSpan() / 2) {
            ser_writedata32(fileout, firstRecordedHeight);
            ser_writedata32(fileout, nBestSeenHeight);
        } else {
            ser_writedata32(fileout, historicalFirst);
            ser_writedata32(fileout, historicalBest);
        }
        fees_io::WriteRealList(fileout, buckets);
        // Medium, short, long: the blocks carry no tag saying which horizon they belong to, so
        // ReadLocked has to read them in this same order.
        feeStats->Write(fileout);
        shortStats->Write(fileout);
        longStats->Write(fileout);
    } catch (const std::exception&) {
        LogPrintf("CBlockPolicyEstimator::Write(): unable to write policy estimator data (non-fatal)\n");
        return false;
    }
    return true;
}

bool CBlockPolicyEstimator::Read(CAutoFile& filein)
{
    std::lock_guard<std::mutex> lock(m_cs_fee_estimator);
    return ReadLocked(filein);
}

bool CBlockPolicyEstimator::ReadLocked(CAutoFile& filein)
{
    try {
        const int32_t nVersionRequired = static_cast<int32_t>(ser_readdata32(filein));
        const int32_t nVersionThatWrote = static_cast<int32_t>(ser_readdata32(filein));
        // A file is refused only when it requires more than this writer's version. One that
        // requires 180107 loads even if a later version wrote it.
        if (nVersionRequired > FILE_WRITER_VERSION) {
            throw std::runtime_error(tinyformat::format("up-version (%d) fee estimate file", nVersionRequired));
        }
        const unsigned int nFileBestSeenHeight = ser_readdata32(filein);

        if (nVersionRequired < FILE_OLDEST_READABLE_REQUIRED) {
            LogPrintf("%s: incompatible old fee estimation data (non-fatal). Version: %d\n", "Read", nVersionRequired);
            return true;
        }
        if (nVersionThatWrote < FILE_REQUIRED_VERSION) {
            LogPrintf("%s: incompatible old fee estimation data (non-fatal). Version: %d\n", "Read", nVersionThatWrote);
            return true;
        }

        const unsigned int nFileHistoricalFirst = ser_readdata32(filein);
        const unsigned int nFileHistoricalBest = ser_readdata32(filein);
        // Both ranges that WriteLocked can save must be ordered and must end no later than the
        // best seen height.
        if (nFileHistoricalFirst > nFileHistoricalBest || nFileHistoricalBest > nFileBestSeenHeight) {
            throw std::runtime_error("Corrupt estimates file. Historical block range for estimates is invalid");
        }

        // The count is read apart from the reals so that its bounds are checked first; the same
        // number is then the width demanded of each list in the three statistics blocks.
        const uint64_t numBuckets = ReadCompactSize(filein);
        if (numBuckets <= 1 || numBuckets > 1000) {
            throw std::runtime_error("Corrupt estimates file. Must have between 2 and 1000 feerate buckets");
        }
        std::vector<double> fileBuckets;
        fees_io::ReadReals(filein, numBuckets, fileBuckets);

        // Fresh objects over the estimator's own bucket list and map; they
        // replace the current ones only once everything has been read.
        auto fileFeeStats = std::make_unique<FeeBucketStats>(buckets, bucketMap, MED_BLOCK_PERIODS, MED_DECAY, MED_SCALE);
        auto fileShortStats = std::make_unique<FeeBucketStats>(buckets, bucketMap, SHORT_BLOCK_PERIODS, SHORT_DECAY, SHORT_SCALE);
        auto fileLongStats = std::make_unique<FeeBucketStats>(buckets, bucketMap, LONG_BLOCK_PERIODS, LONG_DECAY, LONG_SCALE);
        fileFeeStats->Read(filein, nVersionThatWrote, numBuckets);
        fileShortStats->Read(filein, nVersionThatWrote, numBuckets);
        fileLongStats->Read(filein, nVersionThatWrote, numBuckets);

        // The statistics objects hold references to these two members, so the contents are
        // replaced in place and the references stay valid. The map is not in the file and is
        // rebuilt from the list, each boundary mapping to its index.
        buckets = fileBuckets;
        bucketMap.clear();
        for (unsigned int i = 0; i < buckets.size(); ++i) bucketMap[buckets[i]] = i;

        feeStats = std::move(fileFeeStats);
        shortStats = std::move(fileShortStats);
        longStats = std::move(fileLongStats);

        nBestSeenHeight = nFileBestSeenHeight;
        // The loaded range goes into the historical pair, and firstRecordedHeight is not touched,
        // so WriteLocked can later weigh the two spans against each other.
        historicalFirst = nFileHistoricalFirst;
        historicalBest = nFileHistoricalBest;
    } catch (const std::exception& e) {
        LogPrintf("CBlockPolicyEstimator::Read(): unable to read policy estimator data (non-fatal): %s\n", e.what());
        return false;
    }
    return true;
}

void CBlockPolicyEstimator::Flush()
{
    // Must come before the save: the file has no room for transactions still waiting, so their
    // failures have to be in the averages by then. Flush takes no lock itself, because Write locks
    // the same non-recursive mutex.
    FlushUnconfirmed();

    // Written beside the old file and renamed over it once complete and
    // durable, so a failed or interrupted save leaves the old file whole.
    fs::path temp = m_estimation_filepath;
    // Appends to the file name, so x.dat becomes x.dat.new in the same directory.
    temp += ".new";
    bool saved = false;
    {
        CAutoFile est_file(OpenFileUtf8(temp, "wb"), SER_STORAGE, DISK_CLIENT_VERSION);
        // The chain stops at the first failing step, so the rename happens only after a full
        // write, a commit to disk and a clean close. Buffered data can still fail at the close,
        // hence the check of its result.
        if (!est_file.IsNull() && Write(est_file) && FileCommit(est_file.Get()) && est_file.fclose() == 0) {
            saved = RenameOver(temp, m_estimation_filepath);
        }
    }
    if (saved) {
        // Commits the directory entry too, since the rename itself could otherwise be lost in a
        // power failure.
        DirectoryCommit(m_estimation_filepath.parent_path());
        return;
    }
    LogPrintf("Failed to write fee estimates to %s. Continue anyway.\n", PathToUtf8String(m_estimation_filepath));
    std::error_code ec;
    // The error_code overload reports a failure through ec instead of throwing.
    fs::remove(temp, ec);
}
