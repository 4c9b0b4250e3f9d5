// Container readers (hash and outpoint lists, the mempool file's tables) and
// the small auxiliary record forms built from framework items.
#include <primitives/transaction.h>
#include <test/primitives/mode_guard.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>

namespace {
// Rewinding is needed because the write leaves the position at the end, where a read would find
// nothing. The caller receives the open handle; a tmpfile is deleted when it is closed.
std::FILE* FileWith(const std::string& hex)
{
    std::FILE* f = std::tmpfile();
    const auto bytes = H(hex);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}
} // namespace

// Both lists are a count followed by fixed-size items, and a count larger than the data must end
// in an exception.
TEST(ContainersTest, HashAndOutpointVectors)
{
    std::vector<uint256> hashes;
    CDataStream ok = StreamOf("02" + std::string(128, '1'));
    ok >> hashes;
    EXPECT_EQ(hashes.size(), 2u);
    // 80 digits are 40 bytes: one whole hash and 8 bytes of the second.
    CDataStream short_data = StreamOf("02" + std::string(80, '1'));
    try {
        short_data >> hashes;
        ADD_FAILURE();
    } catch (const std::ios_base::failure& e) {
        EXPECT_EQ(Msg(e), "CDataStream::read(): end of data");
    }
    // 200,000 claimed hashes: room for the first step only.
    CDataStream big = StreamOf("fe400d0300" + std::string(64, '1'));
    EXPECT_THROW(big >> hashes, std::ios_base::failure);
    // 156250 hashes of 32 bytes are 5,000,000 bytes, while the claimed 200,000 would need
    // 6,400,000. The bound shows that memory is not reserved for the whole count before the data
    // arrives.
    EXPECT_LE(hashes.capacity(), 156250u);

    std::vector<COutPoint> outpoints;
    // An outpoint is 32 hash bytes and a four-byte index, low byte first, so 03000000 is 3.
    CDataStream op = StreamOf("01" + std::string(64, '2') + "03000000");
    op >> outpoints;
    ASSERT_EQ(outpoints.size(), 1u);
    EXPECT_EQ(outpoints[0].n, 3u);
    CDataStream op_short = StreamOf("01" + std::string(64, '2') + "0300");
    EXPECT_THROW(op_short >> outpoints, std::ios_base::failure);
}

// Reads sets and maps from a file, where a repeated key is accepted without error and does not add
// an entry.
TEST(ContainersTest, MempoolFileTables)
{
    const std::string k(64, 'a'), k2(64, 'b');
    {
        CAutoFile file(FileWith("02" + k + k), SER_STORAGE, DISK_CLIENT_VERSION);
        std::set<uint256> unbroadcast;
        file >> unbroadcast;
        EXPECT_EQ(unbroadcast.size(), 1u);
    }
    {
        // The key k comes twice, with 5 and then 7, and the first value stays. Eight ff bytes are
        // -1 as a signed number.
        CAutoFile file(FileWith("03" + k + "0500000000000000" + k + "0700000000000000" + k2 + "ffffffffffffffff"), SER_STORAGE, DISK_CLIENT_VERSION);
        std::map<uint256, int64_t> deltas;
        file >> deltas;
        ASSERT_EQ(deltas.size(), 2u);
        EXPECT_EQ(deltas.begin()->second, 5);
        EXPECT_EQ(deltas.rbegin()->second, -1);
    }
    {
        // The value stops after two of its eight bytes.
        CAutoFile file(FileWith("01" + k + "0500"), SER_STORAGE, DISK_CLIENT_VERSION);
        std::map<uint256, int64_t> deltas;
        try {
            file >> deltas;
            ADD_FAILURE();
        } catch (const std::ios_base::failure& e) {
            EXPECT_EQ(Msg(e), "CAutoFile::read: end of file");
        }
    }
    {
        // A transaction read from a file into a shared reference.
        ModeGuard mode(true);
        CMutableTransaction mtx;
        mtx.vin.emplace_back(uint256::ONE, 0);
        mtx.vout.emplace_back(CBlindableAsset(CAsset(uint256::ONE)), CBlindableValue(1), CScript());
        const std::string hex = SerHex(mtx, SER_STORAGE, DISK_CLIENT_VERSION);
        CAutoFile file(FileWith(hex), SER_STORAGE, DISK_CLIENT_VERSION);
        SharedTransaction tx;
        MakeTransactionRefFromStream(file, tx);
        ASSERT_TRUE(tx);
        EXPECT_EQ(tx->GetHash(), mtx.GetHash());
        // Twenty digits are only 10 bytes, so the read breaks off inside the transaction.
        CAutoFile truncated(FileWith(hex.substr(0, 20)), SER_STORAGE, DISK_CLIENT_VERSION);
        const SharedTransaction before = tx;
        EXPECT_THROW(MakeTransactionRefFromStream(truncated, tx), std::ios_base::failure);
        // A failed read must leave the caller's reference as it was, neither cleared nor half
        // filled.
        EXPECT_EQ(tx, before);
    }
}

// Pairs are written as their members in order with nothing between them, so key sizes are plain
// sums.
TEST(ContainersTest, AuxiliaryRecordForms)
{
    EXPECT_EQ(SerHex(std::string()), "00");
    // Database keys: prefix and hash (33 bytes), prefix and text, the peg-in claim key (69 bytes).
    EXPECT_EQ(SerHex(std::make_pair(uint8_t{'b'}, uint256::ONE)).size() / 2, 33u);
    // A string carries its length first: 46 is the prefix F, 07 the length, then the seven
    // letters.
    EXPECT_EQ(SerHex(std::make_pair(uint8_t{'F'}, std::string("txindex"))), "46" "07" "7478696e646578");
    const auto pegin_key = std::make_pair(uint8_t{'w'}, std::make_pair(uint256::ONE, COutPoint(uint256::ONE, 1)));
    // The parts are 1 prefix byte, 32 for the hash, and 32 + 4 for the outpoint, 69 in all.
    const std::string hex = SerHex(pegin_key);
    EXPECT_EQ(hex.size() / 2, 69u);
    EXPECT_EQ(hex.substr(0, 2), "77");
    // The REST unspent-output record: 4 zero bytes, the height, the output.
    ModeGuard mode(false);
    CTxOut out;
    out.nValue.SetToAmount(1);
    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
    ss << uint32_t{0} << uint32_t{7} << out;
    // Only the two leading integers are compared, four bytes each with the low byte first; the
    // bytes of the output are left out.
    EXPECT_EQ(StreamHex(ss).substr(0, 16), "0000000007000000");
}
