// gettxoutproof and verifytxoutproof through the command table over a real
// chain state and block files: proofs found by unspent coin or given
// block, ids in block order, a tampered tree, truncated and oversized
// proofs, and the error tables.
#include <test/rpcrawtx/rawtx_command_fixture.h>

#include <merkleblock.h>
#include <serialize.h>
#include <streams.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

namespace {

// Makes blocks, connects them to the chain, and passes the hex from gettxoutproof on to
// verifytxoutproof. A block has to be connected before a proof for it can be asked for or
// accepted. Get and Verify wrap the two commands, while the failure tests edit a good proof's hex
// or put one together from a serialised header and hand-written counts. Refusals then runs both
// commands through one table of bad arguments.
class TxOutProofTest : public RawTxCommandFixture
{
protected:
    UniValue Ids(const std::vector<std::string>& ids)
    {
        UniValue list(UniValue::VARR);
        for (const auto& id : ids) list.push_back(id);
        return list;
    }
    RpcOutcome Get(const UniValue& ids, const UniValue& block = UniValue())
    {
        UniValue params(UniValue::VARR);
        params.push_back(ids);
        if (!block.isNull()) params.push_back(block);
        return Call("gettxoutproof", params);
    }
    RpcOutcome Verify(const UniValue& proof)
    {
        UniValue params(UniValue::VARR);
        params.push_back(proof);
        return Call("verifytxoutproof", params);
    }
};

} // namespace

TEST_F(TxOutProofTest, ProveAndVerify)
{
    const CBlock block = MakeBlock(nullptr, {}, 2);
    // The next block spends outputs 0 and 1 of this one's coinbase, so this one has to be
    // connected first.
    Connect(block);
    // A block of several transactions: the coinbase and two spends.
    const CBlock second = MakeBlock(nullptr, {COutPoint(block.vtx[0]->GetHash(), 0), COutPoint(block.vtx[0]->GetHash(), 1)});
    Connect(second);
    const std::string a = second.vtx[1]->GetHash().GetHex();
    const std::string b = second.vtx[2]->GetHash().GetHex();

    // Found through an unspent output, ids given in any order.
    RpcOutcome out = Get(Ids({b, a}));
    ASSERT_TRUE(out.ok()) << out.error.write();
    const std::string proof = out.result.get_str();
    out = Verify(proof);
    ASSERT_TRUE(out.ok()) << out.error.write();
    // In block order.
    EXPECT_EQ(out.result.write(), Ids({a, b}).write());

    // With the block named, a proof for one id reports that id alone, though the block holds
    // others.
    out = Get(Ids({a}), second.GetHash().GetHex());
    ASSERT_TRUE(out.ok()) << out.error.write();
    EXPECT_EQ(Verify(out.result).result.write(), Ids({a}).write());

    // A tampered hash: no error, nothing proven.
    std::string tampered = proof;
    // Counted from the end, where the flag bits sit. Three transactions with two of them matched
    // need 6 flag bits, one byte behind its count byte, so the last 4 digits are flags and an
    // offset of 70 from the end lands inside the list of hashes.
    const size_t hash_at = tampered.size() - 6 - 64;
    // Swapping one hex digit for another keeps the text valid and its length the same, so the
    // proof still parses and only the computed merkle root is wrong. The answer is then an empty
    // list, which a caller has to tell apart from success.
    tampered[hash_at] = tampered[hash_at] == '0' ? '1' : '0';
    out = Verify(tampered);
    ASSERT_TRUE(out.ok()) << out.error.write();
    EXPECT_EQ(out.result.write(), "[]");

    // Truncated: the stream's own failure.
    out = Verify(proof.substr(0, proof.size() - 2));
    EXPECT_EQ(out.code(), -1);
    EXPECT_EQ(out.message(), "CDataStream::read(): end of data");

    // A header we do not have.
    CBlock stranger = second;
    // The time changes the block's hash but not its merkle root, so the tree still agrees with its
    // header and the failure is in looking up the block.
    stranger.nTime += 1;
    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS);
    stream << MerkleBlock(stranger, std::set<uint256>{second.vtx[1]->GetHash()});
    out = Verify(ToHexString(stream.unread()));
    EXPECT_EQ(out.code(), -5);
    EXPECT_EQ(out.message(), "Block not found in chain");
}

TEST_F(TxOutProofTest, HugeDeclaredCountsFailAtTheEndOfTheData)
{
    const CBlock block = MakeBlock(nullptr, {});
    Connect(block);
    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS);
    stream << static_cast<const CBlockHeader&>(block);
    std::string head = ToHexString(stream.unread());
    // Transaction count, then a hash list of 2^25 entries with one behind it.
    const std::string proof = head + "01000000" + "fe00000002" + std::string(64, 'a');
    // fe announces a four-byte little-endian count, so 00000002 reads as 0x02000000, or
    // 33'554'432. That is the largest count the reader takes, so reading goes on to the hashes and
    // runs out after the first.
    const RpcOutcome out = Verify(proof);
    EXPECT_EQ(out.code(), -1);
    EXPECT_EQ(out.message(), "CDataStream::read(): end of data");
    // One more, 0x02000001, is refused at the count itself, before any hash is read.
    const RpcOutcome too_large = Verify(head + "01000000" + "fe01000002");
    EXPECT_EQ(too_large.code(), -1);
    EXPECT_EQ(too_large.message(), "ReadCompactSize(): size too large");
}

TEST_F(TxOutProofTest, Refusals)
{
    const CBlock block = MakeBlock(nullptr, {});
    Connect(block);
    const std::string coinbase = block.vtx[0]->GetHash().GetHex();
    // Valid hex of the right length, so it passes the format checks and fails at the lookup.
    const std::string unknown(64, 'e');
    struct Case {
        std::string method;
        UniValue params;
        int code;
        std::string message;
    };
    auto params = [](UniValue a, UniValue b = UniValue()) {
        UniValue list(UniValue::VARR);
        list.push_back(a);
        // A null second argument is left out, so a row can call either command with one argument.
        if (!b.isNull()) list.push_back(b);
        return list;
    };
    // One unknown id refuses the whole call even beside a known one. For verifytxoutproof, the
    // number 5 is reported like an empty string, "abc" fails for its odd length, and "00" is good
    // hex that ends long before a header does.
    const Case cases[] = {
        {"gettxoutproof", params("x"), -1, "JSON value is not an array as expected"},
        {"gettxoutproof", params(Ids({})), -8, "Parameter 'txids' cannot be empty"},
        {"gettxoutproof", params(Ids({"ab"})), -8, "txid must be of length 64 (not 2, for 'ab')"},
        {"gettxoutproof", params(Ids({coinbase, coinbase})), -8, "Invalid parameter, duplicated txid: " + coinbase},
        {"gettxoutproof", params(Ids({coinbase}), "zz"), -8, "blockhash must be of length 64 (not 2, for 'zz')"},
        {"gettxoutproof", params(Ids({coinbase}), unknown), -5, "Block not found"},
        {"gettxoutproof", params(Ids({unknown})), -5, "Transaction not yet in block"},
        {"gettxoutproof", params(Ids({coinbase, unknown}), block.GetHash().GetHex()), -5, "Not all transactions found in specified or retrieved block"},
        {"verifytxoutproof", params(""), -8, "proof must be hexadecimal string (not '')"},
        {"verifytxoutproof", params(5), -8, "proof must be hexadecimal string (not '')"},
        {"verifytxoutproof", params("abc"), -8, "proof must be hexadecimal string (not 'abc')"},
        {"verifytxoutproof", params("00"), -1, "CDataStream::read(): end of data"},
    };
    for (const Case& c : cases) {
        const RpcOutcome out = Call(c.method, c.params);
        EXPECT_EQ(out.code(), c.code) << c.method << " " << c.params.write();
        EXPECT_EQ(out.message(), c.message) << c.method << " " << c.params.write();
    }
}
