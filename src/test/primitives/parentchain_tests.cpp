// Merkle blocks, parent-chain transactions, the peg-in witness stack, the
// peg-in output lookup and the small hash routines.
#include <crypto/sha256.h>
#include <hash.h>
#include <merkleblock.h>
#include <pegins.h>
#include <primitives/rudezu/transaction.h>
#include <test/primitives/mode_guard.h>
#include <test/primitives/robustness.h>

#include <gtest/gtest.h>

namespace Rudezu = Sidechain::Rudezu;

namespace {

// Returns the refusal text, or "" when a transaction could be read. Bytes left over after the
// transaction are not checked.
std::string ParentTxError(const std::string& hex, int version = NET_PROTOCOL_VERSION)
{
    CDataStream ss = StreamOf(hex, SER_NETWORK, version);
    Rudezu::CMutableTransaction mtx;
    try {
        ss >> mtx;
    } catch (const std::ios_base::failure& e) {
        return Msg(e);
    }
    return "";
}

// A witness-free sample that the tests below extend. Its outputs sum to 150000005, and its
// sequence, 4294967294, is one below the final value so that it shows up in the text form.
Rudezu::CMutableTransaction ParentTx()
{
    Rudezu::CMutableTransaction mtx;
    uint256 prev;
    prev.data()[0] = 9;
    mtx.vin.emplace_back(prev, 1, CScript() << OP_TRUE, 0xfffffffe);
    mtx.vout.emplace_back(150000000, CScript() << OP_DUP);
    mtx.vout.emplace_back(5, CScript());
    return mtx;
}
} // namespace

TEST(MerkleBlockTest, FlagBitsAndForms)
{
    // Flags are packed lowest bit first: bit 0 gives 01 in the first byte and bit 8 gives 01 in
    // the second.
    EXPECT_EQ(ToHexString(BitVectorToBytes({true, false, false, false, false, false, false, false, true})), "0101");
    std::vector<bool> bits = BytesToBitVector({0x01, 0x01});
    // The byte form does not keep the exact bit count, so nine flags come back as 16, padded with
    // false.
    EXPECT_EQ(bits.size(), 16u);
    EXPECT_TRUE(bits[0] && bits[8]);

    PartialMerkleTree empty;
    EXPECT_EQ(SerHex(empty), "00000000" "00" "00");

    ParentMerkleBlock pmb;
    pmb.header.nVersion = 1;
    pmb.header.nBits = 0x1d00ffff;
    pmb.txn.nTransactions = 3;
    pmb.txn.vHash.resize(1);
    pmb.txn.vBits = {true};
    std::string hex = SerHex(pmb);
    // 119 = header 80 + transaction count 4 + hash count 1 + one hash 32 + flag length 1 + flag
    // byte 1.
    EXPECT_EQ(hex.size() / 2, 119u);
    CDataStream ss = StreamOf(hex);
    ParentMerkleBlock back;
    // Set beforehand so that the check below proves the reader resets it rather than leaving the
    // caller's value.
    back.txn.fBad = true;
    ss >> back;
    EXPECT_FALSE(back.txn.fBad);
    // The single flag returns as a full byte of eight, which still serializes to the same bytes.
    EXPECT_EQ(back.txn.vBits.size(), 8u);
    EXPECT_EQ(SerHex(back), hex);
    // The first 160 hex digits are the 80 header bytes, and the parent block id is their double
    // SHA-256.
    EXPECT_EQ(pmb.header.GetHash(), Hash256(H(hex.substr(0, 160))));

    // After a transaction count of 3, the hash count 0x02000001 is over the size limit, so the
    // refusal comes from the prefix itself.
    CDataStream big = StreamOf("03000000" "fe01000002");
    PartialMerkleTree t;
    try {
        big >> t;
        // Without this, a reader that accepted the input would let the test pass.
        ADD_FAILURE();
    } catch (const std::ios_base::failure& e) {
        EXPECT_EQ(Msg(e), "ReadCompactSize(): size too large");
    }
}

TEST(ParentTransactionTest, WireFormatAndRefusals)
{
    Rudezu::CMutableTransaction mtx = ParentTx();
    const std::string plain = SerHex(mtx);
    EXPECT_EQ(plain.substr(8, 2), "01"); // no marker without witness
    mtx.vin[0].scriptWitness.stack = {{0xab}};
    const std::string wit = SerHex(mtx);
    // After the four version bytes, 00 stands where the input count would be and 01 is the flag
    // announcing witness data.
    EXPECT_EQ(wit.substr(8, 4), "0001");
    CDataStream ss = StreamOf(wit);
    Rudezu::CMutableTransaction back;
    ss >> back;
    EXPECT_TRUE(back.vin == mtx.vin);
    EXPECT_EQ(SerHex(back), wit);

    // Cuts eight hex digits of version from the front and eight of lock time from the end, so the
    // rows below can insert their own marker and flag.
    const std::string body = plain.substr(8, plain.size() - 16); // inputs and outputs
    const std::string version = "02000000", locktime = "00000000";
    struct Case {
        const char* name;
        std::string hex;
        const char* error;
    };
    // Flag bit 1 announces witnesses, and a record in which all stacks are empty is refused
    // because the plain form already covers it. With flag 3 the witness is read and bit 2 is left
    // over; with flag 2 nothing is read for it. Both leftovers are unknown data.
    const Case cases[] = {
        {"flag 1, empty stacks", version + "0001" + body + "00" + locktime, "Superfluous witness record"},
        {"flag 1, no inputs", version + "0001" "00" "00" + locktime, "Superfluous witness record"},
        {"flag 3 with a stack", version + "0003" + body + "0101ab" + locktime, "Unknown transaction optional data"},
        {"flag 2", version + "0002" + body + locktime, "Unknown transaction optional data"},
        {"truncated", plain.substr(0, plain.size() - 2), "CDataStream::read(): end of data"},
        {"valid", plain, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ParentTxError(c.hex), c.error) << c.name;

    // No inputs: only a no-witness reader reads it back unchanged.
    Rudezu::CMutableTransaction no_inputs;
    no_inputs.vout.emplace_back(1, CScript());
    const std::string hex = SerHex(no_inputs, SER_NETWORK, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS);
    // A witness-aware reader would take the zero input count for the marker and the output count
    // 01 for the flag, so the reader needs the same no-witness version bit as the writer.
    CDataStream nw = StreamOf(hex, SER_NETWORK, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS);
    Rudezu::CMutableTransaction nb;
    nw >> nb;
    EXPECT_TRUE(nb.vout == no_inputs.vout);

    // Failed shared reads keep the old reference.
    Rudezu::SharedTransaction ref = std::make_shared<const Rudezu::CTransaction>(ParentTx());
    const auto old = ref;
    // Twenty hex digits are ten bytes, so the data ends inside the first input's previous hash.
    CDataStream bad = StreamOf(plain.substr(0, 20));
    EXPECT_THROW(Rudezu::MakeParentTransactionRefFromStream(bad, ref), std::ios_base::failure);
    // Compares pointers, not contents: the reference must still hold the very same object.
    EXPECT_EQ(ref, old);
}

TEST(ParentTransactionTest, HashesTotalsAndText)
{
    ModeGuard mode(true);
    Rudezu::CMutableTransaction mtx = ParentTx();
    Rudezu::CTransaction tx(mtx);
    // With no witness the two hashes cover the same bytes; adding a stack below changes only the
    // witness hash, while the total size counts the witness.
    EXPECT_EQ(tx.GetWitnessHash(), tx.GetHash());
    EXPECT_EQ(tx.GetHash(), Hash256(H(SerHex(mtx))));
    EXPECT_EQ(tx.GetValueOut(), 150000005);
    EXPECT_EQ(tx.GetTotalSize(), SerHex(mtx).size() / 2);
    mtx.vin[0].scriptWitness.stack = {{1}};
    Rudezu::CTransaction wtx(mtx);
    EXPECT_EQ(wtx.GetHash(), tx.GetHash());
    EXPECT_NE(wtx.GetWitnessHash(), tx.GetHash());
    EXPECT_EQ(wtx.GetTotalSize(), SerHex(mtx).size() / 2);

    Rudezu::CMutableTransaction over;
    // Neither output exceeds MAX_MONEY alone; their sum is over by one, so the running total must
    // be checked too.
    over.vout = {Rudezu::CTxOut(1, CScript()), Rudezu::CTxOut(MAX_MONEY, CScript())};
    EXPECT_THROW(Rudezu::CTransaction(over).GetValueOut(), std::runtime_error);
    EXPECT_EQ(Rudezu::CTransaction().GetValueOut(), 0);

    EXPECT_EQ(Rudezu::CTxOut(150000000, CScript()).ToString(), "CTxOut(nValue=1.50000000, scriptPubKey=)");
    // The default amount is -1: whole part 0, remainder -1 padded to eight characters, hence the
    // odd text.
    EXPECT_EQ(Rudezu::CTxOut().ToString(), "CTxOut(nValue=0.-0000001, scriptPubKey=)");
    EXPECT_NE(tx.vin[0].ToString().find(", nSequence=4294967294)"), std::string::npos);
    std::string text = tx.ToString();
    // Five lines: one for the transaction, one input, one witness and two outputs. The witness
    // line is printed even when the stack is empty.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
    EXPECT_NE(text.find("    CScriptWitness()\n"), std::string::npos);
}

TEST(PeginTest, WitnessStackAndOutputLookup)
{
    ModeGuard mode(true);
    auto tx = std::make_shared<const Rudezu::CTransaction>(ParentTx());
    ParentMerkleBlock proof;
    CAsset asset;
    asset.begin()[0] = 4;
    uint256 genesis;
    genesis.data()[0] = 5;
    CWitnessStack stack = BuildPeginWitnessStack(COIN, asset, genesis, CScript() << OP_TRUE, tx, proof);
    ASSERT_EQ(stack.stack.size(), 6u);
    // The amount is eight little-endian bytes: COIN is 100000000, or 0x05f5e100.
    EXPECT_EQ(ToHexString(stack.stack[0]), "00e1f50500000000");
    EXPECT_EQ(stack.stack[1].size(), 32u);
    EXPECT_EQ(stack.stack[2].size(), 32u);
    // The claim script is stored raw, without a length prefix: 51 is OP_TRUE alone.
    EXPECT_EQ(ToHexString(stack.stack[3]), "51");
    // The parent transaction is stored without its witness, so the bytes hash to its id.
    EXPECT_EQ(ToHexString(stack.stack[4]), SerHex(*tx, SER_NETWORK, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS));
    EXPECT_EQ(ToHexString(stack.stack[5]), SerHex(proof));

    // A contract stand-in: the peg script followed by the claim script.
    ContractFunction contract = [](const CScript& fedpeg, const CScript& claim) {
        CScript c = fedpeg;
        c.insert(c.end(), claim.begin(), claim.end());
        return c;
    };
    const CScript claim = CScript() << OP_TRUE;
    const CScript fed_a = CScript() << OP_DUP, fed_b = CScript() << OP_CHECKSIG;
    const CScript segwit_program = CScript() << OP_0;
    const CScript p2sh_program = ScriptHashScript(CScript() << OP_TRUE);
    const CScript expect_a = WitnessV0ScriptHashScript(*contract(fed_a, claim));
    const CScript expect_b = WitnessV0ScriptHashScript(*contract(fed_b, claim));

    Rudezu::CMutableTransaction mtx;
    // Output 0 matches nothing, output 1 pays to the fed_b contract, and outputs 2 and 3 both pay
    // to the fed_a contract.
    mtx.vout = {Rudezu::CTxOut(1, CScript()), Rudezu::CTxOut(2, expect_b), Rudezu::CTxOut(3, expect_a), Rudezu::CTxOut(4, expect_a)};
    // No match is reported as the number of outputs, here 4, so callers must compare the result
    // with vout.size() before using it as an index.
    EXPECT_EQ(FindPeginOutputIndex(mtx, claim, {}, contract), 4u);
    EXPECT_EQ(FindPeginOutputIndex(mtx, claim, {{segwit_program, fed_a}}, contract), 2u);
    // The order of the peg entries decides before the order of the outputs: fed_a comes first and
    // gives 2, although fed_b would match the earlier output 1. Between equal outputs 2 and 3 the
    // lower index wins.
    EXPECT_EQ(FindPeginOutputIndex(mtx, claim, {{segwit_program, fed_a}, {segwit_program, fed_b}}, contract), 2u);
    EXPECT_EQ(FindPeginOutputIndex(mtx, claim, {{segwit_program, fed_b}, {segwit_program, fed_a}}, contract), 1u);
    // A pay-to-script-hash program matches only the wrapped form.
    EXPECT_EQ(FindPeginOutputIndex(mtx, claim, {{p2sh_program, fed_a}}, contract), 4u);
    mtx.vout.push_back(Rudezu::CTxOut(5, ScriptHashScript(expect_a)));
    // The same number now means success: there are five outputs, and index 4 is the wrapped one
    // just added.
    EXPECT_EQ(FindPeginOutputIndex(mtx, claim, {{p2sh_program, fed_a}}, contract), 4u);
    EXPECT_EQ(ToHexString(expect_a).substr(0, 4), "0020");
}

TEST(HashRoutinesTest, KnownAnswers)
{
    struct Case {
        uint32_t seed;
        std::string data;
        uint32_t expected;
    };
    // The row of four zero bytes passes an explicit length, since a plain literal would end at the
    // first zero and repeat the empty case.
    const Case cases[] = {
        {0, "", 0},
        {1, "", 0x514E28B7},
        {0xffffffff, "", 0x81F16F39},
        {0, std::string("\0\0\0\0", 4), 0x2362F9DE},
        {0x9747b28c, "aaaa", 0x5A97808A},
        {0, "abc", 0xB3DD93FA},
        {0x9747b28c, "Hello, world!", 0x24884CBA},
        {0x9747b28c, "The quick brown fox jumps over the lazy dog", 0x2FA826CD},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MurmurHash3(c.seed, std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(c.data.data()), c.data.size())), c.expected) << c.data;
    }

    uint256 sha_zero;
    const std::vector<unsigned char> zeros(32, 0);
    CSHA256().Write(zeros.data(), 32).Finalize(sha_zero.begin());
    EXPECT_EQ(SHA256Uint256(uint256()), sha_zero);
    EXPECT_NE(SHA256Uint256(uint256()), Hash256(zeros));

    // An empty vector still serializes to its length byte 00, so the hash covers one byte rather
    // than none.
    EXPECT_EQ(SerializeHash(std::vector<unsigned char>()), Hash256(std::vector<unsigned char>{0x00}));

    HashingWriter a = TaggedHash("TapLeaf/quillon");
    HashingWriter b = TaggedHash("TapLeaf/quillon");
    a << uint8_t{1};
    b << uint8_t{1};
    const uint256 da = a.GetSHA256();
    EXPECT_EQ(da, b.GetSHA256());
    uint256 tag;
    const std::string t = "TapLeaf/quillon";
    CSHA256().Write(reinterpret_cast<const unsigned char*>(t.data()), t.size()).Finalize(tag.begin());
    uint256 manual;
    const unsigned char one = 1;
    // The tagged hash is a single SHA-256 over the tag's hash written twice and then the message,
    // here the one byte 01.
    CSHA256().Write(tag.begin(), 32).Write(tag.begin(), 32).Write(&one, 1).Finalize(manual.begin());
    EXPECT_EQ(da, manual);

    // BIP 32 test vector 1, first hardened child: HMAC over 00 || key || index.
    unsigned char out[64];
    const auto chain = H("873dff81c02f525623fd1fe5167eac3a55a049de3d314bb42ee227ffed37d508");
    const auto key = H("e8f32e723decf4051aefac8e2c93c9c5b214313817cdb01a1494b917c8436b35");
    // Index 0x80000000 is the first hardened one, so the header byte is 0 and the data is the
    // private key.
    BIP32Hash(chain.data(), 0x80000000, 0, key.data(), out);
    // The right half of the 64-byte output is the child chain code.
    EXPECT_EQ(ToHexString(std::span<const unsigned char>(out + 32, 32)), "47fdacbd0f1097043b78c63c20c34ef4ed9a111d980047ad16282c7ae6236141");
}

TEST(RobustnessTest, ParentChainReaders)
{
    Rudezu::CMutableTransaction mtx = ParentTx();
    // A witness is added so that the altered samples also reach the marker, flag and stack
    // reading.
    mtx.vin[0].scriptWitness.stack = {{1, 2}};
    robustness::Exercise<Rudezu::CMutableTransaction>(H(SerHex(mtx)), SER_NETWORK, NET_PROTOCOL_VERSION);
    ParentMerkleBlock pmb;
    pmb.txn.vHash.resize(2);
    pmb.txn.vBits = {true, false, true};
    robustness::Exercise<ParentMerkleBlock>(H(SerHex(pmb)), SER_NETWORK, NET_PROTOCOL_VERSION);
    // Must precede the writing of the sample, because the block header layout depends on the mode
    // flags and the reader has to see the same ones.
    ModeGuard mode(true);
    MerkleBlock mb;
    mb.header.proof.challenge = CScript() << OP_TRUE;
    mb.txn = pmb.txn;
    robustness::Exercise<MerkleBlock>(H(SerHex(mb)), SER_NETWORK, NET_PROTOCOL_VERSION);
}
