// A deterministic proof-of-stake custom chain for tests and benchmarks:
// configured stakers with fixed secp256k1 keys and the BLS keys the node
// derives from them (every one BLS-registered with a proof of possession),
// blocks whose leaders, VRF proofs, committee lists and committee
// certificates are made with the proof-of-stake code's own functions, and a
// way to build the next block with chosen faults.
//
// Constructing a PosTestChain selects the custom chain (-con_pos and, by
// mode, -posvrf -posbls -pospubliccommittee -posaggcommittee) for the
// process and fills the process-wide stake registry; the destructor selects
// regtest again and restores the proof-of-stake settings. One at a time per
// process. The fixture keeps its own block-index entries (not a chain
// state), so the stake rules can be run against any of its blocks directly.
// Signing needs the process's secp256k1 contexts started (ECC_Start).
#ifndef KORVANE_TEST_UTIL_CHAIN_GENERATED_POS_CHAIN_H
#define KORVANE_TEST_UTIL_CHAIN_GENERATED_POS_CHAIN_H

#include <chain.h>
#include <key.h>
#include <primitives/block.h>
#include <pubkey.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum class PosChainMode {
    /** -con_pos alone: leaders by the stake schedule; with a committee size
     *  above 1 the challenge lists the elected committee as a multisig. */
    SCHEDULED,
    /** -con_pos -posvrf -posbls -pospubliccommittee: VRF-elected leaders,
     *  blocks certified by the registered committee's BLS certificate. */
    VRF_PUBLIC_BLS,
    /** -con_pos -posvrf -posbls: VRF-elected leaders and committee members,
     *  each member's BLS key and proof of possession carried in the block
     *  proof. The committee positions are the drawn stakers in key order. */
    VRF_BLS,
    /** -con_pos -posvrf -posaggcommittee: a VRF-elected committee that signs
     *  with one MuSig2 signature. The fixture builds no blocks (height 0). */
    VRF_MUSIG,
    /** -con_pos -posvrf: a VRF-elected committee listed in a multisignature
     *  challenge. The fixture builds no blocks (height 0). */
    VRF_LISTED,
};

struct PosChainOptions {
    PosChainMode mode{PosChainMode::VRF_PUBLIC_BLS};
    int stakers{7};                 //!< configured stakers
    int committee_size{7};          //!< -poscommitteesize
    int64_t weight{1000};           //!< each staker's weight, unless weights says otherwise
    std::vector<int64_t> weights;   //!< per-staker weights (missing entries take weight)
    int height{4};                  //!< blocks built above genesis
    int64_t min_stake{0};           //!< -posminstake
    bool anchors{false};            //!< -con_rudezu_anchor (with -validateanchor=0)
    int hardening_height{1};        //!< -poshardeningheight: the certificate seat rule from here
};

struct PosStaker {
    CKey key;                                  //!< leader and VRF key (compressed)
    CPubKey pubkey;
    /** 32 bytes: SHA-256("korvane/pos-bls/v1" || the key's secret), the
     *  committee BLS secret the node derives from the staking key. */
    std::vector<unsigned char> bls_material;
    std::vector<unsigned char> bls_pubkey;     //!< 48 bytes
    std::vector<unsigned char> bls_pop;        //!< 96 bytes
    int64_t weight{0};
    std::string spec;                          //!< its -staker value
};

/** What a block built by the fixture gets wrong (defaults: nothing). */
struct PosBlockFaults {
    std::optional<size_t> leader;              //!< staker index leading instead of the elected leader
    std::optional<uint32_t> time;              //!< header time instead of max(slot opening, parent + 1)
    bool omit_vrf_proof{false};
    bool corrupt_vrf_proof{false};             //!< a proof of another input
    std::optional<std::vector<size_t>> signers;//!< committee positions that sign (default: all)
    std::optional<int32_t> seat_count;         //!< seat total written (-1: none) instead of the true one
    /** Committee position -> BLS key material to sign with instead of the
     *  member's; a member-list entry also carries that material's BLS key
     *  and proof of possession. */
    std::map<size_t, std::vector<unsigned char>> signing_material;
    bool corrupt_aggregate{false};             //!< the aggregate of another message
    /** Member lists only: staker indices listed, with their real VRF
     *  proofs and BLS keys, and signing although the sortition did not draw
     *  them. */
    std::vector<size_t> undrawn_members;
    uint32_t anchor_gain{1};                   //!< anchor height rise over the parent (anchors only)
    std::vector<CTxOut> extra_coinbase_outputs;//!< appended after the payout and the VRF proof
};

class PosTestChain
{
public:
    explicit PosTestChain(const PosChainOptions& options = {});
    ~PosTestChain();
    PosTestChain(const PosTestChain&) = delete;
    PosTestChain& operator=(const PosTestChain&) = delete;

    const PosChainOptions& Options() const { return m_options; }
    const std::vector<PosStaker>& Stakers() const { return m_stakers; }
    /** blocks[h] is the block at height h; blocks[0] the genesis. */
    const std::vector<CBlock>& Blocks() const { return m_blocks; }
    /** The fixture's index entry of height h, and of the last block. */
    const CBlockIndex* Entry(int height) const;
    const CBlockIndex* Tip() const { return Entry(static_cast<int>(m_blocks.size()) - 1); }

    /** Empties the stake registry and adds the stakers again as -staker
     *  specs (for tests that changed it). */
    void RegisterStakers() const;

    /** The staker the sortition elects to lead the block after parent: the
     *  earliest slot, ties to the lowest index. */
    size_t ElectedLeader(const CBlockIndex* parent) const;
    /** Member lists: the staker indices the sortition draws for the block
     *  after parent, in the order of their keys (the committee positions). */
    std::vector<size_t> DrawnMembers(const CBlockIndex* parent) const;
    /** The earliest header time the rules allow leader after parent. */
    int64_t SlotOpenTime(const CBlockIndex* parent, size_t leader) const;
    /** The staker index of a key; none for a stranger. */
    std::optional<size_t> StakerIndex(const CPubKey& key) const;

    /** A fully signed and certified block on parent (default: the tip). */
    CBlock BuildBlock(const PosBlockFaults& faults = {}, const CBlockIndex* parent = nullptr) const;
    /** Signs block (its header is final) as leader and, in the certificate
     *  mode, certifies it as faults say; called by BuildBlock, and again by
     *  tests that edit a block's transactions or header. */
    void Sign(CBlock& block, const CBlockIndex* parent, size_t leader, const PosBlockFaults& faults = {}) const;
    /** Appends block (built on the tip) to the fixture's chain. */
    const CBlockIndex* Append(const CBlock& block);

private:
    void SignMemberList(CBlock& block, const CBlockIndex* parent, const std::vector<unsigned char>& leader_sig,
                        const PosBlockFaults& faults) const;

    struct Saved;
    PosChainOptions m_options;
    std::unique_ptr<Saved> m_saved;
    std::vector<PosStaker> m_stakers;
    std::vector<CBlock> m_blocks;
    std::vector<std::unique_ptr<uint256>> m_hashes;
    std::vector<std::unique_ptr<CBlockIndex>> m_entries;
};

#endif // KORVANE_TEST_UTIL_CHAIN_GENERATED_POS_CHAIN_H
