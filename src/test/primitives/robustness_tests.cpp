// Every reader fed random, truncated and bit-flipped bytes either parses or
// throws std::ios_base::failure; it never crashes or reads out of bounds (the
// sanitizer build checks the latter). Inputs come from a fixed-seed generator.
#include <primitives/block.h>
#include <primitives/coin.h>
#include <test/primitives/mode_guard.h>
#include <test/primitives/robustness.h>
#include <undo.h>

#include <gtest/gtest.h>

namespace {

// Builds a two-input, two-output transaction with a script witness on its first input. The
// issuance, peg-in and output-proof fields are filled in only for the quillon layout, because the
// plain layout refuses to write a transaction that holds them and SerHex would then throw before
// any reader ran.
CMutableTransaction SampleTx(bool quillon)
{
    CMutableTransaction mtx;
    uint256 prev;
    prev.data()[0] = 7;
    CTxIn in(prev, 1, CScript() << OP_TRUE);
    if (quillon) {
        in.assetIssuance.nAmount = CBlindableValue(5);
        in.m_is_pegin = true;
    }
    mtx.vin = {in, CTxIn(prev, 2)};
    CAsset asset;
    asset.begin()[0] = 3;
    mtx.vout = {CTxOut(CBlindableAsset(asset), CBlindableValue(9), CScript() << OP_DUP), CTxOut(CBlindableAsset(asset), CBlindableValue(1), CScript())};
    // Two records for two inputs; the second stays empty, so the seed bytes also contain an empty
    // record.
    mtx.witness.vtxinwit.resize(2);
    mtx.witness.vtxinwit[0].scriptWitness.stack = {{1, 2}, {3}};
    if (quillon) {
        mtx.witness.vtxinwit[0].m_pegin_witness.stack = {{4}};
        mtx.witness.vtxoutwit.resize(2);
        mtx.witness.vtxoutwit[0].vchRangeproof = {5, 6, 7};
    }
    return mtx;
}

} // namespace

TEST(RobustnessTest, TransactionAndBlockReaders)
{
    for (bool quillon : {true, false}) {
        // The mode has to be in place before SerHex runs, since the same globals decide both the
        // layout written here and the layout the reader expects.
        ModeGuard mode(quillon);
        const std::string tx_hex = SerHex(SampleTx(quillon));
        robustness::Exercise<CMutableTransaction>(H(tx_hex), SER_NETWORK, NET_PROTOCOL_VERSION);
        // Same seed bytes, but the reader is told there is no witness. The quillon reader ignores
        // that bit; the plain reader then takes the leading 00 marker for an input count of zero
        // and follows another path.
        robustness::Exercise<CMutableTransaction>(H(tx_hex), SER_NETWORK, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS);

        CBlock block;
        block.proof = CProof(CScript() << OP_TRUE, CScript() << OP_DUP);
        block.vtx.push_back(MakeTransactionRef(SampleTx(quillon)));
        block.vtx.push_back(MakeTransactionRef(SampleTx(quillon)));
        robustness::Exercise<CBlock>(H(SerHex(block)), SER_NETWORK, NET_PROTOCOL_VERSION);

        CBlockHeader dyna = block.GetBlockHeader();
        // The current entry is filled in while the proposed one is switched to the compact type,
        // so one header holds two different entry forms.
        dyna.m_dynafed_params.m_current = ConsensusParamEntry(CScript() << OP_TRUE, 5, CScript() << OP_DUP, CScript(), {{1}});
        dyna.m_dynafed_params.m_proposed.m_type = ConsensusParamEntry::COMPACT_PARAMS;
        dyna.m_signblock_witness.stack = {{9}};
        g_con_rudezu_anchor = true;
        robustness::Exercise<CBlockHeader>(H(SerHex(dyna)), SER_NETWORK, NET_PROTOCOL_VERSION);
        g_signed_blocks = false;
        // This seed comes from block again, not from dyna, and is written after the globals above
        // have changed, which gives the header reader a different form to parse.
        robustness::Exercise<CBlockHeader>(H(SerHex(block.GetBlockHeader())), SER_STORAGE, DISK_CLIENT_VERSION);
    }
}

TEST(RobustnessTest, CoinAndUndoReaders)
{
    for (bool quillon : {true, false}) {
        ModeGuard mode(quillon);
        CTxOut out = SampleTx(quillon).vout[0];
        // Replaces the one-opcode script with the 25-byte pay-to-pubkey-hash pattern.
        out.scriptPubKey = CScript() << OP_DUP << OP_HASH160 << std::vector<unsigned char>(20, 1) << OP_EQUALVERIFY << OP_CHECKSIG;
        robustness::Exercise<Coin>(H(SerHex(Coin(out, 5, true), SER_STORAGE, DISK_CLIENT_VERSION)), SER_STORAGE, DISK_CLIENT_VERSION);
        CBlockUndo undo;
        undo.vtxundo.resize(2);
        // The lists differ in length (two coins, then one), and the coins differ in their second
        // and third arguments, so the records are not copies of one another.
        undo.vtxundo[0].vprevout = {Coin(out, 0, true), Coin(out, 300, false)};
        undo.vtxundo[1].vprevout = {Coin(out, 1, false)};
        robustness::Exercise<CBlockUndo>(H(SerHex(undo, SER_STORAGE, DISK_CLIENT_VERSION)), SER_STORAGE, DISK_CLIENT_VERSION);
    }
}
