/*
 * Keeps four command tables in the process-wide RPC table while a guard object lives, and drives
 * one command with damaged parameter text. The guard's constructor and destructor must cover the
 * same tables, or commands stay behind for later tests. The fuzz routine runs the sample's JSON,
 * then its truncations, then random edits; only text that parses to an array or object reaches the
 * command, and an escaping exception becomes a test failure.
 */
#include <test/rpc/pos_rpc_fixture.h>

#include <rpc/exchangerates.h>
#include <rpc/supervision.h>
#include <rpc/valmora.h>
#include <rpc/server.h>
#include <test/primitives/robustness.h>

ScopedPosCommands::ScopedPosCommands()
{
    RegisterPosRPCCommands(g_rpc_table);
    RegisterExchangeRatesRPCCommands(g_rpc_table);
    RegisterSupervisionRPCCommands(g_rpc_table);
    RegisterValmoraRPCCommands(g_rpc_table);
}

ScopedPosCommands::~ScopedPosCommands()
{
    for (const auto table : {PosRPCCommands(), ExchangeRatesRPCCommands(), SupervisionRPCCommands(), ValmoraRPCCommands()}) {
        // Name and address are passed together, to identify the entry that came from this table.
        for (const CRPCCommand& c : table) (void)g_rpc_table.removeCommand(c.m_name, &c);
    }
}

std::vector<std::string> KeysOf(const UniValue& object) { return object.getKeys(); }

void FuzzCommandParams(RpcTestSetup& setup, const std::string& method, const UniValue& sample, int mutations)
{
    const std::string text = sample.write();
    auto run = [&](const std::string& candidate) {
        UniValue params;
        if (!params.read(candidate) || !(params.isArray() || params.isObject())) return;
        try {
            (void)setup.Call(method, params);
        } catch (const std::exception& e) {
            ADD_FAILURE() << method << " " << candidate << " threw " << e.what();
        }
    };
    run(text);
    // The added bracket closes a cut array so that many cuts still parse: ["a",5] cut after "a"
    // becomes ["a"] and reaches the command with one argument missing.
    for (size_t len = 0; len < text.size(); ++len) run(text.substr(0, len) + "]");
    // The constant seed repeats the same candidates on each run, so a failure can be reproduced.
    robustness::Rng rng(0x72706370);
    const std::string alphabet = "{}[]\",:0123456789-.eE abcdefABCDEFnultrusx\\";
    for (int i = 0; i < mutations; ++i) {
        std::string candidate = text;
        const int changes = 1 + int(rng.Below(4));
        // Erasing can empty a short candidate; the check stops before a position is drawn from a
        // length of zero.
        for (int c = 0; c < changes && !candidate.empty(); ++c) {
            const size_t pos = size_t(rng.Below(candidate.size()));
            switch (rng.Below(4)) {
            case 0: candidate[pos] = alphabet[rng.Below(alphabet.size())]; break;
            case 1: candidate[pos] = char(rng.Next()); break;
            case 2: candidate.erase(pos, 1); break;
            default: candidate.insert(pos, std::string(1 + rng.Below(70), alphabet[rng.Below(alphabet.size())])); break;
            }
        }
        run(candidate);
    }
}
