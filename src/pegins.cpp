/*
 * Builds the peg-in witness stack and two standard script forms. Both BuildPeginWitnessStack
 * overloads serialize their transaction and merkle block with NoWitnessBytes and pass the bytes to
 * Stack, which puts them behind the four other fields. The two script functions hash the script
 * they are given and wrap the digest in an output script.
 */
#include <pegins.h>

#include <crypto/ripemd160.h>
#include <crypto/sha256.h>
#include <streams.h>

namespace {
template <typename T> std::vector<unsigned char> NoWitnessBytes(const T& obj)
{
    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS);
    ss << obj;
    const auto* p = reinterpret_cast<const unsigned char*>(ss.data());
    return std::vector<unsigned char>(p, p + ss.size());
}

CWitnessStack Stack(CAmount value, const CAsset& asset, const uint256& genesis_hash, const CScript& claim_script,
                    std::vector<unsigned char> tx_bytes, std::vector<unsigned char> proof_bytes)
{
    CDataStream amount(SER_NETWORK, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS);
    amount << value;
    // The test also guards the a + 8 below, which would read past the buffer if fewer bytes had
    // been written.
    if (amount.size() != 8) ThrowIoFailure("Amount serialization is invalid.");
    const auto* a = reinterpret_cast<const unsigned char*>(amount.data());
    CWitnessStack stack;
    // Only its position identifies an item, so the order must stay amount, asset, genesis hash,
    // claim script, transaction, proof.
    stack.stack.emplace_back(a, a + 8);
    stack.stack.emplace_back(asset.begin(), asset.end());
    stack.stack.emplace_back(genesis_hash.begin(), genesis_hash.end());
    stack.stack.emplace_back(claim_script.begin(), claim_script.end());
    stack.stack.push_back(std::move(tx_bytes));
    stack.stack.push_back(std::move(proof_bytes));
    return stack;
}
} // namespace

CWitnessStack BuildPeginWitnessStack(CAmount value, const CAsset& asset, const uint256& genesis_hash, const CScript& claim_script,
                                     const Sidechain::Rudezu::SharedTransaction& tx, const ParentMerkleBlock& merkle_block)
{
    return Stack(value, asset, genesis_hash, claim_script, NoWitnessBytes(*tx), NoWitnessBytes(merkle_block));
}

CWitnessStack BuildPeginWitnessStack(CAmount value, const CAsset& asset, const uint256& genesis_hash, const CScript& claim_script,
                                     const SharedTransaction& tx, const MerkleBlock& merkle_block)
{
    return Stack(value, asset, genesis_hash, claim_script, NoWitnessBytes(*tx), NoWitnessBytes(merkle_block));
}

// The program is a single SHA256 of the script, so the result is 34 bytes: 0x00, 0x20 and the
// digest.
CScript WitnessV0ScriptHashScript(const CScript& script)
{
    unsigned char program[32];
    CSHA256().Write(script.data(), script.size()).Finalize(program);
    CScript out;
    out << OP_0 << std::span<const unsigned char>(program, 32);
    return out;
}

// Hashes with SHA256 and then RIPEMD160, which gives 23 bytes: OP_HASH160, 0x14, the 20-byte
// digest and OP_EQUAL.
CScript ScriptHashScript(const CScript& script)
{
    unsigned char sha[32], h160[20];
    CSHA256().Write(script.data(), script.size()).Finalize(sha);
    CRIPEMD160().Write(sha, 32).Finalize(h160);
    CScript out;
    out << OP_HASH160 << std::span<const unsigned char>(h160, 20) << OP_EQUAL;
    return out;
}
