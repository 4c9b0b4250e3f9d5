// Best-chain activation's record of what one step connected: the entries
// and blocks in connection order, announced on the event bus once the step
// is over. The list always ends with one empty slot, which the next
// connection fills before it appends a fresh one.
#ifndef KORVANE_VALIDATION_ACTIVATE_H
#define KORVANE_VALIDATION_ACTIVATE_H

#include <chain.h>
#include <primitives/block.h>

#include <memory>
#include <vector>

struct PerBlockConnectTrace {
    CBlockIndex* pindex{nullptr};
    std::shared_ptr<const CBlock> pblock;
};

class ConnectTrace
{
public:
    ConnectTrace() : m_blocks(1) {}

    /** Fills the empty slot and appends a new one. */
    void BlockConnected(CBlockIndex* pindex, std::shared_ptr<const CBlock> pblock);
    /** The connected blocks in order (the empty slot dropped). */
    std::vector<PerBlockConnectTrace>& GetBlocksConnected();

private:
    std::vector<PerBlockConnectTrace> m_blocks;
};

/** Blocks connected per batch of an activation step. */
static constexpr int ACTIVATION_BATCH_SIZE = 32;
/** Pending event-bus callbacks above which activation waits for delivery. */
static constexpr size_t MAX_PENDING_VALIDATION_CALLBACKS = 10;

#endif // KORVANE_VALIDATION_ACTIVATE_H
