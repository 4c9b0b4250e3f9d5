// PeerManagerImpl: the one implementation of PeerManager, shared by the
// net_processing*.cpp files (one per area of the protocol).
#ifndef KORVANE_NET_PROCESSING_IMPL_H
#define KORVANE_NET_PROCESSING_IMPL_H

#include <net_processing.h>

#include <addrman.h>
#include <banman.h>
#include <chainparams.h>
#include <txmempool.h>
#include <validation.h>

class PeerManagerImpl final : public PeerManager
{
public:
    PeerManagerImpl(const CChainParameters& chainparams, CConnman& connman, AddrMan& addrman, BanMan* banman,
                    ChainstateManager& chainman, CTxMemPool& pool, bool ignore_incoming_txs);
    ~PeerManagerImpl() override;

    // PeerManager.
    std::optional<std::string> FetchBlock(NodeId peer_id, const CBlockIndex& block_index) override;
    void StartScheduledTasks(CScheduler& scheduler) override;
    bool GetPeerStateStats(NodeId peer_id, PeerStateStats& stats) const override;
    bool RefusesIncomingTxs() override { return m_no_incoming_txs; }
    void AnnounceTransaction(const uint256& txid, const uint256& wtxid, bool force) override;
    void RequestPings() override;
    void SetTipHeight(int height) override { m_tip_height = height; }
    void Misbehaving(NodeId peer_id, int howmuch, const std::string& message) override;
    void CheckForStaleTipAndEvictPeers() override;
    void ProcessMessage(CNode& node, const std::string& msg_type, CDataStream& recv, int64_t time_received_us,
                        const std::atomic<bool>& interrupt) override;

    // NetEventsInterface.
    void SetupNode(CNode& node) override;
    void FinalizeNode(const CNode& node) override;
    bool ProcessMessages(CNode& node, std::atomic<bool>& interrupt) override;
    bool SendMessages(CNode& node) override;

private:
    const CChainParameters& m_chain_params;
    CConnman& m_conn_manager;
    AddrMan& m_addr_manager;
    BanMan* const m_ban_manager;
    ChainstateManager& m_chainstate_manager;
    CTxMemPool& m_tx_pool;
    std::atomic<int> m_tip_height{-1};
    const bool m_no_incoming_txs;
};

#endif // KORVANE_NET_PROCESSING_IMPL_H
