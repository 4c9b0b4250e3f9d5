/*
 * Computes the block id and the roots that commit to the federation parameters, and formats proofs
 * and blocks as text. Roots are built bottom up: serialized fields become leaf hashes, leaves
 * become an entry root, and the current and proposed entry roots are combined into one.
 */
#include <primitives/block.h>

#include <consensus/merkle.h>
#include <hash.h>
#include <tinyformat.h>
#include <util/strencodings.h>

std::string CProof::ToString() const
{
    return tinyformat::format("CProof(challenge=%s, solution=%s)", ToHexString(challenge), ToHexString(solution));
}

uint256 ConsensusParamEntry::CalculateExtraRoot() const
{
    std::vector<uint256> leaves;
    leaves.reserve(3);
    // Leaf order is part of the commitment: swapping two pushes changes the root of every full
    // entry whose two leaves differ.
    leaves.push_back(SerializeHash(m_fedpeg_program, SER_GETHASH, 0));
    leaves.push_back(SerializeHash(m_fedpegscript, SER_GETHASH, 0));
    leaves.push_back(SerializeHash(m_extension_space, SER_GETHASH, 0));
    return ComputeFastMerkleRoot(leaves);
}

uint256 ConsensusParamEntry::CalculateRoot() const
{
    if (m_type == NULL_PARAMS) return uint256();
    std::vector<uint256> compact_leaves;
    compact_leaves.reserve(2);
    compact_leaves.push_back(SerializeHash(m_signblockscript, SER_GETHASH, 0));
    compact_leaves.push_back(SerializeHash(m_max_block_witness, SER_GETHASH, 0));
    const uint256 compact_root = ComputeFastMerkleRoot(compact_leaves);

    uint256 extra_root;
    // A compact entry carries the root of the fields it omits, while a full entry derives it from
    // them. Both forms of the same parameters therefore give the same root when the stored value
    // matches.
    if (m_type == COMPACT_PARAMS) {
        extra_root = m_extra_root;
    } else if (m_type == FULL_PARAMS) {
        extra_root = CalculateExtraRoot();
    }
    return ComputeFastMerkleRoot({compact_root, extra_root});
}

uint256 DynamicFederationParams::CalculateRoot() const
{
    if (IsNull()) return uint256();
    return ComputeFastMerkleRoot({m_current.CalculateRoot(), m_proposed.CalculateRoot()});
}

bool CBlockHeader::IsNull() const
{
    // On signed chains either a challenge or non-null parameters make the header non-null; nBits
    // is not consulted.
    if (g_signed_blocks) return proof.IsNull() && m_dynafed_params.IsNull();
    return nBits == 0;
}

uint256 CBlockHeader::GetHash() const
{
    // Hashed afresh on each call, with nothing cached, so field changes take effect at once.
    return SerializeHash(*this, SER_GETHASH, NET_PROTOCOL_VERSION);
}

std::string CBlock::ToString() const
{
    std::string s = tinyformat::format("CBlock(hash=%s, ver=0x%08x, hashPrevBlock=%s, hashMerkleRoot=%s, nTime=%u, nBits=%08x, nNonce=%u, proof=%u, vtx=%u)\n",
                                       GetHash().ToString(), nVersion, hashPrevBlock.ToString(), hashMerkleRoot.ToString(), nTime, nBits, nNonce,
                                       proof.ToString(), vtx.size());
    // Each entry is dereferenced, so vtx must hold no null pointers.
    for (const auto& tx : vtx) s += "  " + tx->ToString() + "\n";
    return s;
}
