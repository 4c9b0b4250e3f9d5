// The records of the committee gossip and the payloads of its six messages:
// "posproposal" (a block), "poscmpctprop" (header, coinbase, txids),
// "getposprop" and "getposcert" (a 32-byte block hash), "posshare" (one
// member's BLS share of a block) and "poscert" (a header whose proof
// solution is a committee certificate). Integers are little-endian, counts
// are compact sizes, hashes are their 32 stored bytes.
//
// Writers take the peer's common protocol version and cannot fail. Readers
// take bytes from a peer: they return nothing for any input that is not
// exactly one payload (short, malformed, or with bytes left over), never
// throw, and never reserve memory ahead of the bytes that back it: counts
// are honoured only as the data arrives. Record fields are not size-checked
// here; the share handler checks share sizes.
#ifndef KORVANE_POS_PRODUCER_PAYLOADS_H
#define KORVANE_POS_PRODUCER_PAYLOADS_H

#include <primitives/block.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <serialize.h>
#include <uint256.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

/** Message names of the committee gossip. */
namespace PosMsg {
inline constexpr const char* PROPOSAL = "posproposal";
inline constexpr const char* COMPACT_PROPOSAL = "poscmpctprop";
inline constexpr const char* GET_PROPOSAL = "getposprop";
inline constexpr const char* SHARE = "posshare";
inline constexpr const char* CERTIFICATE = "poscert";
inline constexpr const char* GET_CERTIFICATE = "getposcert";
} // namespace PosMsg

/** One committee member's backing of one proposal. */
struct PosShare {
    uint256 block_hash;                  //!< block hash of the proposal backed
    CPubKey member_key;                  //!< staking key (33 or 65 bytes)
    std::vector<unsigned char> vrf_proof;  //!< over the seed of the block's height (81)
    std::vector<unsigned char> bls_pubkey; //!< committee BLS public key (48)
    std::vector<unsigned char> bls_pop;    //!< proof of possession of bls_pubkey (96)
    std::vector<unsigned char> bls_sig;    //!< BLS signature of block_hash (96)

    // The key is written with the length its first byte implies (0 for an
    // unknown first byte); read back, a length above 65 is skipped and any
    // length that disagrees with the first byte leaves the key invalid.
    SERIALIZE_METHODS(PosShare, obj)
    {
        READWRITE(obj.block_hash, obj.member_key, obj.vrf_proof, obj.bls_pubkey, obj.bls_pop, obj.bls_sig);
    }

    friend bool operator==(const PosShare&, const PosShare&) = default;
};

/** A proposal without the transactions peers already hold: the header, the
 *  coinbase, and the txids of the block's other transactions in order. */
struct CompactProposal {
    CBlockHeader header;
    SharedTransaction coinbase;
    std::vector<uint256> txids;
};

/** The most txids a compact-proposal reader commits memory to before their
 *  bytes arrived (5000000 bytes' worth). */
inline constexpr size_t COMPACT_PROPOSAL_TXID_STEP = 156250;

// ---- Writers ---------------------------------------------------------------

[[nodiscard]] std::vector<unsigned char> WriteProposalPayload(const CBlock& block, int version);
/** Needs a coinbase (a caller error otherwise: NonFatalCheckError). */
[[nodiscard]] std::vector<unsigned char> WriteCompactProposalPayload(const CompactProposal& compact, int version);
/** "getposprop" and "getposcert". */
[[nodiscard]] std::vector<unsigned char> WriteHashPayload(const uint256& hash);
[[nodiscard]] std::vector<unsigned char> WriteSharePayload(const PosShare& share, int version);
[[nodiscard]] std::vector<unsigned char> WriteCertificatePayload(const CBlockHeader& header, int version);

// ---- Readers (outside bytes) -----------------------------------------------

[[nodiscard]] std::optional<CBlock> ReadProposalPayload(std::span<const unsigned char> payload, int version);
/** Also refuses a compact proposal without a coinbase. */
[[nodiscard]] std::optional<CompactProposal> ReadCompactProposalPayload(std::span<const unsigned char> payload,
                                                                        int version);
[[nodiscard]] std::optional<uint256> ReadHashPayload(std::span<const unsigned char> payload);
[[nodiscard]] std::optional<PosShare> ReadSharePayload(std::span<const unsigned char> payload, int version);
[[nodiscard]] std::optional<CBlockHeader> ReadCertificatePayload(std::span<const unsigned char> payload, int version);

// ---- Duplicate-filter keys -------------------------------------------------

/** SHA-256d(block hash ‖ compact size of the solution length ‖ solution):
 *  differs between a proposal and its certified block. */
[[nodiscard]] uint256 HeaderGossipKey(const CBlockHeader& header);
/** SHA-256d of the share's "posshare" payload. */
[[nodiscard]] uint256 ShareGossipKey(const PosShare& share);

#endif // KORVANE_POS_PRODUCER_PAYLOADS_H
