// The publishing notifiers: PUB sockets shared by address, and the five
// topics. Every notification is one three-frame message: the topic, the
// body, and the notifier's own 4-byte little-endian counter (from 0, one
// step per message handed to the library; a failed send uses none).
//
// Bodies: "hashblock"/"hashtx" the 32 hash bytes in text order (reversed
// from storage order); "rawblock"/"rawtx" the serialization (without
// witness when -rpcserialversion=0); "sequence" the reversed hash, a label
// byte (C, D, A, R) and, for A and R, the 8-byte little-endian mempool
// sequence.
//
// A message is either handed to the library whole or not at all: all three
// frames are built before the first is sent, and a send cut by a signal is
// retried. When a frame after the first still fails, the socket holds a
// partial message that would glue itself to the next one, so the socket is
// marked broken: every notifier on it must be dropped (the interface does).
//
// Threads: Initialize and Shutdown run on the start-up/shutdown thread or
// the event thread, notifications on the event thread, never overlapping.
#ifndef KORVANE_ZMQ_ZMQPUBLISHNOTIFIER_H
#define KORVANE_ZMQ_ZMQPUBLISHNOTIFIER_H

#include <zmq/zmqabstractnotifier.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include <zmq.h>

class CBlock;
class CBlockIndex;

/** Reads the block of an index entry from block storage; false when it
 *  cannot. The raw block notifier calls it with g_chain_lock held. */
using ZmqBlockReader = std::function<bool(CBlock& block, const CBlockIndex& index)>;

/** One frame of a message. */
struct ZmqFrame {
    const void* data;
    size_t size;
};

/** Outcome of SendMultipart. */
enum class ZmqSendResult {
    SENT,     //!< every frame handed over
    NOT_SENT, //!< nothing handed over; the socket is untouched
    PARTIAL,  //!< some frames handed over: the socket is broken
};

/** Sends the frames as one multipart message. */
ZmqSendResult SendMultipart(void* sock, std::initializer_list<ZmqFrame> frames);

/** True when a partial message was left on the socket. */
bool IsZmqSocketBroken(const void* sock);

class CZMQAbstractPublishNotifier : public CZMQAbstractNotifier
{
public:
    bool Initialize(void* pcontext) override;
    void Shutdown() override;

    /** Sends (topic, body, counter); false when not sent. */
    bool PublishMessage(const char* command, const void* data, size_t size);

    uint32_t NextSequence() const { return nSequence; }

protected:
    /** Sends (topic, body, counter) with the body serialized straight into
     *  the library's buffer, in the RPC form read at Initialize
     *  (-rpcserialversion). */
    template <typename T>
    bool PublishSerialized(const char* command, const T& object);

private:
    /** Sends (topic, body, counter); takes the body message over. */
    bool PublishBody(const char* command, zmq_msg_t& body);

    uint32_t nSequence{0};
    int m_serialization_flags{0};

};

class CZMQPublishHashBlockNotifier : public CZMQAbstractPublishNotifier
{
public:
    bool NotifyBlock(const CBlockIndex* pindex) override;
};

class CZMQPublishHashTransactionNotifier : public CZMQAbstractPublishNotifier
{
public:
    bool NotifyTransaction(const CTransaction& transaction) override;
};

class CZMQPublishRawBlockNotifier : public CZMQAbstractPublishNotifier
{
public:
    explicit CZMQPublishRawBlockNotifier(ZmqBlockReader read_block) : m_read_block(std::move(read_block)) {}
    bool NotifyBlock(const CBlockIndex* pindex) override;

private:
    ZmqBlockReader m_read_block;
};

class CZMQPublishRawTransactionNotifier : public CZMQAbstractPublishNotifier
{
public:
    bool NotifyTransaction(const CTransaction& transaction) override;
};

class CZMQPublishSequenceNotifier : public CZMQAbstractPublishNotifier
{
public:
    bool NotifyBlockConnect(const CBlockIndex* pindex) override;
    bool NotifyBlockDisconnect(const CBlockIndex* pindex) override;
    bool NotifyTransactionAcceptance(const CTransaction& transaction, uint64_t mempool_sequence) override;
    bool NotifyTransactionRemoval(const CTransaction& transaction, uint64_t mempool_sequence) override;
};

#endif // KORVANE_ZMQ_ZMQPUBLISHNOTIFIER_H
