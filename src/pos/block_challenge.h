// The byte forms of a proof-of-stake header proof: the four challenge forms
// (single leader, MuSig2 aggregated committee, BLS committee certificate,
// multisignature committee), the BLS block proof that solves a certificate
// challenge on a chain without a public committee, and the committee
// certificate that solves it under -pospubliccommittee. Also the two tagged
// coinbase outputs: the leader's VRF proof (OP_RETURN push("KRVVRF" ‖ proof))
// and a committee member's commitment (OP_RETURN push("KRVCMT" ‖ key ‖ proof)).
//
// The parsers and extractors read headers and blocks from peers: every shape
// mismatch, unreadable operation or invalid key yields no result; nothing
// throws. They check shapes and keys only; the signatures are checked by
// their callers. The builders do not validate. All functions are pure.
#ifndef KORVANE_POS_BLOCK_CHALLENGE_H
#define KORVANE_POS_BLOCK_CHALLENGE_H

#include <primitives/block.h>
#include <pubkey.h>
#include <script/script.h>

#include <cstdint>
#include <optional>
#include <vector>

/** The most committee keys a multisignature challenge names. */
static constexpr size_t MAX_CHALLENGE_COMMITTEE_KEYS = 16;
/** The most member entries a BLS block proof carries. */
static constexpr size_t MAX_BLOCK_PROOF_MEMBERS = 100;
/** Bytes of one member entry: key, VRF proof, BLS key, proof of possession. */
static constexpr size_t COMMITTEE_MEMBER_PROOF_SIZE = 33 + 81 + 48 + 96;

/** What a challenge names. */
struct PosChallenge {
    CPubKey leader_key;
    /** Multisignature form only. */
    std::vector<CPubKey> committee_keys;
    /** m of the multisignature form, 0 otherwise. */
    uint32_t quorum{0};
    /** The 32-byte x-only MuSig2 committee key (aggregated form only), else empty. */
    std::vector<unsigned char> aggregate_key;
    /** The committee-certificate (BLS) form. */
    bool certificate_form{false};
};

/** key(K) OP_CHECKSIG and nothing after: K, a fully valid public key. */
[[nodiscard]] std::optional<CPubKey> ParseP2PKScript(const CScript& script);
/** push(key) OP_CHECKSIG. */
CScript MakeP2PKScript(const CPubKey& key);
/** OP_2 push(leader): the committee-certificate form. */
CScript MakeBlsChallenge(const CPubKey& leader);
/** OP_1 push(leader) push(aggregate key): the MuSig2 form. */
CScript MakeMusigChallenge(const CPubKey& leader, const std::vector<unsigned char>& aggregate_key);
/** With fewer than two committee keys the single-leader form; otherwise
 *  push(leader) OP_CHECKSIGVERIFY m push(K1) … push(Kn) n OP_CHECKMULTISIG
 *  with m = quorum when quorum ≥ 1, else CommitteeQuorum(n). The builder
 *  does not enforce the recogniser's 16-key limit. */
CScript MakePosChallengeScript(const CPubKey& leader, const std::vector<CPubKey>& committee_keys, int64_t quorum);

/** Recognises, in this order: key OP_CHECKSIG; OP_1 key push32; OP_2 key;
 *  key OP_CHECKSIGVERIFY OP_m key_1 … key_n OP_n OP_CHECKMULTISIG with
 *  1 ≤ m ≤ n ≤ 16. Each key is a fully valid public key and nothing follows. */
[[nodiscard]] std::optional<PosChallenge> ParsePosChallenge(const CScript& challenge);

/** One member entry of a BLS block proof. */
struct CommitteeMemberProof {
    std::vector<unsigned char> member_key; // 33 bytes, compressed header byte
    std::vector<unsigned char> vrf_proof;  // 81 bytes
    std::vector<unsigned char> bls_pubkey; // 48 bytes
    std::vector<unsigned char> bls_pop;    // 96 bytes
};

/** The solution of a certificate challenge without a public committee. */
struct PosBlockProof {
    std::vector<unsigned char> leader_signature;    // non-empty
    std::vector<unsigned char> aggregate_signature; // 96 bytes
    std::vector<CommitteeMemberProof> members;      // at most 100
};

/** push(leader signature, non-empty) push(96 bytes), then up to 100 pushes
 *  of 258 bytes each beginning 0x02 or 0x03, and the end. */
[[nodiscard]] std::optional<PosBlockProof> ParsePosBlockProof(const CScript& solution);

/** push(leader signature) push(aggregate signature), then one push of
 *  key ‖ VRF proof ‖ BLS key ‖ proof of possession per member. */
CScript MakePosBlockProof(const std::vector<unsigned char>& leader_signature,
                          const std::vector<unsigned char>& aggregate_signature,
                          const std::vector<CommitteeMemberProof>& members);

/** Tags of the coinbase outputs (ASCII, no terminator). */
inline constexpr char COINBASE_VRF_TAG[] = "KRVVRF";
inline constexpr char COINBASE_COMMITMENT_TAG[] = "KRVCMT";
inline constexpr size_t COINBASE_TAG_SIZE = 6;
inline constexpr size_t COINBASE_VRF_PROOF_SIZE = 81;
/** "KRVVRF" ‖ 81-byte proof. */
inline constexpr size_t COINBASE_VRF_PUSH_SIZE = COINBASE_TAG_SIZE + COINBASE_VRF_PROOF_SIZE;
/** "KRVCMT" ‖ 33-byte key ‖ 81-byte proof. */
inline constexpr size_t COINBASE_COMMITMENT_PUSH_SIZE = COINBASE_TAG_SIZE + 33 + COINBASE_VRF_PROOF_SIZE;

/** OP_RETURN push("KRVVRF" ‖ proof). */
CScript MakeCoinbaseVrfScript(const std::vector<unsigned char>& proof);
/** The leader's 81-byte VRF proof: in the outputs of the first transaction,
 *  in order, the first whose script starts with OP_RETURN followed by an
 *  87-byte push tagged "KRVVRF" (only those two items are read). None
 *  without transactions or without such an output. */
[[nodiscard]] std::optional<std::vector<unsigned char>> ExtractCoinbaseVrfProof(const CBlock& block);

/** A committee member's eligibility proof from a coinbase output. */
struct CommitteeCommitment {
    CPubKey member_key;                  // compressed
    std::vector<unsigned char> vrf_proof; // 81 bytes
};

/** OP_RETURN push("KRVCMT" ‖ key bytes ‖ proof). */
CScript MakeCommitmentScript(const CPubKey& member_key, const std::vector<unsigned char>& proof);
/** Every output of the first transaction, in order, whose script starts
 *  with OP_RETURN followed by a 120-byte push tagged "KRVCMT" with a
 *  compressed-key header byte after the tag. Duplicates are kept. */
std::vector<CommitteeCommitment> ExtractCommitteeCommitments(const CBlock& block);

/** The solution of a certificate challenge under a public committee. */
struct CommitteeCertificate {
    std::vector<unsigned char> leader_signature;    // non-empty
    std::vector<unsigned char> aggregate_signature; // 96 bytes
    std::vector<unsigned char> signer_bitmap;       // 1 … 125 bytes
    /** −1 when the certificate carries none. */
    int32_t seat_count{-1};
};

/** push(leader signature, non-empty) push(96 bytes) push(1 … 125 bytes),
 *  then optionally a seat count (OP_0, OP_1 … OP_16 or a minimal number of
 *  at most 4 bytes, not above 1000), and the end. */
[[nodiscard]] std::optional<CommitteeCertificate> ParseCommitteeCertificate(const CScript& solution);

#endif // KORVANE_POS_BLOCK_CHALLENGE_H
