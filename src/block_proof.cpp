#include <block_proof.h>

#include <bls/bls.h>
#include <chain.h>
#include <chainparams_globals.h>
#include <consensus/params.h>
#include <pos/block_challenge.h>
#include <pos/staking_script.h>
#include <pow.h>
#include <primitives/chainmode.h>
#include <pubkey.h>
#include <script/interpreter.h>
#include <serialize.h>

#include <algorithm>
#include <span>

bool SimpleSignatureChecker::CheckEcdsaSignature(const std::vector<unsigned char>& sig, const std::vector<unsigned char>& pubkey,
                                                 const CScript& /*script_code*/, SigVersion /*sigversion*/, uint32_t /*flags*/) const
{
    const CPubKey key{std::span<const unsigned char>(pubkey)};
    if (!key.IsValid() || sig.empty()) return false;
    if (sighash_byte && sig.back() != 1) return false;
    // The signature is verified as received: the lax DER reader stops after
    // the two integers, so a trailing sighash byte is simply not read, and a
    // bare signature whose own last byte is 1 verifies whole.
    return key.Verify(hash, sig);
}

bool CheckProofGeneric(const CBlockHeader& block, uint32_t limit, const CScript& challenge, const CScript& solution,
                       const CWitnessStack& witness)
{
    // Dynamic-federation headers carry an empty solution and a witness;
    // other headers a solution and no witness.
    const bool is_dyna = !witness.stack.empty();
    // Evaluated as an output script, an empty challenge would accept any
    // solution that leaves one true element; it proves nothing.
    if (challenge.empty()) return false;
    if (solution.size() > limit) return false;
    if (GetSerializeSize(witness.stack) > limit) return false;
    const uint32_t flags = is_dyna ? BLOCK_PROOF_VERIFY_FLAGS : BLOCK_PROOF_SOLUTION_VERIFY_FLAGS;
    const SimpleSignatureChecker checker(block.GetHash(), /*sighash_byte=*/is_dyna);
    return VerifyScript(solution, challenge, &witness, flags, checker);
}

namespace {

/** The pushes of script; none when an operation is not a push or is unreadable. */
std::optional<std::vector<std::vector<unsigned char>>> ReadPushes(const CScript& script)
{
    std::vector<std::vector<unsigned char>> pushes;
    CScript::const_iterator pc = script.begin();
    while (pc < script.end()) {
        ScriptOpcode opcode;
        std::vector<unsigned char> data;
        if (!script.GetOp(pc, opcode, data) || opcode > OP_PUSHDATA4) return std::nullopt;
        pushes.push_back(std::move(data));
    }
    return pushes;
}

bool VerifyLeader(const PosChallenge& challenge, const std::vector<unsigned char>& signature, const uint256& hash)
{
    return challenge.leader_key.Verify(hash, signature);
}

/** Leader ECDSA signature and committee MuSig2 (BIP 340) signature, both over the header hash. */
bool CheckAggregatedCommitteeProof(const CBlockHeader& block, const PosChallenge& challenge, const Consensus::Params& params)
{
    const CScript& solution = block.proof.solution;
    if (solution.size() > params.max_block_signature_size) return false;
    const auto pushes = ReadPushes(solution);
    if (!pushes || pushes->size() != 2) return false;
    const std::vector<unsigned char>& leader_sig = (*pushes)[0];
    const std::vector<unsigned char>& committee_sig = (*pushes)[1];
    if (leader_sig.empty() || committee_sig.size() != 64 || challenge.aggregate_key.size() != 32) return false;
    const uint256 hash = block.GetHash();
    if (!VerifyLeader(challenge, leader_sig, hash)) return false;
    const CSchnorrPubKey committee_key(std::span<const unsigned char>(challenge.aggregate_key));
    return committee_key.VerifySchnorr(std::span<const unsigned char>(hash.begin(), hash.size()), committee_sig);
}

/** The leader's signature, and without a public committee the members'
 *  proofs of possession and their aggregate BLS signature over the header
 *  hash. A public committee's certificate is checked by validation against
 *  the registered committee. */
bool CheckCommitteeCertificateProof(const CBlockHeader& block, const PosChallenge& challenge, const Consensus::Params& params)
{
    const CScript& solution = block.proof.solution;
    if (solution.size() > params.max_block_signature_size) return false;
    const uint256 hash = block.GetHash();
    if (g_pos_public_committee) {
        const std::optional<CommitteeCertificate> cert = ParseCommitteeCertificate(solution);
        return cert && VerifyLeader(challenge, cert->leader_signature, hash);
    }
    const std::optional<PosBlockProof> proof = ParsePosBlockProof(solution);
    if (!proof || proof->members.empty()) return false;
    if (!VerifyLeader(challenge, proof->leader_signature, hash)) return false;
    std::vector<std::vector<unsigned char>> bls_keys;
    bls_keys.reserve(proof->members.size());
    for (const CommitteeMemberProof& member : proof->members) {
        if (!BlsVerify(member.bls_pubkey, member.bls_pop)) return false;
        bls_keys.push_back(member.bls_pubkey);
    }
    return BlsVerifyAggregate(bls_keys, std::span<const unsigned char>(hash.begin(), hash.size()), proof->aggregate_signature);
}

bool HasDuplicateKeys(std::vector<CPubKey> keys)
{
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

/** Whether a proof-of-stake challenge has the form the chain's committee settings require. */
bool CheckPosChallengeForm(const CScript& script)
{
    const std::optional<PosChallenge> challenge = ParsePosChallenge(script);
    if (!challenge) return false;
    const int n = g_pos_committee_size;
    if (!g_pos_vrf) return challenge->aggregate_key.empty() && !challenge->certificate_form;
    if (g_pos_bls && n > 1) return challenge->certificate_form;
    if (challenge->certificate_form) return false;
    if (g_pos_agg_committee) {
        if (n <= 1) return challenge->aggregate_key.empty() && challenge->committee_keys.empty();
        return !challenge->aggregate_key.empty();
    }
    if (!challenge->aggregate_key.empty()) return false;
    if (n <= 1) return challenge->committee_keys.empty();
    const uint32_t quorum = CommitteeQuorum(static_cast<unsigned int>(n));
    return !challenge->committee_keys.empty() && challenge->quorum == quorum && challenge->committee_keys.size() >= quorum &&
           !HasDuplicateKeys(challenge->committee_keys);
}

} // namespace

bool CheckProof(const CBlockHeader& block, const Consensus::Params& params)
{
    if (!g_signed_blocks) return CheckProofOfWork(block.GetHash(), block.nBits, params);

    if (!block.m_dynafed_params.IsNull()) {
        const ConsensusParamEntry& current = block.m_dynafed_params.m_current;
        return CheckProofGeneric(block, current.m_max_block_witness, current.m_signblockscript, CScript(), block.m_signblock_witness);
    }

    if (!g_con_pos) {
        return CheckProofGeneric(block, params.max_block_signature_size, params.signblockscript, block.proof.solution, CWitnessStack());
    }

    if (g_pos_agg_committee) {
        const std::optional<PosChallenge> challenge = ParsePosChallenge(block.proof.challenge);
        if (challenge && !challenge->aggregate_key.empty()) return CheckAggregatedCommitteeProof(block, *challenge, params);
    }
    if (g_pos_bls) {
        const std::optional<PosChallenge> challenge = ParsePosChallenge(block.proof.challenge);
        if (challenge && challenge->certificate_form) return CheckCommitteeCertificateProof(block, *challenge, params);
    }
    // The single-leader and multisignature committee forms are scripts:
    // the header's own challenge is evaluated against its solution.
    return CheckProofGeneric(block, params.max_block_signature_size, block.proof.challenge, block.proof.solution, CWitnessStack());
}

bool CheckProofSignedParent(const CBlockHeader& block, const Consensus::Params& params)
{
    if (!block.m_dynafed_params.IsNull()) return false;
    return CheckProofGeneric(block, params.max_block_signature_size, params.parent_chain_signblockscript, block.proof.solution,
                             CWitnessStack());
}

bool CheckChallenge(const CBlockHeader& block, const CBlockIndex& prev, const Consensus::Params& params)
{
    if (g_con_pos) return CheckPosChallengeForm(block.proof.challenge);
    if (g_signed_blocks) {
        // A trimmed entry's proof is not in memory; chain storage restores
        // the entry before asking.
        if (prev.m_trimmed || !prev.proof.has_value()) return false;
        return block.proof.challenge == prev.get_proof().challenge;
    }
    return block.nBits == GetNextWorkRequired(&prev, block, params);
}
