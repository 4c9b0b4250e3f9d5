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
#include <optional>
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

/** (federation peg script, claim script) -> contract script, or nothing when
 *  the peg script cannot be tweaked; the chain rules provide it
 *  (CalculateContract). */
using ContractFunction = std::function<std::optional<CScript>(const CScript& fedpegscript, const CScript& claim_script)>;

/** The deposit script a pair (output program, peg script) expects for a
 *  claim script: the version-0 witness script-hash of the contract, wrapped
 *  in pay-to-script-hash when the program is of that kind. Nothing when the
 *  contract cannot be made, or when the program is a witness program of
 *  version 1 or higher: such a pair names no tweakable script, so it
 *  recognises no deposit. */
inline std::optional<CScript> ExpectedPeginScript(const CScript& program, const CScript& fedpegscript, const CScript& claim_script,
                                                  const ContractFunction& calculate_contract)
{
    int version = 0;
    std::vector<unsigned char> witness_program;
    if (program.IsWitnessProgram(version, witness_program) && version >= 1) return std::nullopt;
    const std::optional<CScript> contract = calculate_contract(fedpegscript, claim_script);
    if (!contract) return std::nullopt;
    CScript expected = WitnessV0ScriptHashScript(*contract);
    if (program.IsPayToScriptHash()) expected = ScriptHashScript(expected);
    return expected;
}

/** Index of the first output of tx paying the expected peg-in script of the
 *  first matching pair (output program, peg script) in list order; the number
 *  of outputs when none matches. Pairs without an expected script
 *  (ExpectedPeginScript) are skipped. */
template <typename Tx>
uint32_t FindPeginOutputIndex(const Tx& tx, const CScript& claim_script, const std::vector<std::pair<CScript, CScript>>& fedpegscripts,
                              const ContractFunction& calculate_contract)
{
    for (const auto& [program, fedpegscript] : fedpegscripts) {
        const std::optional<CScript> expected = ExpectedPeginScript(program, fedpegscript, claim_script, calculate_contract);
        if (!expected) continue;
        for (uint32_t i = 0; i < tx.vout.size(); ++i) {
            if (tx.vout[i].scriptPubKey == *expected) return i;
        }
    }
    return uint32_t(tx.vout.size());
}

#endif // KORVANE_PEGINS_H
