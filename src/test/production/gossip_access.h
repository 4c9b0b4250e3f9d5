// What committee-gossip tests and the share benchmark need beside the
// producer's public calls: access to its round state (a friend of the
// producer) and a staker's real share of a block at the height after the
// test chain's tip.
#ifndef KORVANE_TEST_PRODUCTION_GOSSIP_ACCESS_H
#define KORVANE_TEST_PRODUCTION_GOSSIP_ACCESS_H

#include <bls/bls.h>
#include <pos/next_height_seed.h>
#include <pos_producer.h>
#include <vrf.h>

#include <test/util/chain/generated_pos_chain.h>

#include <map>
#include <mutex>
#include <span>
#include <vector>

class PosGossipHandlerAccess
{
public:
    /** As if this node's round backed target at height, with no shares yet. */
    static void BackBlock(PosProducer& producer, int32_t height, const uint256& target)
    {
        std::lock_guard<std::mutex> lock(producer.m_round_mutex);
        producer.m_round_height = height;
        producer.m_share_target = target;
        producer.m_shares.clear();
    }
    static std::map<CPubKey, PosShare> Shares(const PosProducer& producer)
    {
        std::lock_guard<std::mutex> lock(producer.m_round_mutex);
        return producer.m_shares;
    }
    static bool Kept(const PosProducer& producer, const CPubKey& member)
    {
        std::lock_guard<std::mutex> lock(producer.m_round_mutex);
        return producer.m_shares.count(member) != 0;
    }
    /** Lets the same share through the duplicate filter again. */
    static void ForgetShares(PosProducer& producer)
    {
        std::lock_guard<std::mutex> lock(producer.m_round_mutex);
        producer.m_seen_shares.clear();
    }
    static size_t Proposals(const PosProducer& producer)
    {
        std::lock_guard<std::mutex> lock(producer.m_round_mutex);
        return producer.m_proposals.size();
    }
    static bool Excluded(const PosProducer& producer, const CPubKey& leader)
    {
        std::lock_guard<std::mutex> lock(producer.m_round_mutex);
        return producer.m_excluded_leaders.count(leader) != 0;
    }
    /** The shares the producer's own keys give for proposal. */
    static std::vector<PosShare> OwnShares(PosProducer& producer, const CBlock& proposal) { return producer.BuildOwnShares(proposal); }
    struct CertificateMaps {
        std::map<uint256, CBlockHeader> certificates;
        std::map<int32_t, uint256> heights;
        std::map<uint256, CBlockHeader> certified;
    };
    static CertificateMaps Certificates(const PosProducer& producer)
    {
        std::lock_guard<std::mutex> lock(producer.m_round_mutex);
        return {producer.m_certificates, producer.m_certificate_heights, producer.m_certified_headers};
    }
};

/** Staker i's share of block_hash for the height after the chain's tip. */
inline PosShare MakeStakerShare(const PosTestChain& chain, size_t i, const uint256& block_hash)
{
    const PosStaker& staker = chain.Stakers().at(i);
    const uint256 seed = NextHeightSeed(chain.Tip());
    PosShare share;
    share.block_hash = block_hash;
    share.member_key = staker.pubkey;
    share.vrf_proof = VrfProve(staker.key, std::span<const unsigned char>(seed.begin(), seed.size()));
    share.bls_pubkey = staker.bls_pubkey;
    share.bls_pop = staker.bls_pop;
    share.bls_sig = BlsSign(staker.bls_material, std::span<const unsigned char>(block_hash.begin(), block_hash.size()));
    return share;
}

#endif // KORVANE_TEST_PRODUCTION_GOSSIP_ACCESS_H
