// PosPeers: how the block producer reaches the network. The producer only
// counts connected peers, visits the peers whose version handshake is
// complete and queues a message (command and payload bytes) for one of
// them; the connection manager implements this interface, and tests join
// producers of one process through their own implementation
// (test/production/gossip_fabric.h).
//
// Threads: every call may come from any thread (the "posproducer" thread
// and the message handler). VisitPeers may hold the implementation's own
// peer-list lock while it calls the visitor, so a visitor must not call
// back into VisitPeers nor take a lock that is held around a call into
// this interface; PushMessage from inside a visitor is allowed.
#ifndef KORVANE_POS_PRODUCER_PEERS_H
#define KORVANE_POS_PRODUCER_PEERS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

/** Which side opened a connection. */
enum class PosPeerDirection {
    INBOUND,
    OUTBOUND,
};

/** A peer as the producer sees it while visiting: an identity to send to
 *  and the protocol version both sides speak (payloads are built with it). */
struct PosPeer {
    int64_t id{-1};
    int version{0};
};

class PosPeers
{
public:
    virtual ~PosPeers() = default;

    /** Number of connected peers in one direction. */
    virtual size_t GetNodeCountByDirection(PosPeerDirection direction) const = 0;

    /** Calls visit for every peer whose handshake is complete and that is not
     *  being disconnected, one at a time, on the calling thread. */
    virtual void VisitPeers(const std::function<void(const PosPeer&)>& visit) = 0;

    /** Queues one message for a peer; an unknown or departed peer drops it.
     *  command is the message name ("posshare" …), payload its bytes. */
    virtual void PushMessage(const PosPeer& peer, const std::string& command, std::vector<unsigned char> payload) = 0;
};

#endif // KORVANE_POS_PRODUCER_PEERS_H
