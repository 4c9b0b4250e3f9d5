// A ZeroMQ notifier: one topic published on one endpoint.
//
// The interface (zmqnotificationinterface.h) configures a notifier (type,
// address, hwm), initializes it once against its context, calls its notify
// operations from the validation event thread, and shuts it down once. A
// notify operation answers true to stay, false to be dropped; the defaults
// ignore the event and answer true. Destroying a notifier whose socket is
// still open is a programming error.
#ifndef KORVANE_ZMQ_ZMQABSTRACTNOTIFIER_H
#define KORVANE_ZMQ_ZMQABSTRACTNOTIFIER_H

#include <primitives/transaction.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CBlockIndex;
class CZMQAbstractNotifier;

using CZMQNotifierFactory = std::function<std::unique_ptr<CZMQAbstractNotifier>()>;

class CZMQAbstractNotifier
{
public:
    static constexpr int DEFAULT_ZMQ_SNDHWM{1000};

    CZMQAbstractNotifier() = default;
    virtual ~CZMQAbstractNotifier();

    template <typename T>
    static std::unique_ptr<CZMQAbstractNotifier> Create()
    {
        return std::make_unique<T>();
    }

    const std::string& GetType() const { return type; }
    void SetType(const std::string& t) { type = t; }
    const std::string& GetAddress() const { return address; }
    void SetAddress(const std::string& a) { address = a; }
    int GetOutboundMessageHighWaterMark() const { return hwm; }
    void SetOutboundMessageHighWaterMark(int sndhwm) { hwm = sndhwm; }
    /** The socket handle; null before Initialize and after Shutdown. */
    void* GetSocket() const { return psocket; }

    virtual bool Initialize(void* pcontext) = 0;
    virtual void Shutdown() = 0;

    /** The new active tip. */
    virtual bool NotifyBlock(const CBlockIndex* pindex) { return true; }
    virtual bool NotifyBlockConnect(const CBlockIndex* pindex) { return true; }
    virtual bool NotifyBlockDisconnect(const CBlockIndex* pindex) { return true; }
    virtual bool NotifyTransactionAcceptance(const CTransaction& transaction, uint64_t mempool_sequence) { return true; }
    virtual bool NotifyTransactionRemoval(const CTransaction& transaction, uint64_t mempool_sequence) { return true; }
    /** A transaction accepted to the mempool, or one of a connected or
     *  disconnected block. */
    virtual bool NotifyTransaction(const CTransaction& transaction) { return true; }

protected:
    void* psocket{nullptr};
    std::string type;
    std::string address;
    int hwm{DEFAULT_ZMQ_SNDHWM};
};

#endif // KORVANE_ZMQ_ZMQABSTRACTNOTIFIER_H
