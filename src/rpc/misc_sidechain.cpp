// Sidechain utilities: fast merkle roots, asset labels, the federation peg
// script tweaked by a claim script, and the peg-out authorisation key list.
#include <rpc/misc.h>

#include <assets/asset_directory.h>
#include <chain.h>
#include <chainparams.h>
#include <consensus/merkle.h>
#include <fedpegscript.h>
#include <pak.h>
#include <rpc/request.h>
#include <rpc/server_util.h>
#include <script/destination_io.h>
#include <script/script.h>
#include <script/standard.h>
#include <tinyformat.h>
#include <univalue.h>
#include <util/strencodings.h>
#include <validation_chainstate.h>

#include <mutex>
#include <optional>

namespace {

/** Scripts longer than this are refused as a fedpegscript argument: every
 *  33-byte push costs a curve operation. */
constexpr size_t MAX_FEDPEGSCRIPT_SIZE{10000};

// Encodes the script's raw bytes with no length prefix. The span only views them, which is enough
// because it is used up within this expression.
std::string ScriptHex(const CScript& script) { return ToHexString(std::span<const uint8_t>(script.data(), script.size())); }

/** Whether every operation of script reads. */
bool ReadsToEnd(const CScript& script)
{
    // GetOp moves this iterator past the operation it has read, push data included, which is what
    // brings the loop to its end.
    CScript::const_iterator pc = script.begin();
    ScriptOpcode opcode;
    while (pc < script.end()) {
        // Reading fails when a push announces more bytes than remain: a script of 0x21, a 33-byte
        // push, followed by only ten bytes returns false. An empty script never enters the loop
        // and counts as readable.
        if (!script.GetOp(pc, opcode)) return false;
    }
    return true;
}

} // namespace

RPCHelpMan calcfastmerkleroot()
{
    return RPCHelpMan{"calcfastmerkleroot",
        "\nhidden utility RPC for computing sha2 midstates\n",
        {
            {"leaves", RPCArg::Type::ARR, RPCArg::Presence::REQUIRED, "array of data to compute the fast merkle root of.",
                {
                    {"data", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL, "hex-encoded data"},
                }},
        },
        RPCResult{RPCResult::Type::STR_HEX, "", "merkle root of provided data"},
        RPCExampleText{FormatCliExample("calcfastmerkleroot", "\"[\\\"a\\\", \\\"b\\\", \\\"c\\\"]\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // get_array throws if the argument is not an array, so the loop below can rely on
            // having a list.
            const UniValue& leaves = request.m_params[0].get_array();
            std::vector<uint256> values;
            values.reserve(leaves.size());
            for (const UniValue& leaf : leaves.getValues()) {
                uint256 value;
                // SetHex and the GetHex call on the result use the same byte order, the reversed
                // one in which hashes are usually displayed. Leaves and root can thus be compared
                // directly with other displayed hashes.
                value.SetHex(leaf.get_str());
                // The order of the argument is kept, because the root depends on the position of
                // each leaf.
                values.push_back(value);
            }
            return ComputeFastMerkleRoot(values).GetHex();
        }};
}

RPCHelpMan dumpassetlabels()
{
    return RPCHelpMan{"dumpassetlabels",
        "\nLists all known asset id/label pairs in this wallet. This list can be modified with `-assetdir` configuration argument.\n",
        {},
        RPCResult{RPCResult::Type::OBJ, "", "",
            {
                {RPCResult::Type::OBJ_USER_KEYS, "labels", "",
                    {
                        {RPCResult::Type::ELLIPSIS, "", "the label for each asset id"},
                    }},
            }},
        RPCExampleText{FormatCliExample("dumpassetlabels", "") + FormatCurlExample("dumpassetlabels", "")},
        [](const RPCHelpMan&, const JSONRPCRequest&) -> UniValue {
            UniValue out(UniValue::VOBJ);
            // The reply is keyed by label with the asset's hex id as value, so a client looks up
            // an id by its label.
            for (const CAsset& asset : g_asset_directory.GetLabelledAssets()) {
                // A label seen again (an alias leading to an asset listed
                // already) keeps its first position.
                out.pushKV(g_asset_directory.GetLabel(asset), asset.GetHex());
            }
            return out;
        }};
}

RPCHelpMan tweakfedpegscript()
{
    return RPCHelpMan{"tweakfedpegscript",
        "\nReturns a tweaked fedpegscript.\n",
        {
            {"claim_script", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED,
             "Script to tweak the fedpegscript with. For example obtained as a result of getpeginaddress."},
            {"fedpegscript", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL_UNMARKED,
             "Fedpegscript to be used with the claim_script. By default this is the current fedpegscript."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
            {
                {RPCResult::Type::STR_HEX, "script", "The fedpegscript tweaked with claim_script"},
                {RPCResult::Type::STR, "address", "The address corresponding to the tweaked fedpegscript"},
            }},
        RPCExampleText{""},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // The claim script's text is checked first, before the chain lock is taken, but it is
            // decoded only once the fedpegscript has been settled.
            if (!IsHex(request.m_params[0].get_str())) throw MakeRPCError(-3, "the first argument must be a hex string");
            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            // Declared outside the block below so that the list outlives the lock. The parsing and
            // curve work that follow then run without holding up other users of the chain.
            FedpegScriptList valid;
            {
                std::lock_guard<std::recursive_mutex> lock(g_chain_lock);
                // The lock covers both reading the tip and deriving the list from it, so the
                // scripts belong to that same tip.
                valid = GetValidFedpegScripts(chainman.ActiveTip(), Params().GetConsensus(), /*next_block=*/true);
            }
            CScript fedpegscript;
            // An explicit null counts as omitted and selects the chain's own script.
            const bool given = request.m_params.size() > 1 && !request.m_params[1].isNull();
            if (given) {
                const std::string& text = request.m_params[1].get_str();
                if (!IsHex(text)) throw MakeRPCError(-3, "fedpegscript must be a hex string");
                const std::vector<unsigned char> bytes = ParseHexBytes(text);
                fedpegscript = CScript(bytes.begin(), bytes.end());
                // A caller's script must read to its end (a partial tweak pays a
                // script nobody holds) and stay within the script size limit.
                if (fedpegscript.size() > MAX_FEDPEGSCRIPT_SIZE) {
                    throw MakeRPCError(-8, tinyformat::format("fedpegscript exceeds size limit: %d > %d", fedpegscript.size(), MAX_FEDPEGSCRIPT_SIZE));
                }
                // The size test comes before this walk, so the walk never covers more than 10000
                // bytes.
                if (!ReadsToEnd(fedpegscript)) throw MakeRPCError(-8, "fedpegscript does not parse to its end");
            } else {
                // Calling front on an empty list is undefined, so this test has to precede the
                // line below.
                if (valid.empty()) throw MakeRPCError(-8, "no fedpegscript is valid at the tip: give one as the second argument");
                // Each entry is a pair whose second half is the script; the first entry in the
                // list serves as the default.
                fedpegscript = valid.front().second;
            }
            const std::vector<unsigned char> claim_bytes = ParseHexBytes(request.m_params[0].get_str());
            // The claim script's bytes are what the keys in the fedpegscript are tweaked with. The
            // result is empty when a 33-byte push is not a valid key, so it must be tested before
            // it is dereferenced.
            const std::optional<CScript> tweaked = CalculateContract(fedpegscript, CScript(claim_bytes.begin(), claim_bytes.end()));
            if (!tweaked) throw MakeRPCError(-8, "fedpegscript holds a 33-byte push that is not a valid public key");

            // The hash is taken over the tweaked script, not the one supplied, and both addresses
            // below derive from it.
            const WitnessV0ScriptHash witness(*tweaked);
            UniValue out(UniValue::VOBJ);
            out.pushKV("script", ScriptHex(*tweaked));
            out.pushKV("p2wsh", EncodeParentDestination(witness));
            // The nested form wraps the same witness hash: its output script is built first, then
            // that script is hashed for the P2SH address. Both addresses are encoded for the
            // parent chain.
            out.pushKV("p2shwsh", EncodeParentDestination(ScriptHash(GetScriptForDestination(witness))));
            return out;
        }};
}

RPCHelpMan getpakinfo()
{
    return RPCHelpMan{"getpakinfo",
        "\nReturns relevant pegout authorization key (PAK) information about this node, both from blockchain data.\n",
        {},
        RPCResult{RPCResult::Type::OBJ, "", "",
            {
                {RPCResult::Type::OBJ, "block_paklist", "The PAK list loaded from latest epoch",
                    {
                        {RPCResult::Type::ELLIPSIS, "", ""},
                    }},
            }},
        RPCExampleText{""},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            // Held to the end of the handler, so the tip cannot change while the list is being
            // derived from it.
            std::lock_guard<std::recursive_mutex> lock(g_chain_lock);
            const CPAKList list = GetActivePAKList(chainman.ActiveTip(), Params().GetConsensus());
            std::vector<std::vector<unsigned char>> offline, online;
            // The offline list is the first argument. Both have the same type, so swapping them
            // would still compile and would publish each set of keys under the wrong name.
            list.ToKeyBytes(offline, online);
            UniValue online_json(UniValue::VARR), offline_json(UniValue::VARR);
            // Each array keeps the order in which ToKeyBytes delivered the keys, written as hex.
            for (const auto& key : online) online_json.push_back(ToHexString(key));
            for (const auto& key : offline) offline_json.push_back(ToHexString(key));
            UniValue paklist(UniValue::VOBJ);
            paklist.pushKV("online", std::move(online_json));
            paklist.pushKV("offline", std::move(offline_json));
            // The reject flag is reported separately, so a client need not infer it from the
            // contents of the two arrays.
            paklist.pushKV("reject", list.IsReject());
            UniValue out(UniValue::VOBJ);
            out.pushKV("block_paklist", std::move(paklist));
            return out;
        }};
}
