// Signed-block proposals: getnewblockhex (an unsigned proposal from the
// pool, with proposed federation parameters and extra commitments),
// combineblocksigs (the signers' signatures joined into the block's proof)
// and testproposedblock (every consensus check but the proof, and the
// standardness of the proposal's transactions).
#include <rpc/mining_common.h>

#include <block_proof.h>
#include <chain.h>
#include <chainparams.h>
#include <common/args.h>
#include <node/context.h>
#include <node/miner.h>
#include <policy/policy.h>
#include <primitives/chainmode.h>
#include <rpc/server.h>
#include <rpc/server_util.h>
#include <script/sign.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <script/verify_flags.h>
#include <txmempool.h>
#include <validation_accept.h>
#include <validation_chainstate.h>
#include <validation_checks.h>
#include <versionbits.h>

#include <chrono>
#include <memory>

using mining::TrueWitnessScript;

RPCHelpMan getnewblockhex()
{
    return RPCHelpMan{
        "getnewblockhex",
        "\nGets hex representation of a proposed, unmined new block\n",
        {
            {"min_tx_age", RPCArg::Type::NUM, RPCArg::DefaultValue{0},
             "How many seconds a transaction must have been in the mempool to be included in the block proposal. This may help with faster block convergence among functionaries using compact blocks."},
            {"proposed_parameters", RPCArg::Type::OBJ, RPCArg::Presence::OPTIONAL,
             "Parameters to be used in dynamic federations blocks as proposals. During a period of `-dynamic_epoch_length` blocks, 4/5 of total blocks must signal these parameters for the proposal to become activated in the next epoch.",
             {
                 {"signblockscript", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "Hex-encoded block signing script to propose"},
                 {"max_block_witness", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, "Total size in witness bytes that are allowed in the dynamic federations block witness for blocksigning"},
                 {"fedpegscript", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "Hex-encoded fedpegscript for dynamic block proposal. This is interpreted as a v0 segwit witnessScript, and fills out the fedpeg_program as such."},
                 {"extension_space", RPCArg::Type::ARR, RPCArg::Presence::REQUIRED,
                  "Array of additional fields to embed in the dynamic blockheader. Has no consensus meaning aside from serialized size changes. This space is currently only used for PAK enforcement.",
                  {
                      {"", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL_UNMARKED, "Hex encoded string for extension entries."},
                  }},
             }},
            {"commit_data", RPCArg::Type::ARR, RPCArg::Presence::OPTIONAL, "Array of data in hex to be committed to in additional coinbase outputs.",
             {
                 {"", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL_UNMARKED, "Hex encoded string for commit data"},
             }},
        },
        RPCResult{RPCResult::Type::STR_HEX, "blockhex", "the block hex"},
        RPCExampleText{FormatCliExample("getnewblockhex", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            int min_tx_age = 0;
            if (!request.m_params[0].isNull()) {
                min_tx_age = request.m_params[0].getInt<int>();
                if (min_tx_age < 0) throw MakeRPCError(-8, "min_tx_age must be non-negative.");
            }

            ConsensusParamEntry proposed;
            if (request.m_params.size() > 1 && !request.m_params[1].isNull()) {
                {
                    ChainLock lock(g_chain_lock);
                    if (g_versionbitscache.State(chainman.ActiveTip(), Params().GetConsensus(), Consensus::DEPLOYMENT_DYNA_FED) !=
                        ThresholdState::ACTIVE) {
                        throw MakeRPCError(-8, "Dynamic federations is not active on this network. Proposed parameters are not needed.");
                    }
                }
                const UniValue& prop = request.m_params[1].get_obj();
                const std::string& signblock_hex = prop["signblockscript"].get_str();
                if (!IsHex(signblock_hex)) throw MakeRPCError(-8, "signblockscript must be hex");
                const std::vector<unsigned char> signblock_bytes = ParseHexBytes(signblock_hex);
                proposed.m_signblockscript = CScript(signblock_bytes.begin(), signblock_bytes.end());
                const int max_witness = prop["max_block_witness"].getInt<int>();
                if (max_witness < 0) throw MakeRPCError(-8, "max_block_witness must be non-negative");
                proposed.m_max_block_witness = uint32_t(max_witness);
                const std::string& fedpeg_hex = prop["fedpegscript"].get_str();
                if (!IsHex(fedpeg_hex)) throw MakeRPCError(-8, "fedpegscript must be hex");
                const std::vector<unsigned char> fedpeg_bytes = ParseHexBytes(fedpeg_hex);
                proposed.m_fedpegscript = CScript(fedpeg_bytes.begin(), fedpeg_bytes.end());
                proposed.m_fedpeg_program = GetScriptForDestination(WitnessV0ScriptHash(proposed.m_fedpegscript));
                for (const UniValue& entry : prop["extension_space"].get_array().getValues()) {
                    proposed.m_extension_space.push_back(ParseHexBytes(entry.get_str()));
                }
                proposed.m_type = ConsensusParamEntry::FULL_PARAMS;
            }

            std::vector<CScript> commitments;
            if (request.m_params.size() > 2 && !request.m_params[2].isNull()) {
                UniValue data = request.m_params[2];
                if (data.isStr()) {
                    UniValue single(UniValue::VARR);
                    single.push_back(data);
                    data = single;
                }
                for (const UniValue& entry : data.get_array().getValues()) {
                    commitments.push_back(CScript() << OP_RETURN << ParseHexBytes(entry.get_str()));
                }
            }

            const CScript& mandatory = Params().GetConsensus().mandatory_coinbase_destination;
            const CScript coinbase_script = mandatory.empty() ? CScript() << OP_TRUE : mandatory;
            node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
            const CTxMemPool& mempool = GetMempoolFromContext(node);
            std::optional<std::vector<CScript>> commit_opt;
            if (!commitments.empty()) commit_opt = commitments;
            std::unique_ptr<node::BlockTemplate> block_template =
                node::BlockTemplateBuilder(chainman.GetActiveChainstate(), mempool, Params())
                    .CreateNewBlock(coinbase_script, std::chrono::seconds{min_tx_age}, proposed, commit_opt);
            if (!block_template) throw MakeRPCError(-32603, "Wallet keypool empty");
            CBlock& block = block_template->block;
            {
                ChainLock lock(g_chain_lock);
                unsigned int extra_nonce = 0;
                node::BumpCoinbaseExtraNonce(block, chainman.ActiveTip(), extra_nonce);
            }
            if (block.m_dynafed_params.m_current.m_signblockscript == TrueWitnessScript()) {
                block.m_signblock_witness.stack.push_back(std::vector<unsigned char>{OP_TRUE});
            }
            return mining::BlockToHex(block);
        },
    };
}

RPCHelpMan combineblocksigs()
{
    return RPCHelpMan{
        "combineblocksigs",
        "\nMerges signatures on a block proposal\n",
        {
            {"blockhex", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The hex-encoded block from getnewblockhex"},
            {"signatures", RPCArg::Type::ARR, RPCArg::Presence::REQUIRED, "A json array of pubkey/signature pairs",
             {
                 {"", RPCArg::Type::OBJ, RPCArg::Presence::OPTIONAL_UNMARKED, "",
                  {
                      {"pubkey", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The pubkey for the signature in hex"},
                      {"sig", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "A signature (in the form of a hex-encoded scriptSig)"},
                  }},
             }},
            {"witnessScript", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL, "The hex-encoded witnessScript for the signblockscript"},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "hex", "the signed block"},
                      {RPCResult::Type::BOOL, "complete", "whether the block is complete"},
                  }},
        RPCExampleText{FormatCliExample("combineblocksigs", "<hex> '[{\"pubkey\":\"hex\",\"sig\":\"hex\"}, ...]'")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            if (!g_signed_blocks) throw MakeRPCError(-1, "Signed blocks are not active for this network.");
            CBlock block;
            if (!mining::DecodeBlockExact(block, request.m_params[0].get_str())) throw MakeRPCError(-22, "Block decode failed");
            const bool is_dynafed = !block.m_dynafed_params.IsNull();
            const SimpleSignatureCreator creator(block.GetHash(), /*hash_type_byte=*/is_dynafed);
            FillableSigningProvider provider;
            SignatureData sig_data;
            for (const UniValue& entry : request.m_params[1].get_array().getValues()) {
                const std::string& pubkey_hex = entry["pubkey"].get_str();
                const std::string& sig_hex = entry["sig"].get_str();
                if (!IsHex(pubkey_hex) || !IsHex(sig_hex)) continue;
                const CPubKey pubkey = mining::PubKeyFromBytes(ParseHexBytes(pubkey_hex));
                if (!pubkey.IsFullyValid()) throw MakeRPCError(-22, "Bad pubkey");
                sig_data.signatures[pubkey.GetID()] = std::make_pair(pubkey, ParseHexBytes(sig_hex));
            }
            if (is_dynafed) {
                if (request.m_params.size() < 3 || request.m_params[2].isNull()) {
                    throw MakeRPCError(-8, "Signing dynamic blocks requires the witnessScript argument");
                }
                const std::vector<unsigned char> witness_bytes = ParseHexBytes(request.m_params[2].get_str());
                if (!witness_bytes.empty()) (void)provider.AddCScript(CScript(witness_bytes.begin(), witness_bytes.end()));
                (void)ProduceScriptSignature(provider, creator, block.m_dynafed_params.m_current.m_signblockscript, sig_data);
                block.m_signblock_witness = sig_data.script_witness;
            } else {
                (void)ProduceScriptSignature(provider, creator, block.proof.challenge, sig_data, SCRIPT_VERIFY_NO_HASHTYPE_BYTE);
                block.proof.solution = sig_data.script_sig;
            }
            UniValue result(UniValue::VOBJ);
            result.pushKV("hex", mining::BlockToHex(block, GetRpcSerializationFlags()));
            result.pushKV("complete", CheckProof(block, Params().GetConsensus()));
            return result;
        },
    };
}

RPCHelpMan testproposedblock()
{
    return RPCHelpMan{
        "testproposedblock",
        "\nChecks a block proposal for validity, and that it extends chaintip\n",
        {
            {"blockhex", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The hex-encoded block from getnewblockhex"},
            {"acceptnonstd", RPCArg::Type::BOOL, RPCArg::Presence::OPTIONAL,
             "If set false, returns error if block contains non-standard transaction. Default is set via `-acceptnonstdtxn`."},
        },
        RPCResult{RPCResult::Type::JSON_NULL, "", ""},
        RPCExampleText{FormatCliExample("testproposedblock", "<hex>")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            CBlock block;
            if (!mining::DecodeBlockExact(block, request.m_params[0].get_str())) throw MakeRPCError(-22, "Block decode failed");
            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            ChainLock lock(g_chain_lock);
            const uint256 hash = block.GetHash();
            if (chainman.m_blockman.LookupBlockIndex(hash)) throw MakeRPCError(-27, "already have block");
            CBlockIndex* const tip = chainman.ActiveTip();
            if (tip == nullptr || block.hashPrevBlock != tip->GetBlockHash()) {
                throw MakeRPCError(-25, "proposal was not based on our best chain");
            }
            BlockValidationState state;
            if (!TestBlockValidity(state, Params(), chainman.GetActiveChainstate(), block, tip, /*fCheckPOW=*/false,
                                   /*fCheckMerkleRoot=*/true) ||
                !state.IsValid()) {
                const std::string reason = state.GetRejectReason();
                if (!reason.empty()) throw MakeRPCError(-25, reason);
                throw MakeRPCError(-25, state.IsInvalid() ? "Block proposal was invalid" : "Error checking block proposal");
            }
            bool accept_nonstd;
            if (request.m_params.size() > 1 && !request.m_params[1].isNull()) {
                accept_nonstd = request.m_params[1].get_bool();
            } else {
                accept_nonstd = g_args.GetBoolArg("-acceptnonstdtxn", !Params().RequireStandard());
            }
            if (!accept_nonstd) {
                for (const SharedTransaction& tx : block.vtx) {
                    if (tx->IsCoinBase()) continue;
                    std::string reason;
                    if (!IsStandardTx(*tx, g_permit_bare_multisig, g_dust_relay_fee, reason)) {
                        throw MakeRPCError(-25, "Block proposal included a non-standard transaction: " + reason);
                    }
                }
            }
            return UniValue::VNULL;
        },
    };
}
