// Block and header submission: submitblock with its BIP 22 verdict caught
// from the validation signals, and submitheader.
#include <rpc/mining.h>

#include <chain.h>
#include <chainparams.h>
#include <core_io.h>
#include <node/miner.h>
#include <rpc/mining_common.h>
#include <rpc/server_util.h>
#include <validation_accept.h>
#include <validation_chainstate.h>

#include <memory>

UniValue Bip22ResultFromState(const BlockValidationState& state)
{
    if (state.IsValid()) return UniValue::VNULL;
    if (state.IsError()) throw MakeRPCError(-25, state.ToString());
    if (state.IsInvalid()) {
        const std::string reason = state.GetRejectReason();
        if (reason.empty()) return "rejected";
        return reason;
    }
    // Should be impossible.
    return "valid?";
}

void submitblock_StateCatcher::BlockChecked(const CBlock& block, const BlockValidationState& state_in)
{
    if (block.GetHash() != hash) return;
    found = true;
    state = state_in;
}

namespace {

/** Keeps a listener on the validation bus for one scope: it leaves again
 *  on every path out, an exception from block processing included. */
class ScopedValidationListener
{
public:
    explicit ScopedValidationListener(std::shared_ptr<CValidationInterface> listener) : m_listener(std::move(listener))
    {
        AddSharedValidationListener(m_listener);
    }
    ~ScopedValidationListener() { RemoveSharedValidationListener(m_listener); }
    ScopedValidationListener(const ScopedValidationListener&) = delete;
    ScopedValidationListener& operator=(const ScopedValidationListener&) = delete;

private:
    std::shared_ptr<CValidationInterface> m_listener;
};

} // namespace

RPCHelpMan submitblock()
{
    // The BIP 22 parameter layout: a second, ignored argument.
    return RPCHelpMan{
        "submitblock",
        "\nAttempts to submit new block to network.\n"
        "See BIP 22 for the block submission protocol.\n",
        {
            {"hexdata", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "the hex-encoded block data to submit"},
            {"dummy", RPCArg::Type::STR, RPCArg::DefaultText{"ignored"}, "dummy value, for compatibility with BIP22. This value is ignored."},
        },
        {
            RPCResult{"If the block was accepted", RPCResult::Type::JSON_NULL, "", ""},
            RPCResult{"Otherwise", RPCResult::Type::STR, "", "According to BIP22"},
        },
        RPCExampleText{FormatCliExample("submitblock", "\"mydata\"") + FormatCurlExample("submitblock", "\"mydata\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            std::shared_ptr<CBlock> blockptr = std::make_shared<CBlock>();
            CBlock& block = *blockptr;
            if (!mining::DecodeBlockExact(block, request.m_params[0].get_str())) {
                throw MakeRPCError(-22, "Block decode failed");
            }
            if (block.vtx.empty() || !block.vtx[0]->IsCoinBase()) {
                throw MakeRPCError(-22, "Block does not start with a coinbase");
            }

            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            const uint256 hash = block.GetHash();
            {
                ChainLock lock(g_chain_lock);
                const CBlockIndex* pindex = chainman.m_blockman.LookupBlockIndex(hash);
                if (pindex) {
                    if (pindex->nStatus & BLOCK_FAILED_MASK) return "duplicate-invalid";
                    if (pindex->IsValid(BLOCK_VALID_SCRIPTS)) return "duplicate";
                }
            }
            {
                ChainLock lock(g_chain_lock);
                const CBlockIndex* pindex = chainman.m_blockman.LookupBlockIndex(block.hashPrevBlock);
                if (pindex) node::SetCoinbaseWitnessNonce(block, pindex, Params().GetConsensus());
            }

            bool new_block = false;
            auto catcher = std::make_shared<submitblock_StateCatcher>(block.GetHash());
            bool accepted;
            {
                ScopedValidationListener subscribed(catcher);
                accepted = chainman.ProcessNewBlock(Params(), blockptr, /*force_processing=*/true, &new_block);
            }
            if (!new_block && accepted) return "duplicate";
            if (!catcher->found) return "inconclusive";
            return Bip22ResultFromState(catcher->state);
        },
    };
}

RPCHelpMan submitheader()
{
    return RPCHelpMan{
        "submitheader",
        "\nDecode the given hexdata as a header and submit it as a candidate chain tip if valid."
        "\nThrows when the header is invalid.\n",
        {
            {"hexdata", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "the hex-encoded block header data"},
        },
        RPCResult{RPCResult::Type::JSON_NULL, "", "None"},
        RPCExampleText{FormatCliExample("submitheader", "\"aabbcc\"") + FormatCurlExample("submitheader", "\"aabbcc\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            CBlockHeader header;
            if (!DecodeHexBlockHeader(header, request.m_params[0].get_str())) {
                throw MakeRPCError(-22, "Block header decode failed");
            }
            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            {
                ChainLock lock(g_chain_lock);
                if (!chainman.m_blockman.LookupBlockIndex(header.hashPrevBlock)) {
                    throw MakeRPCError(-25, "Must submit previous header (" + header.hashPrevBlock.GetHex() + ") first");
                }
            }
            BlockValidationState state;
            (void)ProcessNewBlockHeaders(chainman, {header}, state, Params());
            if (state.IsValid()) return UniValue::VNULL;
            if (state.IsError()) throw MakeRPCError(-25, state.ToString());
            throw MakeRPCError(-25, state.GetRejectReason());
        },
    };
}
