// Signet block solutions: the virtual spend of a 1-of-1 challenge signed
// with a real key, what the signed digest covers, how the signet section is
// found in and cut out of the witness commitment, and garbled commitments
// and solutions from peers.
#include <test/chainrules/proof_modes.h>

#include <consensus/params.h>
#include <crypto/sha256.h>
#include <random.h>
#include <script/sighash.h>
#include <signet.h>
#include <streams.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Section(const CScript& script_sig, const std::vector<Bytes>& witness, const Bytes& trailing = {})
{
    Bytes out(SIGNET_HEADER.begin(), SIGNET_HEADER.end());
    ByteVectorWriter writer(SER_NETWORK, 209, out, out.size());
    writer << script_sig << witness;
    out.insert(out.end(), trailing.begin(), trailing.end());
    return out;
}

/** OP_RETURN push36(aa21a9ed ‖ root), then the given extra pushes. */
CScript Commitment(const std::vector<Bytes>& extra, unsigned char root_byte = 0x33)
{
    Bytes body{0xaa, 0x21, 0xa9, 0xed};
    body.resize(36, root_byte);
    CScript script = CScript() << OP_RETURN << body;
    for (const Bytes& push : extra) script << push;
    return script;
}

CTxOut Output(const CScript& script, CAmount value = 0) { return CTxOut(CBlindableAsset(CAsset()), CBlindableValue(value), script); }

class SignetTest : public ProofModeTest
{
protected:
    CKey key = NewKey();
    CScript challenge = CScript() << OP_1 << PubKeyToBytes(key.GetPubKey()) << OP_1 << OP_CHECKMULTISIG;
    Consensus::Params params;

    void SetUp() override
    {
        params.signet_blocks = true;
        params.signet_challenge.assign(challenge.begin(), challenge.end());
    }

    static CBlock Block(const std::vector<CScript>& coinbase_scripts, int other_txs = 1)
    {
        CBlock block;
        block.nVersion = 0x20000000;
        block.hashPrevBlock = uint256S("ab");
        block.nTime = 1'700'000'000;
        CMutableTransaction coinbase;
        coinbase.vin.emplace_back();
        coinbase.vin[0].scriptSig = CScript() << OP_1 << OP_2;
        coinbase.vout.push_back(Output(CScript() << OP_TRUE, 50));
        for (const CScript& s : coinbase_scripts) coinbase.vout.push_back(Output(s));
        block.vtx.push_back(MakeTransactionRef(std::move(coinbase)));
        for (int i = 0; i < other_txs; ++i) {
            CMutableTransaction tx;
            tx.vin.emplace_back();
            tx.vin[0].prevout = COutPoint(uint256S("c0ffee"), static_cast<uint32_t>(i));
            tx.vout.push_back(Output(CScript() << OP_TRUE, 1 + i));
            block.vtx.push_back(MakeTransactionRef(std::move(tx)));
        }
        return block;
    }

    /** block with its last commitment carrying a signet section signed by signer. */
    CBlock Signed(const CKey& signer, int other_txs = 1)
    {
        CBlock block = Block({Commitment({Section(CScript(), {})})}, other_txs);
        const std::optional<SignetTxs> txs = SignetTxs::Create(block, challenge);
        EXPECT_TRUE(txs.has_value());
        const uint256 sighash = SignatureHash(challenge, txs->m_to_sign, 0, SIGHASH_ALL, txs->m_to_spend.vout[0].nValue, SigVersion::BASE,
                                              SIGNET_SOLUTION_VERIFY_FLAGS);
        Bytes sig = Sign(signer, sighash);
        sig.push_back(SIGHASH_ALL);
        CMutableTransaction coinbase(*block.vtx[0]);
        coinbase.vout.back().scriptPubKey = Commitment({Section(CScript() << OP_0 << sig, {})});
        block.vtx[0] = MakeTransactionRef(std::move(coinbase));
        return block;
    }

    static uint256 SignedDigestOf(const CBlock& block, const CScript& challenge)
    {
        const std::optional<SignetTxs> txs = SignetTxs::Create(block, challenge);
        return txs ? txs->m_to_spend.GetHash() : uint256();
    }
};

} // namespace

TEST_F(SignetTest, OneOfOneChallenge)
{
    EXPECT_EQ(SIGNET_SOLUTION_VERIFY_FLAGS, 0x815u);
    const CBlock block = Signed(key);
    EXPECT_TRUE(CheckSignetBlockSolution(block, params));
    EXPECT_FALSE(CheckSignetBlockSolution(Signed(NewKey()), params));

    // The solution signs the block's transactions: replacing one breaks it.
    CBlock changed = block;
    CMutableTransaction tx(*changed.vtx[1]);
    tx.vout[0].nValue = CBlindableValue(99);
    changed.vtx[1] = MakeTransactionRef(std::move(tx));
    EXPECT_FALSE(CheckSignetBlockSolution(changed, params));
    // So do the header fields in the block data.
    changed = block;
    changed.nTime += 1;
    EXPECT_FALSE(CheckSignetBlockSolution(changed, params));

    // The genesis block needs no solution.
    const CBlock bare = Block({});
    params.hashGenesisBlock = bare.GetHash();
    EXPECT_TRUE(CheckSignetBlockSolution(bare, params));
    params.hashGenesisBlock = uint256();
    EXPECT_FALSE(CheckSignetBlockSolution(bare, params));
}

// The same 1-of-1 key behind a version-0 witness script: the solution's
// witness stack reaches the spend's witness section and is signed with the
// witness digest over the spent output.
TEST_F(SignetTest, OneOfOneWitnessChallenge)
{
    const CScript witness_script = challenge;
    uint256 program;
    CSHA256().Write(witness_script.data(), witness_script.size()).Finalize(program.begin());
    const CScript p2wsh = CScript() << OP_0 << Bytes(program.begin(), program.end());
    params.signet_challenge.assign(p2wsh.begin(), p2wsh.end());

    const auto signed_by = [&](const CKey& signer) {
        CBlock block = Block({Commitment({Section(CScript(), {})})});
        const std::optional<SignetTxs> txs = SignetTxs::Create(block, p2wsh);
        EXPECT_TRUE(txs.has_value());
        PrecomputedSighashData txdata;
        txdata.Init(txs->m_to_sign, std::vector<CTxOut>{txs->m_to_spend.vout[0]});
        const uint256 sighash = SignatureHash(witness_script, txs->m_to_sign, 0, SIGHASH_ALL, txs->m_to_spend.vout[0].nValue,
                                              SigVersion::WITNESS_V0, SIGNET_SOLUTION_VERIFY_FLAGS, &txdata);
        Bytes sig = Sign(signer, sighash);
        sig.push_back(SIGHASH_ALL);
        const Bytes script_bytes(witness_script.begin(), witness_script.end());
        CMutableTransaction coinbase(*block.vtx[0]);
        coinbase.vout.back().scriptPubKey = Commitment({Section(CScript(), {Bytes{}, sig, script_bytes})});
        block.vtx[0] = MakeTransactionRef(std::move(coinbase));
        return block;
    };
    EXPECT_TRUE(CheckSignetBlockSolution(signed_by(key), params));
    EXPECT_FALSE(CheckSignetBlockSolution(signed_by(NewKey()), params));
    // A legacy-signed solution does not satisfy the witness challenge.
    EXPECT_FALSE(CheckSignetBlockSolution(Signed(key), params));
}

TEST_F(SignetTest, VirtualTransactions)
{
    const CBlock block = Signed(key);
    const std::optional<SignetTxs> txs = SignetTxs::Create(block, challenge);
    ASSERT_TRUE(txs);
    const CTransaction& spend = txs->m_to_spend;
    const CTransaction& sign = txs->m_to_sign;
    EXPECT_EQ(spend.nVersion, 0);
    EXPECT_EQ(spend.nLockTime, 0u);
    ASSERT_EQ(spend.vin.size(), 1u);
    EXPECT_TRUE(spend.vin[0].prevout.IsNull());
    EXPECT_EQ(spend.vin[0].nSequence, 0u);
    // OP_0, then a push of the 72 bytes of block data.
    ASSERT_EQ(spend.vin[0].scriptSig.size(), 1u + 1u + 72u);
    EXPECT_EQ(spend.vin[0].scriptSig[0], OP_0);
    EXPECT_EQ(spend.vin[0].scriptSig[1], 72);
    const Bytes data(spend.vin[0].scriptSig.begin() + 2, spend.vin[0].scriptSig.end());
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 4), (Bytes{0x00, 0x00, 0x00, 0x20}));
    EXPECT_EQ(Bytes(data.begin() + 4, data.begin() + 36), Bytes(block.hashPrevBlock.begin(), block.hashPrevBlock.end()));
    EXPECT_EQ(Bytes(data.end() - 4, data.end()), (Bytes{0x00, 0xf1, 0x53, 0x65}));
    ASSERT_EQ(spend.vout.size(), 1u);
    EXPECT_EQ(spend.vout[0].scriptPubKey, challenge);
    EXPECT_EQ(spend.vout[0].nValue, CBlindableValue(0));
    ASSERT_EQ(sign.vin.size(), 1u);
    EXPECT_EQ(sign.vin[0].prevout, COutPoint(spend.GetHash(), 0));
    EXPECT_EQ(sign.vout[0].scriptPubKey, CScript() << OP_RETURN);
}

TEST_F(SignetTest, FindingTheSection)
{
    const CScript op_true = CScript() << OP_TRUE;
    const Bytes header(SIGNET_HEADER.begin(), SIGNET_HEADER.end());
    const Bytes empty_solution = Section(CScript(), {});
    // Without a section the spend has empty inputs: only a trivially true challenge passes.
    const CBlock no_section = Block({Commitment({})});
    ASSERT_TRUE(SignetTxs::Create(no_section, op_true));
    EXPECT_TRUE(SignetTxs::Create(no_section, op_true)->m_to_sign.vin[0].scriptSig.empty());
    params.signet_challenge = {OP_TRUE};
    EXPECT_TRUE(CheckSignetBlockSolution(no_section, params));
    params.signet_challenge.assign(challenge.begin(), challenge.end());
    EXPECT_FALSE(CheckSignetBlockSolution(no_section, params));

    // A push of only the four header bytes is not a section, so it is part of the signed root.
    EXPECT_NE(SignedDigestOf(Block({Commitment({header})}), op_true), SignedDigestOf(Block({Commitment({})}), op_true));

    // The section's bytes are cut out of the signed root; the rest of the commitment is not.
    const Bytes other_solution = Section(CScript() << Bytes{0x01, 0x02}, {{0x03}});
    EXPECT_EQ(SignedDigestOf(Block({Commitment({empty_solution})}), op_true),
              SignedDigestOf(Block({Commitment({other_solution})}), op_true));
    EXPECT_NE(SignedDigestOf(Block({Commitment({empty_solution}, 0x33)}), op_true),
              SignedDigestOf(Block({Commitment({empty_solution}, 0x34)}), op_true));

    // Only the first section counts; a second one stays in the signed root.
    const CBlock two = Block({Commitment({other_solution, empty_solution})});
    const std::optional<SignetTxs> txs = SignetTxs::Create(two, op_true);
    ASSERT_TRUE(txs);
    EXPECT_EQ(txs->m_to_sign.vin[0].scriptSig, (CScript() << Bytes{0x01, 0x02}));
    EXPECT_NE(SignedDigestOf(two, op_true), SignedDigestOf(Block({Commitment({other_solution, other_solution})}), op_true));

    // Of two commitment outputs only the last is read.
    const CBlock two_outputs = Block({Commitment({Section(CScript() << Bytes{0x07}, {})}), Commitment({other_solution})});
    ASSERT_TRUE(SignetTxs::Create(two_outputs, op_true));
    EXPECT_EQ(SignetTxs::Create(two_outputs, op_true)->m_to_sign.vin[0].scriptSig, (CScript() << Bytes{0x01, 0x02}));
    ASSERT_EQ(SignetTxs::Create(two_outputs, op_true)->m_to_sign.witness.vtxinwit.size(), 1u);
    EXPECT_EQ(SignetTxs::Create(two_outputs, op_true)->m_to_sign.witness.vtxinwit[0].scriptWitness.stack, (std::vector<Bytes>{{0x03}}));
}

TEST_F(SignetTest, UnreadableBlocksAndSolutions)
{
    const CScript op_true = CScript() << OP_TRUE;
    const CScript full = Commitment({});
    struct Case {
        std::string name;
        CBlock block;
    } cases[] = {
        {"no transactions", CBlock()},
        {"no witness commitment", Block({CScript() << OP_RETURN << Bytes(36, 0xaa)})},
        {"commitment one byte too short", Block({CScript(full.begin(), full.end() - 1)})},
        {"one byte after the witness stack", Block({Commitment({Section(CScript(), {}, {0x00})})})},
        {"solution cut inside the script", Block({Commitment({Bytes{0xec, 0xc7, 0xda, 0xa2, 0x05, 0x01}})})},
        {"witness count without items", Block({Commitment({Bytes{0xec, 0xc7, 0xda, 0xa2, 0x00, 0x02, 0x01}})})},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(SignetTxs::Create(c.block, op_true)) << c.name;
        params.signet_challenge = {OP_TRUE};
        EXPECT_FALSE(CheckSignetBlockSolution(c.block, params)) << c.name;
    }
}

// Coinbases come from peers: random and truncated sections and commitment
// scripts parse or fail cleanly.
TEST_F(SignetTest, GarbledCommitmentsFailCleanly)
{
    FastRandomContext rng(uint256S("5157e7"));
    const CBlock block = Signed(key);
    const Bytes good(block.vtx[0]->vout.back().scriptPubKey.begin(), block.vtx[0]->vout.back().scriptPubKey.end());
    for (int i = 0; i < 2000; ++i) {
        Bytes script;
        switch (rng.randrange(3)) {
        case 0: // truncated valid commitment
            script.assign(good.begin(), good.begin() + rng.randrange(good.size() + 1));
            break;
        case 1: { // valid prefix, random section
            Bytes section(SIGNET_HEADER.begin(), SIGNET_HEADER.end());
            const Bytes tail = rng.randbytes(rng.randrange(200));
            section.insert(section.end(), tail.begin(), tail.end());
            const CScript s = Commitment({section});
            script.assign(s.begin(), s.end());
            break;
        }
        default: { // random bytes after the commitment prefix
            script = {0x6a, 0x24, 0xaa, 0x21, 0xa9, 0xed};
            const Bytes tail = rng.randbytes(rng.randrange(300));
            script.insert(script.end(), tail.begin(), tail.end());
        }
        }
        CMutableTransaction coinbase(*block.vtx[0]);
        coinbase.vout.back().scriptPubKey = CScript(std::span<const unsigned char>(script));
        CBlock garbled = block;
        garbled.vtx[0] = MakeTransactionRef(std::move(coinbase));
        (void)SignetTxs::Create(garbled, challenge);
        const bool ok = CheckSignetBlockSolution(garbled, params);
        // A cut-down signed commitment never passes.
        if (script.size() < good.size() && std::equal(script.begin(), script.end(), good.begin())) {
            EXPECT_FALSE(ok);
        }
    }
}
