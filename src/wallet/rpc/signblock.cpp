// Block signing for a signer of a chain with signed blocks: the proposal is
// tested as the node would test it on its tip, then signed with every key
// of the wallet's legacy key store that the block's script names.
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <chain.h>
#include <chainparams.h>
#include <consensus/validation.h>
#include <core_io.h>
#include <primitives/block.h>
#include <primitives/chainmode.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <script/sign.h>
#include <util/strencodings.h>
#include <wallet/legacy_spkm.h>
#include <wallet/wallet.h>

#include <memory>
#include <string>
#include <vector>

namespace wallet {

/** Fills sigdata with the signatures provider's keys make over header's hash
 *  for script (with the sighash byte unless flag bit 21 is set). */
void SignBlockScript(const SigningProvider& provider, const CBlockHeader& header, const CScript& script, SignatureData& sigdata,
                     uint32_t flags)
{
    // The signatures bind to the header hash alone; the transactions are covered through the
    // merkle root in the header, which is why signblock has that root checked before it comes
    // here.
    const uint256 hash = header.GetHash();
    // 0x200000 is 1 shifted left by 21. signblock passes it for a block signed under its proof's
    // challenge, so the test gives false and no hash type byte is added; it passes 0 for a dynamic
    // federation block, so the test gives true and the byte is added.
    const SimpleSignatureCreator creator(hash, /*hash_type_byte=*/(flags & 0x200000) == 0);
    (void)ProduceScriptSignature(provider, creator, script, sigdata, flags);
}

// Every refusal comes before the first signature, and the block is neither changed nor submitted:
// the caller gets the signatures as a list and has to put them into the block by other means.
RPCHelpMan signblock()
{
    return RPCHelpMan{
        "signblock",
        "\nSigns a block proposal, checking that it would be accepted first. Errors if it cannot sign the block. Note that this "
        "call adds the witnessScript to your wallet for signing purposes! This function is intended for QA and testing.\n",
        {
            {"blockhex", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The hex-encoded block from getnewblockhex"},
            {"witnessScript", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL,
             "The hex-encoded witness script. Required for dynamic federation blocks. Argument is \"\" when the block is P2WPKH."},
        },
        RPCResult{RPCResult::Type::ARR, "", "",
                  {
                      {RPCResult::Type::OBJ, "", "",
                       {
                           {RPCResult::Type::STR_HEX, "pubkey", "signature's pubkey"},
                           {RPCResult::Type::STR_HEX, "sig", "the signature itself"},
                       }},
                  }},
        RPCExampleText{FormatCliExample("signblock", "0000002018c6f2f913f9902aeab...5ca501f77be96de63f609010000000000000000015100000000")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // Tested ahead of the wallet lookup, so a chain without signed blocks gives this error
            // whichever wallet is named.
            if (!g_signed_blocks) throw MakeRPCError(-1, "Signed blocks are not active for this network.");
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            if (!pwallet) return UniValue::VNULL;
            CWallet& wallet = *pwallet;

            CBlock block;
            if (!DecodeHexBlock(block, request.m_params[0].get_str())) throw MakeRPCError(-22, "Block decode failed");
            // A wallet without a legacy key store gets null here and is refused, since that store
            // later serves as the signing provider and takes in the witness script.
            LegacyScriptPubKeyMan* spk_man = wallet.GetLegacyScriptPubKeyMan();
            if (!spk_man) throw MakeRPCError(-4, "This type of wallet does not support this command");

            interfaces::Chain& chain = wallet.chain();
            const uint256 hash = block.GetHash();
            // A block the node already has needs no signature, so it is turned away before the
            // costlier validity test.
            if (chain.hasBlocks(hash, 0, std::nullopt)) throw MakeRPCError(-25, "already have block");
            const CBlockIndex* tip = chain.getActiveTip();
            // The validity test below takes the tip as the block's parent, so a proposal built on
            // another block has to be stopped first. A chain with no tip yet ends in the same
            // error.
            if (!tip || block.hashPrevBlock != tip->GetBlockHash()) {
                throw MakeRPCError(-25, "proposal was not based on our best chain");
            }
            BlockValidationState state;
            // Proof checking is off because the proposal still lacks the signatures being made
            // here. A false return and a state that is not valid both refuse the block.
            if (!chain.testBlockValidity(state, Params(), block, const_cast<CBlockIndex*>(tip), /*check_pow=*/false,
                                         /*check_merkle_root=*/true) ||
                !state.IsValid()) {
                // The node's own reason is passed on when there is one; otherwise the state tells
                // an invalid block from a check that could not be carried out.
                if (!state.GetRejectReason().empty()) throw MakeRPCError(-25, state.GetRejectReason());
                throw MakeRPCError(-25, state.IsInvalid() ? "Block proposal was invalid" : "Error checking block proposal");
            }

            SignatureData sigdata;
            // Null parameters select the challenge in the block's own proof, and a second argument
            // is then ignored.
            if (block.m_dynafed_params.IsNull()) {
                SignBlockScript(*spk_man, block, block.proof.challenge, sigdata, 0x200000);
            } else {
                // The size is tested first, so the second parameter is not read when it was left
                // out.
                if (request.m_params.size() < 2 || request.m_params[1].isNull()) {
                    throw MakeRPCError(-8, "Signing dynamic blocks requires the witnessScript argument");
                }
                const std::vector<unsigned char> witness_script = ParseHexBytes(request.m_params[1].get_str());
                // The script has to be in the store before signing, because the same store is
                // asked for it as the provider. It is not taken out again, even when signing then
                // fails. An argument that decodes to no bytes adds nothing.
                if (!witness_script.empty()) (void)spk_man->AddCScript(CScript(witness_script.begin(), witness_script.end()));
                SignBlockScript(*spk_man, block, block.m_dynafed_params.m_current.m_signblockscript, sigdata, 0);
            }
            // A partial result counts as success: with a 2-of-3 script and one key held, complete
            // is false but one signature exists, so it is returned. A script that is complete
            // without signatures gives an empty array.
            if (!sigdata.complete && sigdata.signatures.empty()) throw MakeRPCError(-25, "Could not sign the block.");

            UniValue result(UniValue::VARR);
            for (const auto& [id, entry] : sigdata.signatures) {
                const auto& [pubkey, sig] = entry;
                UniValue item(UniValue::VOBJ);
                item.pushKV("pubkey", ToHexString(std::span<const uint8_t>(pubkey.data(), pubkey.size())));
                item.pushKV("sig", ToHexString(std::span<const uint8_t>(sig.data(), sig.size())));
                result.push_back(item);
            }
            return result;
        }};
}

} // namespace wallet
