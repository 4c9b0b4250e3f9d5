// The byte forms of a proof-of-stake header proof: the four challenge forms
// (single leader, MuSig2 aggregated committee, BLS committee certificate,
// multisignature committee), the BLS block proof that solves a certificate
// challenge on a chain without a public committee, and the committee
// certificate that solves it under -pospubliccommittee.
//
// The parsers read headers from peers: every shape mismatch, unreadable
// operation or invalid key yields no result; nothing throws. They check
// shapes and keys only; the signatures are checked by their callers.
#ifndef KORVANE_POS_BLOCK_CHALLENGE_H
#define KORVANE_POS_BLOCK_CHALLENGE_H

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
