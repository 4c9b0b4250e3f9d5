// The transaction index's stored forms and lookups: the record of a known
// position, the offsets of the first transaction with 252 and 253
// transactions and of each later one, the 'B' locator's bytes, and FindTx
// on records that point past the file or at another transaction.
#include <test/index/index_fixture.h>

#include <clientversion.h>
#include <streams.h>
#include <util/strencodings.h>

#include <test/primitives/robustness.h>

namespace {

std::string Hex(const CDataStream& s) { return ToHexString(s.unread()); }

std::vector<unsigned char> Bytes(const CDataStream& s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    return std::vector<unsigned char>(p, p + s.size());
}

// Each input names a different output index, so the transaction ids differ. The header stays at
// its defaults because only the transactions and their offsets matter here.
CBlock BlockWithTransactions(size_t count)
{
    CBlock block;
    for (size_t i = 0; i < count; ++i) {
        CMutableTransaction tx;
        tx.vin.emplace_back(COutPoint(uint256::ONE, uint32_t(i)));
        tx.vout.emplace_back(CBlindableAsset(), CBlindableValue(CAmount(i)), CScript() << OP_TRUE);
        block.vtx.push_back(MakeTransactionRef(std::move(tx)));
    }
    return block;
}

using TxIndexTest = IndexFixture;

} // namespace

TEST(TxIndexRecords, KnownAnswers)
{
    CDataStream record(SER_STORAGE, DISK_CLIENT_VERSION);
    record << TxFilePos(0, 8, 81);
    // The file, position and offset are stored as variable-length integers in that order. Values
    // below 128 take one byte each, so 0, 8 and 81 become 00, 08 and 51.
    EXPECT_EQ(Hex(record), "000851");

    // Offsets start behind the block header, at the transaction count. A count of 252 fits in one
    // byte, while 253 needs a marker and two more bytes, so the first transaction begins at 1 or
    // at 3.
    for (const auto& [count, first] : {std::pair<size_t, unsigned>{252, 1}, {253, 3}}) {
        const CBlock block = BlockWithTransactions(count);
        const auto positions = BlockTxPositions(block, FlatFilePos(4, 1000));
        ASSERT_EQ(positions.size(), count);
        EXPECT_EQ(positions[0].second.nTxOffset, first) << count;
        for (size_t i = 1; i < count; ++i) {
            EXPECT_EQ(positions[i].second.nTxOffset, positions[i - 1].second.nTxOffset + ::GetSerializeSize(*block.vtx[i - 1], DISK_CLIENT_VERSION));
            EXPECT_EQ(positions[i].first, block.vtx[i]->GetHash());
            EXPECT_EQ(positions[i].second.nFile, 4);
            EXPECT_EQ(positions[i].second.nPos, 1000u);
        }
    }

    // The best-block locator: writer version 250207, count, hashes.
    CDataStream locator(SER_STORAGE, DISK_CLIENT_VERSION);
    locator << CBlockLocator({uint256::ONE, uint256()});
    // 250207 is 0x3D15F, which in little-endian order gives 5f d1 03 00. GetHex prints the last
    // byte first, so its final two digits, 01, are the first byte stored, followed by 31 zero
    // bytes.
    EXPECT_EQ(Hex(locator), "5fd10300" "02" + uint256::ONE.GetHex().substr(62) + std::string(62, '0') + std::string(64, '0'));
}

TEST(TxIndexRecords, DecodersSurviveDamagedBytes)
{
    CDataStream record(SER_STORAGE, DISK_CLIENT_VERSION);
    // 123456 and 99999 take three bytes each in this encoding, so damage can also fall in the
    // middle of a number.
    record << TxFilePos(7, 123456, 99999);
    robustness::Exercise<TxFilePos>(Bytes(record), SER_STORAGE,
                                    DISK_CLIENT_VERSION);
    CDataStream locator(SER_STORAGE, DISK_CLIENT_VERSION);
    locator << CBlockLocator({uint256::ONE, uint256::ONE});
    robustness::Exercise<CBlockLocator>(Bytes(locator),
                                        SER_STORAGE, DISK_CLIENT_VERSION);
}

TEST_F(TxIndexTest, FindTxRefusesRecordsThatDoNotPointAtTheTransaction)
{
    ConnectMainTo(110);
    MakeIndexes();
    StartIndexes();
    WaitSynced(110);
    const auto blocks = ActiveBlocks();
    const CBlock& block = blocks[105].second;
    // The first case below needs a second transaction in the same block: the record for vtx[1] is
    // pointed at the coinbase.
    ASSERT_GE(block.vtx.size(), 2u);
    const uint256 txid = block.vtx[1]->GetHash();
    uint256 block_hash;
    SharedTransaction tx;
    ASSERT_TRUE(m_txindex->FindTx(txid, block_hash, tx));

    // Unknown ids answer false without a log line.
    uint64_t mark = GetLogger().BufferedLineMark();
    EXPECT_FALSE(m_txindex->FindTx(uint256::ONE, block_hash, tx));
    EXPECT_TRUE(GetLogger().BufferedLinesSince(mark).empty());
    // The database must be closed before the cases below open it to replace the record.
    StopIndexes();

    const fs::path path = g_args.GetDataDir(true) / "indexes" / "txindex";
    const auto positions = BlockTxPositions(block, blocks[105].first->GetBlockPos());
    struct Case {
        const char* name;
        TxFilePos pos;
        const char* error;
    };
    // The cases fail at successive stages: a valid transaction with the wrong id, a read past the
    // end of an existing file, and a file that cannot be opened.
    const Case cases[] = {
        {"at another transaction", positions[0].second, "ERROR: FindTx: txid mismatch"},
        {"past the end of its file", TxFilePos(positions[1].second.nFile, positions[1].second.nPos, 0x7ffffff0), "ERROR: FindTx: Deserialize or I/O error - "},
        {"in a block file that is not there", TxFilePos(999, 0, 0), "ERROR: FindTx: OpenBlockFile failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Each case overwrites the record under the same id. The scope closes the database
            // before the new index opens it.
            TxIndexDB db(1 << 20, false, false);
            ASSERT_TRUE(db.WriteTxPositions({{txid, c.pos}}));
        }
        TxIndex index(1 << 20, false, false);
        ASSERT_TRUE(index.Start(*m_chainstate));
        // The mark is taken after Start, so the expected error can only come from the lookup.
        mark = GetLogger().BufferedLineMark();
        EXPECT_FALSE(index.FindTx(txid, block_hash, tx));
        EXPECT_TRUE(LoggedSince(mark, c.error));
    }
    {
        // A record that does not decode is no record.
        CDBWrapper raw(DBOptions{.path = path});
        // The vector is written with its length, so the stored bytes are 01 80. They read as file
        // 1 and then a number whose 0x80 byte promises another byte that never comes.
        raw.Write(std::make_pair(DB_TXINDEX, txid), std::vector<unsigned char>{0x80});
    }
    TxIndex index(1 << 20, false, false);
    ASSERT_TRUE(index.Start(*m_chainstate));
    mark = GetLogger().BufferedLineMark();
    EXPECT_FALSE(index.FindTx(txid, block_hash, tx));
    // An undecodable record is treated like an unknown id: the lookup answers false and logs
    // nothing, unlike the three cases above.
    EXPECT_FALSE(LoggedSince(mark, "FindTx"));
}
