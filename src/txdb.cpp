#include <txdb.h>

#include <common/args.h>
#include <logging.h>
#include <random.h>
#include <script/script.h>
#include <shutdown.h>
#include <util/ui_signals.h>

#include <crypto/check.h>

#include <cmath>
#include <cstdlib>

namespace {
constexpr uint8_t DB_COIN{'C'};
constexpr uint8_t DB_COINS_OLD{'c'};
constexpr uint8_t DB_BEST_BLOCK{'B'};
constexpr uint8_t DB_HEAD_BLOCKS{'H'};
constexpr uint8_t DB_PEGIN_CLAIM{'w'};

/** The value of a claimed peg-in record; only its existence is tested. */
constexpr uint32_t PEGIN_CLAIMED_VALUE{1};

/** Upgrade writes and compacts after every batch of this size. */
constexpr size_t UPGRADE_BATCH_SIZE = 16 << 20;

auto PeginRecordKey(const CoinsCacheKey& key) { return std::make_pair(DB_PEGIN_CLAIM, std::make_pair(key.first, key.second)); }

/** An old per-transaction coins record: the outputs still unspent, the
 *  height and the coinbase flag. */
struct LegacyCoinsRecord {
    bool coinbase{false};
    int height{0};
    std::vector<std::optional<CTxOut>> outputs;

    template <typename Stream> void Unserialize(Stream& s)
    {
        unsigned int version_dummy = 0;
        ::Unserialize(s, VARINT(version_dummy));
        unsigned int code = 0;
        ::Unserialize(s, VARINT(code));
        coinbase = code & 1;
        std::vector<bool> avail(2, false);
        avail[0] = (code & 2) != 0;
        avail[1] = (code & 4) != 0;
        unsigned int mask_count = (code / 8) + ((code & 6) != 0 ? 0 : 1);
        // Each mask byte comes from the stream, so a huge count ends at the
        // end of the data rather than in an allocation.
        while (mask_count > 0) {
            const uint8_t mask = ser_readdata8(s);
            for (unsigned int p = 0; p < 8; ++p) avail.push_back((mask & (1 << p)) != 0);
            if (mask != 0) --mask_count;
        }
        outputs.assign(avail.size(), std::nullopt);
        for (size_t i = 0; i < avail.size(); ++i) {
            if (!avail[i]) continue;
            CTxOut out;
            CompactTxOutFormatter().Unser(s, out);
            outputs[i] = std::move(out);
        }
        ::Unserialize(s, VARINT_MODE(height, VarIntMode::NONNEGATIVE_SIGNED));
    }
};
} // namespace

CCoinsViewDB::CCoinsViewDB(DBOptions options) : m_options(std::move(options))
{
    m_options.obfuscate = true;
    m_db = std::make_unique<CDBWrapper>(m_options);
}

void CCoinsViewDB::SetCacheSize(size_t new_cache_size)
{
    // Reopening an in-memory database would lose it.
    if (m_options.memory_only) return;
    // Give up the directory lock before the new wrapper takes it.
    m_db.reset();
    m_options.cache_bytes = new_cache_size;
    m_options.wipe_data = false;
    m_db = std::make_unique<CDBWrapper>(m_options);
}

bool CCoinsViewDB::GetCoin(const COutPoint& outpoint, Coin& coin) const
{
    return m_db->Read(CoinRecordKey(&outpoint), coin);
}

bool CCoinsViewDB::HaveCoin(const COutPoint& outpoint) const { return m_db->Exists(CoinRecordKey(&outpoint)); }

bool CCoinsViewDB::IsPeginSpent(const CoinsCacheKey& key) const { return m_db->Exists(PeginRecordKey(key)); }

uint256 CCoinsViewDB::GetBestBlock() const
{
    uint256 hashBestChain;
    if (!m_db->Read(DB_BEST_BLOCK, hashBestChain)) return uint256();
    return hashBestChain;
}

std::vector<uint256> CCoinsViewDB::GetHeadBlocks() const
{
    std::vector<uint256> vhashHeadBlocks;
    if (!m_db->Read(DB_HEAD_BLOCKS, vhashHeadBlocks)) return {};
    return vhashHeadBlocks;
}

bool CCoinsViewDB::BatchWrite(CCoinsMap& mapCoins, const uint256& hashBlock)
{
    CDBWriteBatch batch(*m_db);
    size_t count = 0;
    size_t changed = 0;
    const int64_t batch_size = g_args.GetIntArg("-dbbatchsize", DEFAULT_DB_BATCH_SIZE);
    const int64_t crash_simulate = g_args.GetIntArg("-dbcrashratio", DEFAULT_DB_CRASH_RATIO);
    KORVANE_CRYPTO_ASSERT(!hashBlock.IsNull() && "!hashBlock.IsNull()");

    uint256 old_tip = GetBestBlock();
    if (old_tip.IsNull()) {
        // A flush that was interrupted resumes towards the same block.
        const std::vector<uint256> old_heads = GetHeadBlocks();
        if (old_heads.size() == 2) {
            KORVANE_CRYPTO_ASSERT(old_heads[0] == hashBlock && "old_heads[0] == hashBlock");
            old_tip = old_heads[1];
        }
    }

    // Enter the transition window before any coin changes.
    batch.Erase(DB_BEST_BLOCK);
    batch.Write(DB_HEAD_BLOCKS, std::vector<uint256>{hashBlock, old_tip});

    // Entries before written_until are on disk. They stay in the map until
    // the flush ends (one clear is much cheaper than erasing batch by batch);
    // a failure removes exactly them, so the map keeps what is not written.
    auto written_until = mapCoins.begin();
    bool ret = false;
    try {
        for (auto it = mapCoins.begin(); it != mapCoins.end();) {
            const CoinsCacheEntry& entry = it->second;
            if (entry.flags & CoinsCacheEntry::DIRTY) {
                if (entry.flags & CoinsCacheEntry::PEGIN) {
                    if (entry.peginSpent) {
                        batch.Write(PeginRecordKey(it->first), PEGIN_CLAIMED_VALUE);
                    } else {
                        batch.Erase(PeginRecordKey(it->first));
                    }
                } else {
                    const CoinRecordKey key(&it->first.second);
                    if (entry.coin.IsSpent()) {
                        batch.Erase(key);
                    } else {
                        batch.Write(key, entry.coin);
                    }
                }
                ++changed;
            }
            ++count;
            ++it;
            if (int64_t(batch.SizeEstimate()) > batch_size) {
                LogPrint(BCLog::COINDB, "Writing partial batch of %.2f MiB\n", batch.SizeEstimate() * (1.0 / 1048576.0));
                m_db->WriteBatch(batch);
                batch.Clear();
                written_until = it;
                if (crash_simulate > 0) {
                    static FastRandomContext rng;
                    if (rng.randrange(uint64_t(crash_simulate)) == 0) {
                        LogPrintf("Simulating a crash. Goodbye.\n");
                        std::_Exit(0);
                    }
                }
            }
        }

        // Leave the window: the coin set now matches hashBlock.
        batch.Erase(DB_HEAD_BLOCKS);
        batch.Write(DB_BEST_BLOCK, hashBlock);

        LogPrint(BCLog::COINDB, "Writing final batch of %.2f MiB\n", batch.SizeEstimate() * (1.0 / 1048576.0));
        ret = m_db->WriteBatch(batch);
    } catch (...) {
        mapCoins.erase(mapCoins.begin(), written_until);
        throw;
    }
    mapCoins.clear();
    LogPrint(BCLog::COINDB, "Committed %u changed transaction outputs (out of %u) to coin database...\n", (unsigned int)changed, (unsigned int)count);
    return ret;
}

size_t CCoinsViewDB::EstimateSize() const { return m_db->EstimateSize(DB_COIN, uint8_t(DB_COIN + 1)); }

std::unique_ptr<CCoinsViewCursor> CCoinsViewDB::Cursor() const
{
    auto cursor = std::make_unique<CCoinsViewDBCursor>(m_db->NewIterator(), GetBestBlock());
    cursor->pcursor->Seek(DB_COIN);
    cursor->ReadKey();
    return cursor;
}

void CCoinsViewDBCursor::ReadKey()
{
    keyTmp.first = 0;
    if (!pcursor->Valid()) return;
    COutPoint outpoint;
    CoinRecordKey entry(&outpoint);
    if (pcursor->GetKey(entry) && entry.key == DB_COIN) {
        keyTmp.first = entry.key;
        keyTmp.second = outpoint;
    }
}

bool CCoinsViewDBCursor::GetKey(COutPoint& key) const
{
    if (keyTmp.first != DB_COIN) return false;
    key = keyTmp.second;
    return true;
}

bool CCoinsViewDBCursor::GetValue(Coin& coin) const { return pcursor->GetValue(coin); }

unsigned int CCoinsViewDBCursor::GetValueSize() const { return pcursor->GetValueSize(); }

bool CCoinsViewDBCursor::Valid() const { return keyTmp.first == DB_COIN; }

void CCoinsViewDBCursor::Next()
{
    pcursor->Next();
    ReadKey();
}

bool CCoinsViewDB::Upgrade()
{
    std::unique_ptr<CDBIterator> pcursor(m_db->NewIterator());
    const auto first_key = std::make_pair(DB_COINS_OLD, uint256());
    pcursor->Seek(first_key);
    if (!pcursor->Valid()) return true;

    int64_t count = 0;
    LogPrintf("Upgrading utxo-set database...\n");
    LogPrintf("[0%%]..."); /* Continued */
    const std::string title = "Upgrading UTXO database";
    g_ui_signals.CallShowProgressSignal(title, 0, true);
    size_t batch_size = UPGRADE_BATCH_SIZE;
    CDBWriteBatch batch(*m_db);
    int reportDone = 0;
    std::pair<uint8_t, uint256> key;
    std::pair<uint8_t, uint256> prev_key = first_key;
    while (pcursor->Valid()) {
        if (ShutdownRequested()) break;
        if (!pcursor->GetKey(key) || key.first != DB_COINS_OLD) break;
        if (count++ % 256 == 0) {
            const uint32_t high = 0x100 * *key.second.begin() + *(key.second.begin() + 1);
            const int percentageDone = int(high * 100.0 / 65536.0 + 0.5);
            g_ui_signals.CallShowProgressSignal(title, percentageDone, true);
            if (reportDone < percentageDone / 10) {
                // Report max. 10 times.
                LogPrintf("[%d%%]...", percentageDone); /* Continued */
                reportDone = percentageDone / 10;
            }
        }
        LegacyCoinsRecord old;
        bool parsed = true;
        try {
            pcursor->GetValue(old);
        } catch (const std::exception&) {
            parsed = false;
        }
        if (!parsed) return error("%s: cannot parse CCoins record", "Upgrade");
        COutPoint outpoint(key.second, 0);
        for (size_t i = 0; i < old.outputs.size(); ++i) {
            if (!old.outputs[i]) continue;
            const CTxOut& out = *old.outputs[i];
            if (out.scriptPubKey.empty() && (g_con_quillonmode || out.nValue.IsNull())) continue;
            if (!out.scriptPubKey.empty() && (out.scriptPubKey[0] == OP_RETURN || out.scriptPubKey.size() > MAX_SCRIPT_SIZE)) continue;
            Coin newcoin(out, old.height, old.coinbase);
            outpoint.n = uint32_t(i);
            batch.Write(CoinRecordKey(&outpoint), newcoin);
        }
        batch.Erase(key);
        if (batch.SizeEstimate() > batch_size) {
            m_db->WriteBatch(batch);
            batch.Clear();
            m_db->CompactRange(prev_key, key);
            prev_key = key;
        }
        pcursor->Next();
    }
    m_db->WriteBatch(batch);
    m_db->CompactRange(first_key, key);
    g_ui_signals.CallShowProgressSignal("", 100, false);
    LogPrintf("[%s].\n", ShutdownRequested() ? "CANCELLED" : "DONE");
    return !ShutdownRequested();
}

namespace {
constexpr uint8_t DB_BLOCK_FILES{'f'};
constexpr uint8_t DB_BLOCK_INDEX{'b'};
constexpr uint8_t DB_FLAG{'F'};
constexpr uint8_t DB_REINDEX_FLAG{'R'};
constexpr uint8_t DB_LAST_BLOCK{'l'};
constexpr uint8_t DB_FINALIZED_POINT{'Z'};
constexpr uint8_t DB_TXINDEX_BLOCK{'T'};
} // namespace

CBlockHeader CBlockIndexRecord::Header() const
{
    CBlockHeader block;
    block.nVersion = nVersion;
    block.hashPrevBlock = hashPrev;
    block.hashMerkleRoot = hashMerkleRoot;
    block.nTime = nTime;
    if (g_con_blockheightinheader) block.nHeight = uint32_t(nHeight);
    if (g_con_rudezu_anchor) {
        block.nAnchorHeight = m_anchor_height;
        block.hashAnchorBlock = m_anchor_hash;
    }
    block.nBits = nBits;
    block.nNonce = nNonce;
    if (proof) block.proof = *proof;
    if (m_dynafed_params) block.m_dynafed_params = *m_dynafed_params;
    if (m_signblock_witness) block.m_signblock_witness = *m_signblock_witness;
    return block;
}

CBlockTreeDatabase::CBlockTreeDatabase(DBOptions options)
{
    options.obfuscate = false;
    m_db = std::make_unique<CDBWrapper>(options);
}

bool CBlockTreeDatabase::ReadFileInfo(int nFile, CBlockFileInfo& info) { return m_db->Read(std::make_pair(DB_BLOCK_FILES, nFile), info); }

void CBlockTreeDatabase::SetReindexFlag(bool fReindexing)
{
    if (fReindexing) {
        m_db->Write(DB_REINDEX_FLAG, uint8_t{'1'});
    } else {
        m_db->Erase(DB_REINDEX_FLAG);
    }
}

size_t CBlockTreeDatabase::BeginReindex()
{
    m_db->Write(DB_REINDEX_FLAG, uint8_t{'1'}, /*fSync=*/true);
    return m_db->EraseAllExcept(DB_REINDEX_FLAG);
}

void CBlockTreeDatabase::IsReindexFlagSet(bool& fReindexing) { fReindexing = m_db->Exists(DB_REINDEX_FLAG); }

bool CBlockTreeDatabase::ReadLastFile(int& nFile) { return m_db->Read(DB_LAST_BLOCK, nFile); }

bool CBlockTreeDatabase::WriteIndexBatch(const std::vector<std::pair<int, const CBlockFileInfo*>>& fileInfo, int nLastFile,
                                         const std::vector<const CBlockIndex*>& blockinfo)
{
    CDBWriteBatch batch(*m_db);
    for (const auto& [file, info] : fileInfo) batch.Write(std::make_pair(DB_BLOCK_FILES, file), *info);
    batch.Write(DB_LAST_BLOCK, nLastFile);
    for (const CBlockIndex* bi : blockinfo) batch.Write(std::make_pair(DB_BLOCK_INDEX, bi->GetBlockHash()), CBlockIndexRecord(bi));
    return m_db->WriteBatch(batch, true);
}

bool CBlockTreeDatabase::WriteNamedFlag(const std::string& name, bool fValue)
{
    return m_db->Write(std::make_pair(DB_FLAG, name), uint8_t{fValue ? uint8_t{'1'} : uint8_t{'0'}});
}

bool CBlockTreeDatabase::ReadNamedFlag(const std::string& name, bool& fValue)
{
    uint8_t ch;
    if (!m_db->Read(std::make_pair(DB_FLAG, name), ch)) return false;
    fValue = ch == uint8_t{'1'};
    return true;
}

bool CBlockTreeDatabase::WriteFinalizedPoint(const uint256& hash) { return m_db->Write(DB_FINALIZED_POINT, hash); }

bool CBlockTreeDatabase::ReadFinalizedPoint(uint256& hash) { return m_db->Read(DB_FINALIZED_POINT, hash); }

bool CBlockTreeDatabase::LoadBlockIndexGuts(const uint256& genesis_hash, const HeaderProofCheck& check_proof,
                                            const std::function<CBlockIndex*(const uint256&)>& insert_block_index, int trim_height)
{
    std::unique_ptr<CDBIterator> pcursor(m_db->NewIterator());
    pcursor->Seek(std::make_pair(DB_BLOCK_INDEX, uint256()));
    int n_total = 0;
    int n_untrimmed = 0;
    while (pcursor->Valid()) {
        if (ShutdownRequested()) return false;
        std::pair<uint8_t, uint256> key;
        if (!pcursor->GetKey(key) || key.first != DB_BLOCK_INDEX) break;
        CBlockIndexRecord diskindex;
        try {
            pcursor->GetValue(diskindex);
        } catch (const std::exception&) {
            return error("%s: failed to read value", "LoadBlockIndexGuts");
        }
        const CBlockHeader header = diskindex.Header();
        const uint256 hash = header.GetHash();
        CBlockIndex* pindexNew = insert_block_index(hash);
        pindexNew->pprev = diskindex.hashPrev.IsNull() ? nullptr : insert_block_index(diskindex.hashPrev);
        pindexNew->nHeight = diskindex.nHeight;
        pindexNew->nFile = diskindex.nFile;
        pindexNew->nDataPos = diskindex.nDataPos;
        pindexNew->nUndoPos = diskindex.nUndoPos;
        pindexNew->nVersion = diskindex.nVersion;
        pindexNew->hashMerkleRoot = diskindex.hashMerkleRoot;
        pindexNew->nTime = diskindex.nTime;
        pindexNew->m_anchor_height = diskindex.m_anchor_height;
        pindexNew->m_anchor_hash = diskindex.m_anchor_hash;
        pindexNew->nBits = diskindex.nBits;
        pindexNew->nNonce = diskindex.nNonce;
        pindexNew->m_pos_countersigs = diskindex.m_pos_countersigs;
        pindexNew->m_vrf_priority = diskindex.m_vrf_priority;
        pindexNew->nStatus = diskindex.nStatus;
        pindexNew->nTx = diskindex.nTx;
        pindexNew->m_trimmed = false;
        pindexNew->proof = diskindex.proof;
        pindexNew->m_dynafed_params = diskindex.m_dynafed_params;
        pindexNew->m_signblock_witness = diskindex.m_signblock_witness;
        if (g_signed_blocks && diskindex.m_dynafed_params->IsNull() && diskindex.proof->IsNull()) {
            // A signed-block header without its proof cannot have been accepted.
            return error("%s: record of %s holds neither a proof nor dynamic-federation parameters", "LoadBlockIndexGuts", hash.ToString());
        }
        pindexNew->m_stored = true;
        ++n_total;
        if (pindexNew->nHeight % 1000 == 0 && hash != genesis_hash && check_proof && !check_proof(header)) {
            return error("%s: CheckProof: %s, %s", "LoadBlockIndexGuts", hash.ToString(), pindexNew->ToString());
        }
        if (pindexNew->nHeight < trim_height) {
            pindexNew->trim();
        } else {
            ++n_untrimmed;
        }
        pcursor->Next();
    }
    LogPrintf("LoadBlockIndexGuts: loaded %d total / %d untrimmed (fully in-memory) headers\n", n_total, n_untrimmed);
    return true;
}

const CBlockIndex* CBlockTreeDatabase::RebuildFullEntry(const CBlockIndex* trimmed, CBlockIndex* fresh, const HeaderProofCheck& check_proof)
{
    if (!trimmed->m_trimmed) return trimmed;
    CBlockIndexRecord diskindex;
    if (!m_db->Read(std::make_pair(DB_BLOCK_INDEX, trimmed->GetBlockHash()), diskindex)) {
        // The entry was marked stored, so its record must be there.
        throw dbwrapper_error("Block index record missing for " + trimmed->GetBlockHash().ToString());
    }
    fresh->phashBlock = trimmed->phashBlock;
    fresh->pprev = trimmed->pprev;
    fresh->nHeight = trimmed->nHeight;
    fresh->nFile = trimmed->nFile;
    fresh->nDataPos = trimmed->nDataPos;
    fresh->nUndoPos = trimmed->nUndoPos;
    fresh->nVersion = trimmed->nVersion;
    fresh->hashMerkleRoot = trimmed->hashMerkleRoot;
    fresh->nTime = trimmed->nTime;
    fresh->m_anchor_height = trimmed->m_anchor_height;
    fresh->m_anchor_hash = trimmed->m_anchor_hash;
    fresh->nBits = trimmed->nBits;
    fresh->nNonce = trimmed->nNonce;
    fresh->m_pos_countersigs = trimmed->m_pos_countersigs;
    fresh->m_vrf_priority = trimmed->m_vrf_priority;
    fresh->nStatus = trimmed->nStatus;
    fresh->nTx = trimmed->nTx;
    fresh->m_trimmed = false;
    fresh->proof = diskindex.proof;
    fresh->m_dynafed_params = diskindex.m_dynafed_params;
    fresh->m_signblock_witness = diskindex.m_signblock_witness;
    if (fresh->nHeight != 0 && fresh->nHeight % 1000 == 0 && check_proof && !check_proof(fresh->GetBlockHeader())) {
        LogPrintf("%s: CheckProof: %s, %s\n", "RebuildFullEntry", trimmed->GetBlockHash().ToString(), fresh->ToString());
        throw dbwrapper_error("Block index record fails its proof check for " + trimmed->GetBlockHash().ToString());
    }
    return fresh;
}

std::optional<bilingual_str> CBlockTreeDatabase::CheckLegacyTxIndexState()
{
    // A block locator: int32 version, then the hashes.
    std::pair<int32_t, std::vector<uint256>> ignored;
    bool has_locator = false;
    try {
        has_locator = m_db->Read(DB_TXINDEX_BLOCK, ignored);
    } catch (const dbwrapper_error&) {
        has_locator = false;
    }
    if (has_locator) {
        return Translate("The -txindex upgrade started by a previous version cannot be completed. Restart with the previous version or run a full -reindex.");
    }
    bool txindex_legacy_flag = false;
    ReadNamedFlag("txindex", txindex_legacy_flag);
    if (txindex_legacy_flag) {
        if (!WriteNamedFlag("txindex", false)) return Untranslated("Failed to write block index db flag 'txindex'='0'");
        return Translate("The block index db contains a legacy 'txindex'. To clear the occupied disk space, run a full -reindex, otherwise ignore this error. This error message will not be displayed again.");
    }
    return std::nullopt;
}
