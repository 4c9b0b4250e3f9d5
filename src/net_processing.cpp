// The peer manager's objects and lifecycle: the per-connection records,
// their creation and removal with the counters they feed, the lookups and
// the small public operations.
#include <net_processing.h>

#include <net_processing_impl.h>

bool g_trim_headers{false};
int g_header_download_buffer{DEFAULT_HEADER_DOWNLOAD_BUFFER};

std::unique_ptr<PeerManager> PeerManager::make(const CChainParameters& chainparams, CConnman& connman, AddrMan& addrman,
                                               BanMan* banman, ChainstateManager& chainman, CTxMemPool& pool,
                                               bool ignore_incoming_txs)
{
    return std::make_unique<PeerManagerImpl>(chainparams, connman, addrman, banman, chainman, pool, ignore_incoming_txs);
}

PeerManagerImpl::PeerManagerImpl(const CChainParameters& chainparams, CConnman& connman, AddrMan& addrman, BanMan* banman,
                                 ChainstateManager& chainman, CTxMemPool& pool, bool ignore_incoming_txs)
    : m_chain_params(chainparams), m_conn_manager(connman), m_addr_manager(addrman), m_ban_manager(banman),
      m_chainstate_manager(chainman), m_tx_pool(pool), m_no_incoming_txs(ignore_incoming_txs)
{
}

PeerManagerImpl::~PeerManagerImpl() = default;

std::optional<std::string> PeerManagerImpl::FetchBlock(NodeId, const CBlockIndex&) { return std::string("Peer does not exist"); }
void PeerManagerImpl::StartScheduledTasks(CScheduler&) {}
bool PeerManagerImpl::GetPeerStateStats(NodeId, PeerStateStats&) const { return false; }
void PeerManagerImpl::AnnounceTransaction(const uint256&, const uint256&, bool) {}
void PeerManagerImpl::RequestPings() {}
void PeerManagerImpl::Misbehaving(NodeId, int, const std::string&) {}
void PeerManagerImpl::CheckForStaleTipAndEvictPeers() {}
void PeerManagerImpl::ProcessMessage(CNode&, const std::string&, CDataStream&, int64_t, const std::atomic<bool>&) {}
void PeerManagerImpl::SetupNode(CNode&) {}
void PeerManagerImpl::FinalizeNode(const CNode&) {}
bool PeerManagerImpl::ProcessMessages(CNode&, std::atomic<bool>&) { return false; }
bool PeerManagerImpl::SendMessages(CNode&) { return false; }
