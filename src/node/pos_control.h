// Producer control: switching autonomous block production on at run time
// (EnablePosProducer, for the wallet's staker-key handover and the
// "startposproducer" command), and the node's start-up and shutdown steps
// of the producer.
//
// Run-time enabling adds keys to the running producer, or creates and starts
// one, and records the choice in the dynamic settings ("posproducer" true,
// "posproducerkey" the WIF text of every key held) so that the next start
// runs the producer again with the same keys. The settings file is written
// owner-only from its creation on. No result, error text or log line of
// this unit carries key bytes or their WIF text.
//
// All three calls are serialised by one process-wide mutex, so two threads
// enabling production at once end with one producer holding both threads'
// keys, and shutdown never races a run-time start.
#ifndef KORVANE_NODE_POS_CONTROL_H
#define KORVANE_NODE_POS_CONTROL_H

#include <key.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ArgsManager;
class CTxMemPool;
class ChainstateManager;
class PosPeers;
class PosProducer;

namespace node {

/** The node's services the producer is built on and the slot that owns it
 *  (the node context's members of the same names). */
struct PosProducerServices {
    ChainstateManager* chainman{nullptr};
    CTxMemPool* mempool{nullptr};
    PosPeers* connman{nullptr};            //!< null: no peers
    ArgsManager* args{nullptr};            //!< null: the process-wide g_args
    std::unique_ptr<PosProducer> pos_producer;
};

/** What EnablePosProducer did. */
struct PosControlResult {
    bool producing{false}; //!< a producer exists after the call
    int32_t keys{0};       //!< distinct keys the producer holds after the call
    int32_t added{0};      //!< given keys that were new to the producer
    bool persisted{false}; //!< the settings file was written
    bool started{false};   //!< this call created and started the producer
};

/** Codes of a refused call, as block production reports them. */
enum class PosControlError : int {
    NONE = 0,
    NOT_ELIGIBLE = 1,      //!< the chain has no proof of stake
    INVALID_KEY = 2,       //!< a given key is not a valid private key
    INVALID_PARAMETER = 3, //!< no key given and none held
    INTERNAL = 5,          //!< the node's services are missing
};

/** Adds keys to the running producer or creates and starts one, then
 *  persists the producer's keys. False with exactly one error text (and its
 *  code) when refused, and then nothing changed; true leaves error and code
 *  untouched, also when the settings file could not be written
 *  (result.persisted false). */
[[nodiscard]] bool EnablePosProducer(PosProducerServices& node, const std::vector<CKey>& keys, PosControlResult& result,
                                     std::string& error, PosControlError& code);
[[nodiscard]] bool EnablePosProducer(PosProducerServices& node, const std::vector<CKey>& keys, PosControlResult& result,
                                     std::string& error);

/** Start-up: with -posproducer set, decodes every -posproducerkey (WIF) in
 *  order, keeps each key whose public key is new, creates the producer in
 *  node.pos_producer and starts it (a producer already running gets the keys
 *  instead, keeping its own). True when nothing was to be done or the
 *  producer runs; false with the error text otherwise (nothing created). */
[[nodiscard]] bool StartPosProducerFromArgs(PosProducerServices& node, std::string& error);

/** Shutdown: stops the producer, then destroys it. Does nothing without one. */
void StopPosProducer(PosProducerServices& node);

} // namespace node

#endif // KORVANE_NODE_POS_CONTROL_H
