// The block header and the block.
//
// The header has two wire forms. The plain form carries, by the chain's mode
// flags, the height, the parent-chain anchor, and either the block proof
// (challenge and solution) or nBits and nNonce. The dynamic-federation form,
// marked by the version's top bit on the wire, always carries the height and
// the two parameter entries, then the block-signing witness. The block id
// never covers the proof's solution or the block-signing witness.
//
// Reading sets every field of the header: fields the form read does not
// carry are reset, never left over from an earlier use of the object.
#ifndef KORVANE_PRIMITIVES_BLOCK_H
#define KORVANE_PRIMITIVES_BLOCK_H

#include <crypto/check.h>
#include <primitives/chainmode.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <serialize.h>
#include <uint256.h>

#include <cassert>
#include <cstdint>
#include <string>
#include <vector>

/** The signed-block proof: the script the block must satisfy and the data that satisfies it. */
class CProof
{
public:
    CScript challenge;
    CScript solution;

    CProof() = default;
    CProof(CScript challengeIn, CScript solutionIn) : challenge(std::move(challengeIn)), solution(std::move(solutionIn)) {}

    SERIALIZE_METHODS(CProof, obj) { READWRITE(obj.challenge, obj.solution); }

    void SetNull()
    {
        challenge.clear();
        solution.clear();
    }
    bool IsNull() const { return challenge.empty(); }

    friend bool operator==(const CProof& a, const CProof& b) { return a.challenge == b.challenge && a.solution == b.solution; }
    friend bool operator!=(const CProof& a, const CProof& b) { return !(a == b); }

    std::string ToString() const;
};

/** One dynamic-federation parameter entry: null (0), compact (1) or full (2). */
class ConsensusParamEntry
{
public:
    static constexpr unsigned char NULL_PARAMS = 0;
    static constexpr unsigned char COMPACT_PARAMS = 1;
    static constexpr unsigned char FULL_PARAMS = 2;

    unsigned char m_type{NULL_PARAMS};
    CScript m_signblockscript;
    uint32_t m_max_block_witness{0};
    CScript m_fedpeg_program;
    CScript m_fedpegscript;
    std::vector<std::vector<unsigned char>> m_extension_space;
    uint256 m_extra_root;

    ConsensusParamEntry() = default;
    /** A full entry. */
    ConsensusParamEntry(const CScript& signblockscript, uint32_t max_block_witness, const CScript& fedpeg_program,
                        const CScript& fedpegscript, const std::vector<std::vector<unsigned char>>& extension_space)
        : m_type(FULL_PARAMS), m_signblockscript(signblockscript), m_max_block_witness(max_block_witness),
          m_fedpeg_program(fedpeg_program), m_fedpegscript(fedpegscript), m_extension_space(extension_space) {}

    void SetNull()
    {
        m_type = NULL_PARAMS;
        m_signblockscript.clear();
        m_max_block_witness = 0;
        m_fedpeg_program.clear();
        m_fedpegscript.clear();
        m_extension_space.clear();
        m_extra_root.SetNull();
    }

    template <typename Stream> void Serialize(Stream& s) const
    {
        ::Serialize(s, m_type);
        switch (m_type) {
        case NULL_PARAMS:
            return;
        case COMPACT_PARAMS:
            ::Serialize(s, m_signblockscript);
            ::Serialize(s, m_max_block_witness);
            ::Serialize(s, m_extra_root);
            return;
        case FULL_PARAMS:
            ::Serialize(s, m_signblockscript);
            ::Serialize(s, m_max_block_witness);
            ::Serialize(s, m_fedpeg_program);
            ::Serialize(s, m_fedpegscript);
            ::Serialize(s, m_extension_space);
            return;
        default:
            KORVANE_CRYPTO_ASSERT(false && "Invalid consensus parameter entry type");
        }
    }

    template <typename Stream> void Unserialize(Stream& s)
    {
        unsigned char type = ser_readdata8(s);
        SetNull();
        m_type = type;
        switch (m_type) {
        case NULL_PARAMS:
            return;
        case COMPACT_PARAMS:
            ::Unserialize(s, m_signblockscript);
            ::Unserialize(s, m_max_block_witness);
            ::Unserialize(s, m_extra_root);
            return;
        case FULL_PARAMS:
            ::Unserialize(s, m_signblockscript);
            ::Unserialize(s, m_max_block_witness);
            ::Unserialize(s, m_fedpeg_program);
            ::Unserialize(s, m_fedpegscript);
            ::Unserialize(s, m_extension_space);
            return;
        default:
            ThrowIoFailure("Invalid consensus parameter entry type");
        }
    }

    /** Null: type 0 and every field empty or zero (m_extra_root plays no part). */
    bool IsNull() const
    {
        return m_type == NULL_PARAMS && m_signblockscript.empty() && m_max_block_witness == 0 && m_fedpeg_program.empty() &&
               m_fedpegscript.empty() && m_extension_space.empty();
    }

    /** Root of the entry: zero for type 0, else FMR(compact root, extra root). */
    uint256 CalculateRoot() const;
    /** FMR of the leaves of the peg program, the peg script and the extension space. */
    uint256 CalculateExtraRoot() const;

    friend bool operator==(const ConsensusParamEntry& a, const ConsensusParamEntry& b)
    {
        return a.m_type == b.m_type && a.m_signblockscript == b.m_signblockscript && a.m_max_block_witness == b.m_max_block_witness &&
               a.m_fedpeg_program == b.m_fedpeg_program && a.m_fedpegscript == b.m_fedpegscript &&
               a.m_extension_space == b.m_extension_space && a.m_extra_root == b.m_extra_root;
    }
    friend bool operator!=(const ConsensusParamEntry& a, const ConsensusParamEntry& b) { return !(a == b); }
};

/** The parameters in force (m_current) and those proposed (m_proposed). */
class DynamicFederationParams
{
public:
    ConsensusParamEntry m_current;
    ConsensusParamEntry m_proposed;

    DynamicFederationParams() = default;
    DynamicFederationParams(const ConsensusParamEntry& current, const ConsensusParamEntry& proposed) : m_current(current), m_proposed(proposed) {}

    SERIALIZE_METHODS(DynamicFederationParams, obj) { READWRITE(obj.m_current, obj.m_proposed); }

    bool IsNull() const { return m_current.IsNull() && m_proposed.IsNull(); }
    void SetNull()
    {
        m_current.SetNull();
        m_proposed.SetNull();
    }
    /** Zero when null, else FMR(current root, proposed root). */
    uint256 CalculateRoot() const;

    friend bool operator==(const DynamicFederationParams& a, const DynamicFederationParams& b)
    {
        return a.m_current == b.m_current && a.m_proposed == b.m_proposed;
    }
    friend bool operator!=(const DynamicFederationParams& a, const DynamicFederationParams& b) { return !(a == b); }
};

class CBlockHeader
{
public:
    /** On the wire, marks the dynamic-federation form; never set in memory after a read. */
    static constexpr uint32_t DYNAFED_HF_MASK = 0x80000000;

    int32_t nVersion{0};
    uint256 hashPrevBlock;
    uint256 hashMerkleRoot;
    uint32_t nTime{0};
    uint32_t nHeight{0};
    uint32_t nAnchorHeight{0};
    uint256 hashAnchorBlock;
    uint32_t nBits{0};
    uint32_t nNonce{0};
    CProof proof;
    DynamicFederationParams m_dynafed_params;
    CWitnessStack m_signblock_witness;

    CBlockHeader() = default;

    /** Resets every field, the parameters and the block-signing witness included. */
    void SetNull()
    {
        nVersion = 0;
        hashPrevBlock.SetNull();
        hashMerkleRoot.SetNull();
        nTime = 0;
        nHeight = 0;
        nAnchorHeight = 0;
        hashAnchorBlock.SetNull();
        nBits = 0;
        nNonce = 0;
        proof.SetNull();
        m_dynafed_params.SetNull();
        m_signblock_witness.SetNull();
    }
    bool IsNull() const;

    template <typename Stream> void Serialize(Stream& s) const
    {
        const bool is_dynafed = !m_dynafed_params.IsNull();
        uint32_t version = uint32_t(nVersion);
        if (is_dynafed) version |= DYNAFED_HF_MASK;
        ::Serialize(s, version);
        ::Serialize(s, hashPrevBlock);
        ::Serialize(s, hashMerkleRoot);
        ::Serialize(s, nTime);
        const bool for_hash = (s.GetType() & SER_GETHASH) != 0;
        const bool no_witness = (s.GetVersion() & VERSION_NO_WITNESS) != 0;
        if (is_dynafed) {
            ::Serialize(s, nHeight);
            if (g_con_rudezu_anchor) {
                ::Serialize(s, nAnchorHeight);
                ::Serialize(s, hashAnchorBlock);
            }
            ::Serialize(s, m_dynafed_params);
            if (!for_hash && !no_witness) ::Serialize(s, m_signblock_witness.stack);
            return;
        }
        if (g_con_blockheightinheader) ::Serialize(s, nHeight);
        if (g_con_rudezu_anchor) {
            ::Serialize(s, nAnchorHeight);
            ::Serialize(s, hashAnchorBlock);
        }
        if (g_signed_blocks) {
            ::Serialize(s, proof.challenge);
            if (!for_hash && !(g_con_pos && no_witness)) ::Serialize(s, proof.solution);
        } else {
            ::Serialize(s, nBits);
            ::Serialize(s, nNonce);
        }
    }

    template <typename Stream> void Unserialize(Stream& s)
    {
        uint32_t version;
        ::Unserialize(s, version);
        SetNull();
        const bool is_dynafed = (version & DYNAFED_HF_MASK) != 0;
        nVersion = int32_t(version & ~DYNAFED_HF_MASK);
        ::Unserialize(s, hashPrevBlock);
        ::Unserialize(s, hashMerkleRoot);
        ::Unserialize(s, nTime);
        const bool for_hash = (s.GetType() & SER_GETHASH) != 0;
        const bool no_witness = (s.GetVersion() & VERSION_NO_WITNESS) != 0;
        if (is_dynafed) {
            ::Unserialize(s, nHeight);
            if (g_con_rudezu_anchor) {
                ::Unserialize(s, nAnchorHeight);
                ::Unserialize(s, hashAnchorBlock);
            }
            ::Unserialize(s, m_dynafed_params);
            if (!for_hash && !no_witness) ::Unserialize(s, m_signblock_witness.stack);
            return;
        }
        if (g_con_blockheightinheader) ::Unserialize(s, nHeight);
        if (g_con_rudezu_anchor) {
            ::Unserialize(s, nAnchorHeight);
            ::Unserialize(s, hashAnchorBlock);
        }
        if (g_signed_blocks) {
            ::Unserialize(s, proof.challenge);
            if (!for_hash && !(g_con_pos && no_witness)) ::Unserialize(s, proof.solution);
        } else {
            ::Unserialize(s, nBits);
            ::Unserialize(s, nNonce);
        }
    }

    /** The block id: double SHA-256 of the hashing form (SER_GETHASH, 70016). */
    uint256 GetHash() const;

    int64_t GetBlockTime() const { return int64_t(nTime); }

    friend bool operator==(const CBlockHeader& a, const CBlockHeader& b)
    {
        return a.nVersion == b.nVersion && a.hashPrevBlock == b.hashPrevBlock && a.hashMerkleRoot == b.hashMerkleRoot &&
               a.nTime == b.nTime && a.nHeight == b.nHeight && a.nAnchorHeight == b.nAnchorHeight &&
               a.hashAnchorBlock == b.hashAnchorBlock && a.nBits == b.nBits && a.nNonce == b.nNonce && a.proof == b.proof &&
               a.m_dynafed_params == b.m_dynafed_params && a.m_signblock_witness == b.m_signblock_witness;
    }
};

class CBlock : public CBlockHeader
{
public:
    std::vector<SharedTransaction> vtx;
    /** Memory only, never serialized: the block passed the full
     *  context-free block checks (proof and merkle root). */
    mutable bool fChecked{false};

    CBlock() = default;
    explicit CBlock(const CBlockHeader& header) : CBlockHeader(header) {}

    template <typename Stream> void Serialize(Stream& s) const
    {
        CBlockHeader::Serialize(s);
        ::Serialize(s, vtx);
    }
    template <typename Stream> void Unserialize(Stream& s)
    {
        CBlockHeader::Unserialize(s);
        ::Unserialize(s, vtx);
        fChecked = false;
    }

    void SetNull()
    {
        CBlockHeader::SetNull();
        vtx.clear();
        fChecked = false;
    }
    CBlockHeader GetBlockHeader() const { return *this; }

    std::string ToString() const;
};

#endif // KORVANE_PRIMITIVES_BLOCK_H
