#include <node/pos_control.h>

#include <chainparams.h>
#include <common/args.h>
#include <key_io.h>
#include <pos_producer.h>
#include <primitives/chainmode.h>
#include <univalue.h>
#include <util/check.h>

#include <exception>
#include <mutex>
#include <set>

namespace node {
namespace {

// Serialises producer control: without it two callers could both find no
// producer and both create one, the second replacing the first and its keys.
std::mutex g_pos_control_mutex;

ArgsManager& ArgsOf(const PosProducerServices& node) { return node.args ? *node.args : g_args; }

bool Refuse(std::string& error, PosControlError& code, const char* text, PosControlError why)
{
    error = text;
    code = why;
    return false;
}

/** Writes "posproducer" and "posproducerkey" into the dynamic settings and
 *  the settings file; whether the file was written. */
bool PersistProducerKeys(ArgsManager& args, const std::vector<std::string>& wifs)
{
    args.ForceSetArg("-posproducer", "1");
    UniValue list(UniValue::VARR);
    for (const std::string& wif : wifs) list.push_back(wif);
    args.LockSettings([&](util::Settings& settings) {
        settings.rw_settings["posproducer"] = UniValue(true);
        settings.rw_settings["posproducerkey"] = list;
    });
    if (!args.GetSettingsPath()) return false; // dynamic settings are switched off
    try {
        // The error list is not asked for: its texts name paths only, but a
        // result of this unit carries no file contents either way.
        return args.WriteSettingsFile();
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

bool EnablePosProducer(PosProducerServices& node, const std::vector<CKey>& keys, PosControlResult& result,
                       std::string& error, PosControlError& code)
{
    std::lock_guard control(g_pos_control_mutex);
    result = PosControlResult{};
    if (!g_con_pos) {
        return Refuse(error, code, "Proof-of-Stake (con_pos) is not enabled on this chain", PosControlError::NOT_ELIGIBLE);
    }

    std::set<CPubKey> known;
    std::vector<std::string> wifs;
    if (node.pos_producer) {
        for (const CKey& key : node.pos_producer->GetKeys()) {
            if (known.insert(key.GetPubKey()).second) wifs.push_back(EncodeSecret(key));
        }
    }

    std::vector<CKey> fresh;
    if (keys.empty()) {
        if (wifs.empty()) {
            return Refuse(error, code, "Provide at least one staker private key", PosControlError::INVALID_PARAMETER);
        }
    } else {
        // Every key is checked before anything changes.
        for (const CKey& key : keys) {
            if (!key.IsValid()) return Refuse(error, code, "Invalid staker private key", PosControlError::INVALID_KEY);
        }
        for (const CKey& key : keys) {
            if (!known.insert(key.GetPubKey()).second) continue;
            wifs.push_back(EncodeSecret(key));
            fresh.push_back(key);
        }
    }

    int added = 0;
    if (node.pos_producer) {
        added = node.pos_producer->AddKeys(fresh);
    } else {
        if (!node.chainman || !node.mempool) {
            return Refuse(error, code, "The node's chain state and mempool are required to produce blocks",
                          PosControlError::INTERNAL);
        }
        added = static_cast<int>(fresh.size());
        node.pos_producer = std::make_unique<PosProducer>(*node.chainman, *node.mempool, Params(), node.connman,
                                                          std::move(fresh), ArgsOf(node));
        node.pos_producer->Start();
        result.started = true;
    }
    result.added = added;
    result.persisted = PersistProducerKeys(ArgsOf(node), wifs);
    result.producing = node.pos_producer != nullptr;
    result.keys = result.producing ? static_cast<int32_t>(node.pos_producer->GetKeys().size()) : 0;
    return true;
}

bool EnablePosProducer(PosProducerServices& node, const std::vector<CKey>& keys, PosControlResult& result,
                       std::string& error)
{
    PosControlError code = PosControlError::NONE;
    return EnablePosProducer(node, keys, result, error, code);
}

bool StartPosProducerFromArgs(PosProducerServices& node, std::string& error)
{
    std::lock_guard control(g_pos_control_mutex);
    ArgsManager& args = ArgsOf(node);
    if (!args.GetBoolArg("-posproducer", false)) return true;
    std::vector<CKey> keys;
    std::set<CPubKey> known;
    for (const std::string& text : args.GetArgs("-posproducerkey")) {
        CKey key = DecodeSecret(text);
        // The value is a secret: the error names the option, never the text.
        if (!key.IsValid()) {
            error = "Invalid -posproducerkey (expected a WIF private key)";
            return false;
        }
        if (known.insert(key.GetPubKey()).second) keys.push_back(std::move(key));
    }
    if (keys.empty()) {
        error = "-posproducer requires at least one -posproducerkey";
        return false;
    }
    if (!node.chainman || !node.mempool) {
        error = "The node's chain state and mempool are required to produce blocks";
        return false;
    }
    if (node.pos_producer) {
        // A producer started meanwhile (a run-time start during the RPC
        // warm-up) keeps its keys; the configured ones join it.
        node.pos_producer->AddKeys(keys);
        return true;
    }
    node.pos_producer =
        std::make_unique<PosProducer>(*node.chainman, *node.mempool, Params(), node.connman, std::move(keys), args);
    node.pos_producer->Start();
    return true;
}

void StopPosProducer(PosProducerServices& node)
{
    std::lock_guard control(g_pos_control_mutex);
    if (!node.pos_producer) return;
    node.pos_producer->Stop();
    node.pos_producer.reset();
}

} // namespace node
