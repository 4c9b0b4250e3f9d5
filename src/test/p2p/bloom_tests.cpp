// Bloom filters over real transactions of the generated chain: sizing, the
// wire form and limits, what matches and what a match inserts under each
// update mode, merkle blocks built from a filter, and bad bytes.
#include <bloom.h>
#include <merkleblock.h>
#include <protocol.h>
#include <pubkey.h>
#include <streams.h>
#include <test/p2p/p2p_fixture.h>
#include <test/primitives/mode_guard.h>
#include <test/primitives/robustness.h>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<unsigned char>;

CTxOut Out(CAmount value, CScript script)
{
    return CTxOut(CBlindableAsset(Params().GetConsensus().pegged_asset), CBlindableValue(value), std::move(script));
}

// The bytes are copied in storage order, the order in which a filter hashes a transaction id. The
// reversed hex that ids are displayed in would give a different key and would never match.
Bytes Span(const uint256& h) { return Bytes(h.begin(), h.end()); }

/** The pushes of a script, in order. */
std::vector<Bytes> Pushes(const CScript& script)
{
    std::vector<Bytes> out;
    CScript::const_iterator pc = script.begin();
    ScriptOpcode op;
    Bytes data;
    while (pc < script.end() && script.GetOp(pc, op, data)) {
        if (!data.empty()) out.push_back(data);
    }
    return out;
}

class BloomTest : public P2PFixture
{
protected:
    /** A block whose transaction 1 pays a P2WPKH output 0 that transaction
     *  2 spends, with an OP_RETURN data output (heights divisible by 7). */
    static const CBlock& PayAndSpend()
    {
        const auto& blocks = Gen().blocks;
        for (size_t h = 105; h < blocks.size(); h += 7) {
            const CBlock& b = blocks[h];
            if (b.vtx.size() >= 3 && b.vtx[1]->vout.size() >= 3 && b.vtx[2]->vin[0].prevout == COutPoint(b.vtx[1]->GetHash(), 0)) return b;
        }
        ADD_FAILURE() << "no pay-and-spend block";
        return blocks.back();
    }

    /** A transaction of the chain with a non-empty signature script. */
    static SharedTransaction WithScriptSig()
    {
        for (size_t h = 101; h < Gen().blocks.size(); ++h) {
            for (size_t i = 1; i < Gen().blocks[h].vtx.size(); ++i) {
                const SharedTransaction& tx = Gen().blocks[h].vtx[i];
                if (!tx->vin[0].scriptSig.empty()) return tx;
            }
        }
        ADD_FAILURE() << "no signature script";
        return nullptr;
    }
};

// Expected sizes follow bits = -n * ln(p) / ln(2)^2, cut to whole bytes, and functions = bits / n
// * ln(2). For n = 1000 and p = 0.0001 that is about 19170 bits, so 2396 bytes, and 19168 / 1000 *
// 0.693 = 13.3, so 13 functions. The other rows reach the caps of 36000 bytes and 50 functions, or
// the zero cases: no elements, or p = 1 whose logarithm is 0.
TEST_F(BloomTest, Sizing)
{
    struct Case {
        unsigned int n;
        double p;
        size_t bytes;
        uint32_t funcs;
    };
    const Case cases[] = {
        {1000, 0.0001, 2396, 13}, {1000, 1e-100, 36000, 50}, {1, 1e-30, 17, 50},
        {0, 0.01, 0, 0},          {10, 1.0, 0, 0},           {10, 0.0, 36000, 50},
    };
    for (const Case& c : cases) {
        const BloomFilter f(c.n, c.p, 0, BLOOM_UPDATE_ALL);
        EXPECT_EQ(f.m_bits.size(), c.bytes) << c.n << " at " << c.p;
        EXPECT_EQ(f.m_hash_count, c.funcs) << c.n << " at " << c.p;
        EXPECT_TRUE(f.IsWithinLimits());
    }
}

TEST_F(BloomTest, WireFormAndLimits)
{
    BloomFilter f(1000, 0.0001, 0x01020304, BLOOM_UPDATE_P2PUBKEY_ONLY);
    const std::string hex = SerHex(f);
    // 0x095c is 2396, written little-endian after the 0xfd marker of a three-byte compact size.
    EXPECT_EQ(hex.substr(0, 6), "fd5c09");
    // Three length bytes, 2396 filter bytes and a tail of 9: four for the function count, four for
    // the tweak, one for the flags. Each byte is two hex digits, so the tail checked below is 18
    // digits long.
    EXPECT_EQ(hex.size(), 2 * (3 + 2396 + 9u));
    EXPECT_EQ(hex.substr(hex.size() - 18), "0d000000" "04030201" "02");
    CDataStream ss = StreamOf(hex);
    BloomFilter back;
    ss >> back;
    EXPECT_EQ(back.m_bits, f.m_bits);
    EXPECT_EQ(back.m_hash_count, 13u);
    EXPECT_EQ(back.m_tweak, 0x01020304u);
    EXPECT_EQ(back.m_flags, BLOOM_UPDATE_P2PUBKEY_ONLY);

    struct Case {
        size_t bytes;
        uint32_t funcs;
        bool within;
    };
    // Both limits are inclusive, and each is exceeded by one on its own so that neither check can
    // hide behind the other. The fields are set directly because the constructor caps its results
    // and could not produce 36001 bytes or 51 functions.
    for (const Case c : {Case{36000, 50, true}, Case{36001, 50, false}, Case{36000, 51, false}, Case{0, 0, true}}) {
        BloomFilter g;
        g.m_bits.assign(c.bytes, 0);
        g.m_hash_count = c.funcs;
        EXPECT_EQ(g.IsWithinLimits(), c.within) << c.bytes << " bytes, " << c.funcs << " functions";
    }
}

TEST_F(BloomTest, InsertContainsAndTheEmptyFilter)
{
    // The tweak is fixed, so the bit positions are the same on every run and the negative
    // expectations below cannot fail now and then through a random false positive.
    BloomFilter f(10, 0.000001, 7, BLOOM_UPDATE_NONE);
    const Bytes a{1, 2, 3}, b{1, 2, 4};
    EXPECT_FALSE(f.Contains(a));
    f.Insert(a);
    EXPECT_TRUE(f.Contains(a));
    EXPECT_FALSE(f.Contains(b));
    const COutPoint op(uint256::ONE, 3);
    f.InsertOutpoint(op);
    EXPECT_TRUE(f.ContainsOutpoint(op));
    // An outpoint is stored under its serialized key, so the generic lookup and the outpoint
    // lookup must agree. The next check shows that the output index is part of that key: same id,
    // 4 instead of 3.
    EXPECT_TRUE(f.Contains(OutpointBloomKey(op)));
    EXPECT_FALSE(f.ContainsOutpoint(COutPoint(uint256::ONE, 4)));

    // A default-constructed filter has no bits and matches everything. Insert must leave it that
    // way, since there is no bit to set and hashing modulo a size of zero would be a division by
    // zero.
    BloomFilter empty;
    empty.Insert(a);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(empty.Contains(b));
    for (const auto& tx : PayAndSpend().vtx) EXPECT_TRUE(empty.MatchesAndUpdate(*tx));
}

TEST_F(BloomTest, WhatMatches)
{
    const CBlock& block = PayAndSpend();
    const CTransaction& pay = *block.vtx[1];
    const SharedTransaction signed_spend = WithScriptSig();
    // The table below dereferences this pointer while it is being built, so a null has to end the
    // test here.
    ASSERT_TRUE(signed_spend);
    const Bytes data_push = Pushes(pay.vout[2].scriptPubKey).at(0);
    struct Case {
        const char* name;
        Bytes key;
        // A reference, not a copy: the block and the local signed_spend must outlive the table.
        const CTransaction& tx;
    };
    const Case cases[] = {
        {"its id", Span(pay.GetHash()), pay},
        {"the program of its first output", Pushes(pay.vout[0].scriptPubKey).at(0), pay},
        {"a data push", data_push, pay},
        {"a push of its signature script", Pushes(signed_spend->vin[0].scriptSig).back(), *signed_spend},
        {"the output it spends", OutpointBloomKey(signed_spend->vin[0].prevout), *signed_spend},
    };
    for (const Case& c : cases) {
        // Each case has its own filter holding one key, so a match can only come from that key.
        // The check before the insert shows that the transaction does not match by itself.
        BloomFilter f(10, 0.000001, 0, BLOOM_UPDATE_NONE);
        EXPECT_FALSE(f.MatchesAndUpdate(c.tx)) << c.name;
        f.Insert(c.key);
        EXPECT_TRUE(f.MatchesAndUpdate(c.tx)) << c.name;
    }

    // A data output's match inserts that output in update mode 1.
    BloomFilter f(10, 0.000001, 0, BLOOM_UPDATE_ALL);
    f.Insert(data_push);
    EXPECT_TRUE(f.MatchesAndUpdate(pay));
    EXPECT_TRUE(f.ContainsOutpoint(COutPoint(pay.GetHash(), 2)));
    // Only the output whose script matched is inserted, not all outputs of the matching
    // transaction.
    EXPECT_FALSE(f.ContainsOutpoint(COutPoint(pay.GetHash(), 0)));
}

TEST_F(BloomTest, UpdateModesAndLaterSpends)
{
    // The chain's P2WPKH payment and spend, and a pay-to-pubkey pair.
    const CBlock& block = PayAndSpend();
    // The input spends an outpoint that does not exist, which is fine here: the filter looks only
    // at the transaction's own bytes and never at the coins.
    CMutableTransaction p2pk_pay;
    p2pk_pay.vin.emplace_back(COutPoint(uint256::ONE, 9));
    const Bytes pubkey = PubKeyToBytes(Gen().keys.at(0).GetPubKey());
    p2pk_pay.vout.push_back(Out(5, CScript() << pubkey << OP_CHECKSIG));
    const CTransaction p2pk(p2pk_pay);
    CMutableTransaction p2pk_spend_m;
    // The spend names the payment's id, so the payment has to be complete before this line; a
    // later change to it would break the link between the two.
    p2pk_spend_m.vin.emplace_back(COutPoint(p2pk.GetHash(), 0));
    p2pk_spend_m.vout.push_back(Out(4, CScript() << OP_TRUE));
    const CTransaction p2pk_spend(p2pk_spend_m);

    struct Pair {
        const char* name;
        const CTransaction& pay;
        const CTransaction& spend;
        Bytes key;
        bool pays_pubkey;
    };
    const Pair pairs[] = {
        {"P2WPKH", *block.vtx[1], *block.vtx[2], Pushes(block.vtx[1]->vout[0].scriptPubKey).at(0), false},
        {"pay-to-pubkey", p2pk, p2pk_spend, pubkey, true},
    };
    for (const Pair& p : pairs) {
        // Update modes 0 to 3. The last one, the mask itself, is no defined mode and must behave
        // like NONE, inserting nothing.
        for (const uint8_t mode : {BLOOM_UPDATE_NONE, BLOOM_UPDATE_ALL, BLOOM_UPDATE_P2PUBKEY_ONLY, BLOOM_UPDATE_MASK}) {
            BloomFilter f(10, 0.000001, 3, mode);
            EXPECT_FALSE(f.MatchesAndUpdate(p.spend));
            f.Insert(p.key);
            EXPECT_TRUE(f.MatchesAndUpdate(p.pay));
            const bool expected = mode == BLOOM_UPDATE_ALL || (mode == BLOOM_UPDATE_P2PUBKEY_ONLY && p.pays_pubkey);
            // The spend does not carry the key in any field the filter examines, so it can match
            // only through the outpoint that matching the payment inserted. Checking the payment
            // first is therefore essential. ALL inserts for both pairs, P2PUBKEY_ONLY just for the
            // pay-to-pubkey one.
            EXPECT_EQ(f.MatchesAndUpdate(p.spend), expected) << p.name << " mode " << int(mode);
        }
    }
}

TEST_F(BloomTest, MerkleBlockFromAFilter)
{
    const CBlock& block = PayAndSpend();
    const Bytes program = Pushes(block.vtx[1]->vout[0].scriptPubKey).at(0);
    // The chain's coinbase may pay the same key: then it matches as well.
    std::vector<uint32_t> from_coinbase;
    for (const CTxOut& out : block.vtx[0]->vout) {
        // The empty() condition adds position 0 once even if several coinbase outputs pay the same
        // script, because a transaction is listed once however many of its outputs match.
        if (out.scriptPubKey == block.vtx[1]->vout[0].scriptPubKey && from_coinbase.empty()) from_coinbase.push_back(0);
    }
    const auto with = [&](std::vector<uint32_t> tail) {
        std::vector<uint32_t> out = from_coinbase;
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    };
    struct Case {
        uint8_t mode;
        std::vector<uint32_t> positions;
    };
    // Transaction 1 matches by its program in both modes. Under ALL that match inserts its output
    // 0, so transaction 2, examined later, matches as its spender, giving {1, 2}. Under NONE only
    // {1} remains. A new filter for each case keeps an inserted outpoint from leaking into the
    // other.
    for (const Case& c : {Case{BLOOM_UPDATE_ALL, with({1, 2})}, Case{BLOOM_UPDATE_NONE, with({1})}}) {
        BloomFilter f(10, 0.000001, 11, c.mode);
        f.Insert(program);
        MerkleBlock mb(block, f);
        EXPECT_EQ(mb.header.GetHash(), block.GetHash());
        std::vector<uint32_t> positions;
        for (const auto& [pos, id] : mb.matched) {
            positions.push_back(pos);
            EXPECT_EQ(id, block.vtx[pos]->GetHash());
        }
        EXPECT_EQ(positions, c.positions);

        // What a light client reads back proves exactly those.
        CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
        ss << mb;
        MerkleBlock read;
        ss >> read;
        std::vector<uint256> ids;
        std::vector<uint32_t> read_positions;
        // The tree rebuilds the root from the matched ids and the sibling hashes; equality with
        // the header's root is the client's proof.
        EXPECT_EQ(read.txn.ExtractMatchedTxids(ids, read_positions), block.hashMerkleRoot);
        EXPECT_EQ(read_positions, c.positions);
        // The matched list is a local aid of the sender and is not serialized, so the reader has
        // only the partial tree.
        EXPECT_TRUE(read.matched.empty());
    }

    // Matching every transaction, and matching none.
    BloomFilter all;
    EXPECT_EQ(MerkleBlock(block, all).matched.size(), block.vtx.size());
    BloomFilter none(10, 0.000001, 11, BLOOM_UPDATE_ALL);
    none.Insert(Bytes{0xde, 0xad});
    MerkleBlock empty(block, none);
    EXPECT_TRUE(empty.matched.empty());
    std::vector<uint256> ids;
    std::vector<uint32_t> positions;
    // Even without a match the partial tree still has to yield the block's merkle root, with no
    // ids extracted.
    EXPECT_EQ(empty.txn.ExtractMatchedTxids(ids, positions), block.hashMerkleRoot);
    EXPECT_TRUE(ids.empty());
}

TEST_F(BloomTest, BadBytes)
{
    BloomFilter sample(20, 0.001, 99, BLOOM_UPDATE_ALL);
    sample.Insert(Bytes{1, 2, 3});
    const CBlock& block = PayAndSpend();
    // The seed is a valid serialized filter, and the callback takes each byte string through the
    // steps a received filter would go through: decode, check the limits, match. The limit check
    // is separate from decoding and has to come before any matching, because it bounds the work to
    // 36000 bytes and 50 functions per element.
    robustness::ExerciseWith(H(SerHex(sample)), [&](const Bytes& bytes) {
        CDataStream ss(std::span<const uint8_t>(bytes), SER_NETWORK, NET_PROTOCOL_VERSION);
        BloomFilter f;
        ss >> f;
        // Only a filter within the limits is ever used.
        if (!f.IsWithinLimits()) return;
        for (const auto& tx : block.vtx) (void)f.MatchesAndUpdate(*tx);
        (void)MerkleBlock(block, f);
    });
}

} // namespace
