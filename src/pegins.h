// Peg-in helpers: the six-item peg-in witness stack built from a parent (or
// own-chain) transaction and its merkle proof, and the lookup of the output
// of a parent transaction that a peg-in claims.
#ifndef KORVANE_PEGINS_H
#define KORVANE_PEGINS_H

#include <consensus/amount.h>
#include <merkleblock.h>
#include <primitives/asset.h>
#include <primitives/rudezu/transaction.h>
#include <primitives/transaction.h>
#include <script/script.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

/** Amount (8 bytes LE), asset id, parent genesis hash, claim script bytes, the
 *  transaction and the merkle block, both without witness (SER_NETWORK, 70016
 *  | VERSION_NO_WITNESS). */
CWitnessStack BuildPeginWitnessStack(CAmount value, const CAsset& asset, const uint256& genesis_hash, const CScript& claim_script,
                                     const Sidechain::Rudezu::SharedTransaction& tx, const ParentMerkleBlock& merkle_block);
CWitnessStack BuildPeginWitnessStack(CAmount value, const CAsset& asset, const uint256& genesis_hash, const CScript& claim_script,
                                     const SharedTransaction& tx, const MerkleBlock& merkle_block);

/** The version-0 witness script-hash output script of script. */
CScript WitnessV0ScriptHashScript(const CScript& script);
/** The pay-to-script-hash output script of script. */
CScript ScriptHashScript(const CScript& script);

/** (federation peg script, claim script) -> contract script; the chain rules provide it. */
using ContractFunction = std::function<CScript(const CScript& fedpegscript, const CScript& claim_script)>;

/** Index of the first output of tx paying the expected peg-in script of the
 *  first matching pair (output program, peg script) in list order; the number
 *  of outputs when none matches. */
template <typename Tx>
uint32_t FindPeginOutputIndex(const Tx& tx, const CScript& claim_script, const std::vector<std::pair<CScript, CScript>>& fedpegscripts,
                              const ContractFunction& calculate_contract)
{
    for (const auto& [program, fedpegscript] : fedpegscripts) {
        CScript expected = WitnessV0ScriptHashScript(calculate_contract(fedpegscript, claim_script));
        if (program.IsPayToScriptHash()) expected = ScriptHashScript(expected);
        for (uint32_t i = 0; i < tx.vout.size(); ++i) {
            if (tx.vout[i].scriptPubKey == expected) return i;
        }
    }
    return uint32_t(tx.vout.size());
}

#endif // KORVANE_PEGINS_H
