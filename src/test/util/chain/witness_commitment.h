// The coinbase witness commitment that test blocks carry: a coinbase whose
// one witness item is a 32-byte reserved value, and an OP_RETURN output
// holding the four-byte commitment header and the double SHA-256 of the
// block's witness merkle root followed by that reserved value. Tests build
// their blocks by hand; this is the one place that knows the layout.
#ifndef KORVANE_TEST_UTIL_CHAIN_WITNESS_COMMITMENT_H
#define KORVANE_TEST_UTIL_CHAIN_WITNESS_COMMITMENT_H

#include <consensus/merkle.h>
#include <hash.h>
#include <primitives/block.h>
#include <primitives/transaction.h>
#include <script/script.h>

#include <span>
#include <utility>
#include <vector>

/** The OP_RETURN script committing to block's witness root and reserved. */
inline CScript WitnessCommitmentScript(const CBlock& block, const std::vector<unsigned char>& reserved)
{
    const uint256 root = BlockWitnessMerkleRoot(block);
    const uint256 commitment = Hash256(std::span<const unsigned char>(root.begin(), root.end()), reserved);
    std::vector<unsigned char> data{0xaa, 0x21, 0xa9, 0xed};
    data.insert(data.end(), commitment.begin(), commitment.end());
    return CScript() << OP_RETURN << data;
}

/** Gives coinbase the all-zero reserved value as its witness, appends a
 *  zero-value commitment output in asset over block's current transactions,
 *  and puts the coinbase back as block.vtx[0]. The witness root leaves the
 *  coinbase out, so block.vtx[0] may still hold the earlier coinbase. The
 *  merkle root is the caller's to set afterwards. */
inline void AttachWitnessCommitment(CBlock& block, CMutableTransaction coinbase, const CAsset& asset)
{
    const std::vector<unsigned char> reserved(32, 0);
    coinbase.witness.vtxinwit.resize(1);
    coinbase.witness.vtxinwit[0].scriptWitness.stack = {reserved};
    coinbase.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(0), WitnessCommitmentScript(block, reserved));
    block.vtx[0] = MakeTransactionRef(std::move(coinbase));
}

#endif // KORVANE_TEST_UTIL_CHAIN_WITNESS_COMMITMENT_H
