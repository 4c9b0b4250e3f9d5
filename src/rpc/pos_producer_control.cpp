// startposproducer: switches autonomous block production on at run time
// with the given staking keys, and keeps them for the next start. No reply,
// error or log line carries a key or its WIF text.
#include <rpc/pos.h>

#include <key.h>
#include <key_io.h>
#include <node/context.h>
#include <node/pos_control.h>
#include <net.h>
#include <pos_producer.h>
#include <rpc/pos_util.h>
#include <rpc/request.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <univalue.h>

#include <mutex>

namespace {

// The node context's producer slot is lent to the producer control for the
// length of one call; two calls must not both find it empty and each create
// a producer, so the loan is made under this mutex.
std::mutex g_producer_slot_mutex;

} // namespace

RPCHelpMan startposproducer()
{
    return RPCHelpMan{
        "startposproducer",
        "\nEnable autonomous Proof-of-Stake block production at runtime, with no restart.\n"
        "Adds the given staker private keys to the in-process block producer, starting it if this node was not\n"
        "producing yet; a running producer takes the new keys live. The choice is persisted (settings.json in the\n"
        "data directory) so production resumes automatically after a restart. Each key must hold an eligible\n"
        "registered stake (see registerstake and getstakerinfo) to actually produce blocks. A wallet holding the\n"
        "staker key can do the same without exporting it: see startstaking.\n",
        {
            {"keys", RPCArg::Type::ARR, RPCArg::Presence::REQUIRED,
             "Staker private keys (WIF); they are kept in the data directory's settings.json",
             {
                 {"wif", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL_UNMARKED, "A staker private key in WIF"},
             }},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::BOOL, "producing", "true if the autonomous producer is now running"},
                      {RPCResult::Type::NUM, "keys", "number of distinct producer keys now loaded"},
                      {RPCResult::Type::NUM, "added", "how many of the given keys were new to the producer"},
                      {RPCResult::Type::BOOL, "persisted", "true if the choice was saved for the next restart"},
                      {RPCResult::Type::BOOL, "started", "true if this call started the producer (false if it was already running)"},
                  }},
        RPCExampleText{FormatCliExample("startposproducer", "'[\"<staker-wif>\"]'")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RequirePosChain();
            node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
            const UniValue& given = request.m_params[0].get_array();
            std::vector<CKey> keys;
            keys.reserve(given.size());
            for (const UniValue& element : given.getValues()) {
                CKey key = DecodeSecret(element.get_str());
                if (!key.IsValid()) throw MakeRPCError(-5, "Invalid staker private key (expected a WIF)");
                keys.push_back(std::move(key));
            }
            if (keys.empty()) throw MakeRPCError(-8, "Provide at least one staker private key (WIF)");

            node::PosControlResult outcome;
            std::string error;
            bool ok;
            {
                // The context's own slot: the producer runs over the node's
                // peers and is the one shutdown stops.
                std::lock_guard lock(g_producer_slot_mutex);
                node::PosProducerServices& services = node.pos_producer;
                services.chainman = node.chainman.get();
                services.mempool = node.mempool.get();
                services.args = node.args;
                services.connman = node.connman.get();
                ok = node::EnablePosProducer(services, keys, outcome, error);
            }
            if (!ok) throw MakeRPCError(-1, error);

            UniValue result(UniValue::VOBJ);
            result.pushKV("producing", outcome.producing);
            result.pushKV("keys", outcome.keys);
            result.pushKV("added", outcome.added);
            result.pushKV("persisted", outcome.persisted);
            result.pushKV("started", outcome.started);
            return result;
        }};
}
