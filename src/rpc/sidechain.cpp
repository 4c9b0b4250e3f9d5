// getsidechaininfo: the peg parameters of the selected chain, with the peg
// scripts honoured for the next block computed against one tip.
#include <rpc/pos.h>

#include <chainparams.h>
#include <core_io.h>
#include <fedpegscript.h>
#include <rpc/pos_util.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <univalue.h>
#include <util/strencodings.h>
#include <validation_chainstate.h>

// Most of the answer is copied from the chain parameters, which do not depend on the tip; the two
// current_ lists are the part computed from it, and the reason the handler takes the chain lock
// and needs a chainstate manager.
RPCHelpMan getsidechaininfo()
{
    return RPCHelpMan{
        "getsidechaininfo",
        "\nReturns an object containing various state info regarding sidechain functionality.\n",
        {},
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "fedpegscript", "The fedpegscript from genesis block"},
                      {RPCResult::Type::ARR, "current_fedpegscripts", "The currently-enforced fedpegscripts in hex. Peg-ins for "
                       "any entry are honoured by consensus and policy; two entries are possible",
                       {{RPCResult::Type::STR_HEX, "", ""}}},
                      {RPCResult::Type::ARR, "current_fedpeg_programs", "The currently-enforced fedpeg programs (output scripts) "
                       "in hex, newest first; before a transition possibly pay-to-script-hash, else native segwit. Paired in "
                       "order with current_fedpegscripts",
                       {{RPCResult::Type::STR_HEX, "", ""}}},
                      {RPCResult::Type::STR_HEX, "pegged_asset", "Pegged asset type in hex"},
                      {RPCResult::Type::STR, "min_peg_diff", "The minimum difficulty parent chain header target. Peg-in headers "
                       "that have less work will be rejected as an anti-Dos measure."},
                      {RPCResult::Type::STR_HEX, "parent_blockhash", "The parent genesis blockhash as source of pegged-in funds."},
                      {RPCResult::Type::BOOL, "parent_chain_has_pow", "Whether parent chain has pow or signed blocks."},
                      {RPCResult::Type::STR, "parent_chain_signblockscript_asm", "If the parent chain has signed "
                       "blocks, its signblockscript in ASM."},
                      {RPCResult::Type::STR_HEX, "parent_chain_signblockscript_hex", "If the parent chain has "
                       "signed blocks, its signblockscript in hex."},
                      {RPCResult::Type::STR_HEX, "parent_pegged_asset", "If the parent chain has Confidential "
                       "Assets, the asset id of the pegged asset in that chain."},
                      {RPCResult::Type::NUM, "pegin_confirmation_depth", "The number of mainchain confirmations required for a "
                       "peg-in transaction to become valid."},
                      {RPCResult::Type::BOOL, "enforce_pak", "If peg-out authorization is being enforced."},
                  }},
        RPCExampleText{FormatCliExample("getsidechaininfo", "") + FormatCurlExample("getsidechaininfo", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // One hold for the whole answer: the peg scripts are computed
            // against one tip.
            ChainLock lock(g_chain_lock);
            // Throws -32603 when the context or the chainstate manager is absent, before any field
            // is built, so a caller gets either the whole object or an error.
            ChainstateManager& chainman = GetChainmanFromContext(GetNodeContextOrThrow(request.m_context));
            const CChainParameters& params = Params();
            const Consensus::Params& consensus = params.GetConsensus();
            UniValue result(UniValue::VOBJ);
            // This is the script from the chain parameters, whatever the tip is. After a
            // transition it can differ from the entries of current_fedpegscripts, so it must not
            // be used to decide which peg-ins are honoured now.
            result.pushKV("fedpegscript", ScriptHex(consensus.fedpeg_script));
            UniValue programs(UniValue::VARR), scripts(UniValue::VARR);
            // next_block asks for the scripts that hold for the block built on the tip, the
            // earliest one that could include a peg-in sent now. Each pair fills both arrays in
            // the same pass, so entry 0 of one belongs to entry 0 of the other; skipping or
            // sorting in just one of them would break that pairing.
            for (const auto& [program, script] : GetValidFedpegScripts(chainman.ActiveTip(), consensus, /*next_block=*/true)) {
                programs.push_back(ScriptHex(program));
                scripts.push_back(ScriptHex(script));
            }
            result.pushKV("current_fedpeg_programs", programs);
            result.pushKV("current_fedpegscripts", scripts);
            // GetHex writes a 256-bit value in reversed display order, while ScriptHex above
            // writes script bytes as they are serialized. The two helpers are not interchangeable.
            result.pushKV("pegged_asset", consensus.pegged_asset.GetHex());
            // This is a target, not a difficulty number: a numerically larger target is easier to
            // meet, so the value is the upper bound for parent header targets.
            result.pushKV("min_peg_diff", consensus.parent_chain_pow_limit.GetHex());
            result.pushKV("parent_blockhash", params.ParentGenesisBlockHash().GetHex());
            // The parent's kind is derived, not configured by itself: an empty block-signing
            // script means proof of work. With a one-byte script 51 the answer has
            // parent_chain_has_pow false, the asm "1" and the hex "51".
            const bool parent_pow = consensus.parent_chain_signblockscript.empty();
            result.pushKV("parent_chain_has_pow", parent_pow);
            result.pushKV("enforce_pak", params.GetEnforcePak());
            result.pushKV("pegin_confirmation_depth", uint64_t{consensus.pegin_min_depth});
            // These three keys exist only for a parent with signed blocks; for a proof-of-work
            // parent they are left out rather than sent empty, so a client should test
            // parent_chain_has_pow first.
            if (!parent_pow) {
                result.pushKV("parent_chain_signblockscript_asm", ScriptToAsmString(consensus.parent_chain_signblockscript));
                result.pushKV("parent_chain_signblockscript_hex", ScriptHex(consensus.parent_chain_signblockscript));
                result.pushKV("parent_pegged_asset", consensus.parent_pegged_asset.GetHex());
            }
            return result;
        }};
}
