// getvalmoraaccount: a pure computation over public keys; it reaches no
// network, touches no wallet and reads no chain state.
#include <rpc/valmora.h>

#include <crypto/sha256.h>
#include <rpc/pos_util.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <rpc/supervision.h>
#include <rpc/util.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <tinyformat.h>
#include <univalue.h>
#include <util/strencodings.h>

#include <algorithm>

namespace {

// The tag hashed ahead of the keys, which keeps this digest apart from a plain hash of the same
// key list. Its length, 14 characters, is written out where it is hashed; the two must change
// together.
constexpr const char* AID_PREFIX = "valmora-aid-v1";

// Looks the leaf up by script and leaf version, the pair under which the builder filed it, and
// takes the first of its control blocks. A leaf added without track would not be found here.
std::string ControlBlockHex(const TaprootSpendData& spend, const CScript& leaf)
{
    const auto it = spend.scripts.find({leaf, ENCLAVE_LEAF_VERSION});
    if (it == spend.scripts.end() || it->second.empty()) throw MakeRPCError(-32603, "the enclave leaf has no control block");
    return BytesHex(*it->second.begin());
}

} // namespace

// Each key is a 32-byte push, so the size is 2 * (1 + 32 + 1) = 68 bytes. The first signature
// checked is the one on top of the stack, so a witness lists the policy signature first and the
// signature for first after it. CHECKSIGVERIFY ends the script at once on a bad first signature;
// CHECKSIG leaves the final result.
CScript BuildEnclaveLeafScript(const CSchnorrPubKey& first, const CSchnorrPubKey& policy)
{
    CScript script;
    script << std::vector<unsigned char>(first.begin(), first.end()) << OP_CHECKSIGVERIFY
           << std::vector<unsigned char>(policy.begin(), policy.end()) << OP_CHECKSIG;
    return script;
}

// Holds the help text and the handler. The handler hashes the whole key list into the aid, then,
// when policykey is given, builds a one- or two-leaf taproot tree from pubkeys[0], policykey and
// issuerkey and reports what a spender needs.
RPCHelpMan getvalmoraaccount()
{
    return RPCHelpMan{
        "getvalmoraaccount",
        "\nDerive a Valmora account id (AID) and, given the asset's policy key, the enclave its units are held in.\n"
        "The AID is a hash of the registered key set, so it can be derived with no policy server involved; it is what\n"
        "an issuer, or a platform built on one, identifies the holder by. With a policy key the enclave itself is\n"
        "derived: the address units arrive at, and the leaf script and control block needed to spend them. The policy\n"
        "key is committed in the asset's id through its issuance contract, so deriving the enclave here lets a holder\n"
        "confirm that the address they are paid at is the one the asset's own id implies, rather than take the\n"
        "server's word for it. Derived from public keys only: no network, no wallet, no chain.\n",
        {
            {"pubkeys", RPCArg::Type::ARR, RPCArg::Presence::REQUIRED,
             "The x-only public keys registered for the account; the first is the active enclave key",
             {
                 {"pubkey", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL_UNMARKED, "An x-only public key."},
             }},
            {"policykey", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL,
             "The asset's policy key, from its issuance contract; when given, the enclave is derived too"},
            {"issuerkey", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL,
             "The asset's issuer key, when it was issued with clawback; adds the clawback leaf. Read only with policykey"},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "aid", "The account id"},
                      {RPCResult::Type::STR, "address", /*optional=*/true, "The enclave's address"},
                      {RPCResult::Type::STR_HEX, "script_pubkey", /*optional=*/true, "The enclave's output script"},
                      {RPCResult::Type::STR_HEX, "transfer_leaf", /*optional=*/true, "The transfer leaf script"},
                      {RPCResult::Type::STR_HEX, "transfer_control", /*optional=*/true, "The transfer leaf's control block"},
                      {RPCResult::Type::STR_HEX, "claw_leaf", /*optional=*/true, "The clawback leaf script"},
                      {RPCResult::Type::STR_HEX, "claw_control", /*optional=*/true, "The clawback leaf's control block"},
                  }},
        RPCExampleText{FormatCliExample("getvalmoraaccount", "'[\"<xonlykey>\"]'") +
                       FormatCliExample("getvalmoraaccount", "'[\"<xonlykey>\"]' \"<policykey>\"") +
                       FormatCurlExample("getvalmoraaccount", "[\"<xonlykey>\"], \"<policykey>\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const UniValue& params = request.m_params;
            const UniValue& pubkeys = params[0].get_array();
            // Without this check, an empty list would hash just the prefix and give one shared id.
            if (pubkeys.empty()) throw MakeRPCError(-8, "pubkeys is empty: an account is its key set");
            std::vector<std::string> texts;
            texts.reserve(pubkeys.size());
            for (size_t i = 0; i < pubkeys.size(); ++i) {
                // The parsed key is dropped: parsing here serves to reject bad input. What gets
                // hashed is the hex text, lower-cased so that "AB" and "ab" in a key give the same
                // id.
                const std::string& text = pubkeys[i].get_str();
                (void)ParseXOnlyKeyArg(text, tinyformat::format("pubkeys[%d]", i));
                texts.push_back(AsciiToLower(text));
            }
            // A key listed twice is hashed twice: the account is the list as
            // registered, only its order does not count.
            std::sort(texts.begin(), texts.end());
            CSHA256 hasher;
            hasher.Write(reinterpret_cast<const unsigned char*>(AID_PREFIX), 14);
            for (const std::string& text : texts) hasher.Write(reinterpret_cast<const unsigned char*>(text.data()), text.size());
            unsigned char digest[CSHA256::OUTPUT_SIZE];
            hasher.Finalize(digest);
            UniValue result(UniValue::VOBJ);
            // The id is the first 20 of the digest's 32 bytes, 40 hex characters.
            result.pushKV("aid", BytesHex(std::span<const unsigned char>(digest, 20)));
            // issuerkey is not even parsed on this path.
            if (params.size() < 2 || params[1].isNull()) return result;

            // Taken from the request, not from texts, whose sorting may have moved another key to
            // the front. Reordering pubkeys therefore keeps the aid, but a different first key
            // gives a different enclave address.
            const CSchnorrPubKey enclave = ParseXOnlyKeyArg(pubkeys[0].get_str(), "pubkeys[0]");
            const CSchnorrPubKey policy = ParseXOnlyKeyArg(params[1].get_str(), "policykey");
            const CScript transfer = BuildEnclaveLeafScript(enclave, policy);
            const bool claw_back = params.size() > 2 && !params[2].isNull();
            CScript claw;
            TaprootBuilder builder;
            if (claw_back) {
                claw = BuildEnclaveLeafScript(ParseXOnlyKeyArg(params[2].get_str(), "issuerkey"), policy);
                // Two leaves at depth 1 are siblings under the root, so each control block is 33 +
                // 32 = 65 bytes; the single leaf at depth 0 below is the root itself and needs 33.
                // Tracking keeps the scripts for GetSpendData.
                builder.Add(1, transfer, ENCLAVE_LEAF_VERSION, /*track=*/true);
                builder.Add(1, claw, ENCLAVE_LEAF_VERSION, /*track=*/true);
            } else {
                builder.Add(0, transfer, ENCLAVE_LEAF_VERSION, /*track=*/true);
            }
            const std::vector<unsigned char> internal = ParseHexBytes(kEnclaveInternalKeyHex);
            // Finalize tweaks the internal key with the tree's root, so it must follow the last
            // Add and precede GetOutput and GetSpendData.
            builder.Finalize(CSchnorrPubKey(internal));
            if (!builder.IsComplete()) throw MakeRPCError(-32603, "the enclave tree did not finalize");
            const CTxDestination destination = builder.GetOutput();
            const CScript script_pubkey = GetScriptForDestination(destination);
            result.pushKV("address", EncodeDestination(destination));
            result.pushKV("script_pubkey", ScriptHex(script_pubkey));
            const TaprootSpendData spend = builder.GetSpendData();
            result.pushKV("transfer_leaf", ScriptHex(transfer));
            result.pushKV("transfer_control", ControlBlockHex(spend, transfer));
            if (claw_back) {
                result.pushKV("claw_leaf", ScriptHex(claw));
                result.pushKV("claw_control", ControlBlockHex(spend, claw));
            }
            return result;
        }};
}

std::span<const CRPCCommand> ValmoraRPCCommands()
{
    // static, because the table is handed pointers to these entries, which must outlive the call.
    static const CRPCCommand commands[] = {
        {"valmora", &getvalmoraaccount},
    };
    return commands;
}

void RegisterValmoraRPCCommands(RPCCommandTable& table)
{
    for (const CRPCCommand& c : ValmoraRPCCommands()) table.appendCommand(c.m_name, &c);
}
