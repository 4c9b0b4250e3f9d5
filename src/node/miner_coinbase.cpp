// The coinbase operations on a block template: the witness commitment and
// its nonce, the extra-nonce bump and the rebuild of the commitment after a
// caller replaced the block's transactions, and the block weight.
#include <node/miner.h>

#include <chain.h>
#include <chainparams.h>
#include <consensus/merkle.h>
#include <consensus/params.h>
#include <crypto/sha256.h>
#include <pos/policy_asset.h>
#include <serialize.h>
#include <validation_chainstate.h>
#include <validation_checks.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace node {

namespace {

/** The nonce the witness commitment is computed with: 32 zero bytes. */
const std::vector<unsigned char> WITNESS_NONCE(32, 0x00);

constexpr unsigned char COMMITMENT_HEADER[6] = {0x6a, 0x24, 0xaa, 0x21, 0xa9, 0xed};

/** Minimal little-endian bytes of a non-negative number, with one extra
 *  zero byte when the top bit of the last byte is set; empty for 0. */
std::vector<unsigned char> MinimalNumberBytes(uint64_t value)
{
    std::vector<unsigned char> out;
    while (value != 0) {
        out.push_back(static_cast<unsigned char>(value & 0xff));
        value >>= 8;
    }
    if (!out.empty() && (out.back() & 0x80) != 0) out.push_back(0x00);
    return out;
}

/** The remembered parent of the last extra-nonce bump; callers hold g_chain_lock. */
uint256 g_extra_nonce_parent;

} // namespace

uint64_t TemplateBlockWeight(const CBlock& block)
{
    const uint64_t stripped = GetSerializeSize(block, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS);
    const uint64_t full = GetSerializeSize(block, NET_PROTOCOL_VERSION);
    return stripped * 3 + full;
}

void SetCoinbaseWitnessNonce(CBlock& block, const CBlockIndex* pindexPrev, const Consensus::Params& consensus)
{
    if (block.vtx.empty()) return;
    if (GetWitnessCommitmentIndex(block) < 0) return;
    const int height = pindexPrev == nullptr ? 0 : pindexPrev->nHeight + 1;
    if (height < consensus.segwit_height) return;
    if (block.vtx[0]->HasWitness()) return;
    CMutableTransaction coinbase(*block.vtx[0]);
    coinbase.witness.vtxinwit.resize(1);
    coinbase.witness.vtxinwit[0].scriptWitness.stack = {WITNESS_NONCE};
    block.vtx[0] = MakeTransactionRef(std::move(coinbase));
}

std::vector<unsigned char> AppendWitnessCommitment(CBlock& block, const CBlockIndex* pindexPrev, const Consensus::Params& consensus)
{
    std::vector<unsigned char> result;
    if (block.vtx.empty()) throw std::logic_error("AppendWitnessCommitment: block without a coinbase");
    if (GetWitnessCommitmentIndex(block) < 0) {
        // The placeholder is in place before the root is taken, so that the
        // root covers the coinbase in its final shape.
        CMutableTransaction with_placeholder(*block.vtx[0]);
        with_placeholder.vout.emplace_back();
        block.vtx[0] = MakeTransactionRef(std::move(with_placeholder));

        const uint256 root = BlockWitnessMerkleRoot(block);
        unsigned char commitment[32];
        CSHA256().Write(root.begin(), 32).Write(WITNESS_NONCE.data(), 32).Finalize(commitment);
        CSHA256().Write(commitment, 32).Finalize(commitment);

        result.assign(std::begin(COMMITMENT_HEADER), std::end(COMMITMENT_HEADER));
        result.insert(result.end(), std::begin(commitment), std::end(commitment));
        const CScript script(result.begin(), result.end());

        CMutableTransaction committed(*block.vtx[0]);
        CTxOut& out = committed.vout.back();
        out.nAsset = CBlindableAsset(g_policy_asset);
        out.nValue = CBlindableValue(0);
        out.nNonce = CConfidentialNonce();
        out.scriptPubKey = script;
        block.vtx[0] = MakeTransactionRef(std::move(committed));
    }
    SetCoinbaseWitnessNonce(block, pindexPrev, consensus);
    return result;
}

void BumpCoinbaseExtraNonce(CBlock& block, const CBlockIndex* pindexPrev, unsigned int& extra_nonce)
{
    if (g_extra_nonce_parent != block.hashPrevBlock) {
        extra_nonce = 0;
        g_extra_nonce_parent = block.hashPrevBlock;
    }
    ++extra_nonce;
    const int height = pindexPrev->nHeight + 1;
    CMutableTransaction coinbase(*block.vtx[0]);
    CScript script;
    script << int64_t(height) << MinimalNumberBytes(extra_nonce);
    if (script.size() > 100) throw std::logic_error("BumpCoinbaseExtraNonce: coinbase script over 100 bytes");
    coinbase.vin[0].scriptSig = script;
    block.vtx[0] = MakeTransactionRef(std::move(coinbase));
    block.hashMerkleRoot = BlockMerkleRoot(block);
}

void RebuildCoinbaseCommitments(CBlock& block, ChainstateManager& chainman)
{
    CMutableTransaction coinbase(*block.vtx[0]);
    for (size_t i = coinbase.vout.size(); i-- > 0;) {
        const CScript& script = coinbase.vout[i].scriptPubKey;
        if (script.size() >= 38 && std::equal(std::begin(COMMITMENT_HEADER), std::end(COMMITMENT_HEADER), script.begin())) {
            coinbase.vout.erase(coinbase.vout.begin() + std::ptrdiff_t(i));
            if (i < coinbase.witness.vtxoutwit.size()) {
                coinbase.witness.vtxoutwit.erase(coinbase.witness.vtxoutwit.begin() + std::ptrdiff_t(i));
            }
            break;
        }
    }
    block.vtx[0] = MakeTransactionRef(std::move(coinbase));
    const CBlockIndex* prev = nullptr;
    {
        ChainLock lock(g_chain_lock);
        prev = chainman.m_blockman.LookupBlockIndex(block.hashPrevBlock);
    }
    (void)AppendWitnessCommitment(block, prev, Params().GetConsensus());
    block.hashMerkleRoot = BlockMerkleRoot(block);
}

} // namespace node
