// The wallet's peg-out set-up as its operator needs it: the counter, the
// parent-chain descriptor, the authorisation entry for the network's key
// list and the next three parent-chain peg-out addresses. Reads only.
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <rpc/request.h>
#include <rpc/util.h>
#include <script/descriptor.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <secp256k1.h>
#include <util/check.h>
#include <util/strencodings.h>
#include <wallet/wallet.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace wallet {
namespace {

/** The unit's curve context, made on first use and kept for the process. */
const secp256k1_context* PakContext()
{
    // A function-local static is initialised exactly once even when several RPC threads arrive
    // together, so callers need no lock of their own. Nothing destroys the context; the pointer
    // stays usable until the process ends.
    static secp256k1_context* const ctx = secp256k1_context_create(SECP256K1_CONTEXT_VERIFY | SECP256K1_CONTEXT_SIGN);
    return ctx;
}

std::string KeyHex(const CPubKey& key) { return ToHexString(std::span<const uint8_t>(key.data(), key.size())); }

} // namespace

// Builds the whole answer under the wallet lock, so the counter, descriptor and keys belong to the
// same moment. Any failure throws and discards the partly filled result, so the caller gets either
// all fields or an error.
RPCHelpMan getwalletpakinfo()
{
    return RPCHelpMan{
        "getwalletpakinfo",
        "\nReturns relevant pegout authorization key (PAK) information about this wallet. Throws an error if initpegoutwallet` has not been invoked on this wallet.\n",
        {},
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR, "bip32_counter", "next index to be used by the wallet for `sendtomainchain`"},
                      {RPCResult::Type::STR, "rudezu_descriptor", "Rudezu script descriptor loaded in the wallet for pegouts"},
                      {RPCResult::Type::STR, "pakentry", "PAK entry to be used at network initialization time in the form of: `pak=<rudezu_pak>:<marlith_pak>`"},
                      {RPCResult::Type::STR_HEX, "marlith_pak", "pubkey corresponding to the Marlith PAK loaded in the wallet for pegouts"},
                      {RPCResult::Type::STR, "marlith_pak_address", "corresponding address for `marlith_pak`. Useful for `dumpprivkey` for wallet backup or transfer"},
                      {RPCResult::Type::ARR_EXACT, "address_lookahead", "the three next Rudezu addresses the wallet will use for `sendtomainchain` based on the internal counter",
                       {
                           {RPCResult::Type::STR, "", ""},
                           {RPCResult::Type::STR, "", ""},
                           {RPCResult::Type::STR, "", ""},
                       }},
                  }},
        RPCExampleText{""},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            std::lock_guard lock(wallet.m_wallet_mutex);
            // A counter of -1 marks a wallet without peg-out set-up. This test has to come before
            // the casts to uint32_t in the lookahead loop, where -1 would turn into index
            // 4294967295.
            if (wallet.m_offline_counter == -1) {
                throw MakeRPCError(-1, "This wallet has not been initialized for PAK-enforced peg-outs.");
            }
            UniValue result(UniValue::VOBJ);
            result.pushKV("bip32_counter", std::to_string(wallet.m_offline_counter));

            // Filled by the parser with what the descriptor text supplies, then passed to Expand
            // both as the source of keys and as the place for its output.
            FlatSigningProvider provider;
            std::string error;
            // The stored text was valid when written; one that no longer
            // parses cannot be expanded, and is reported before any use.
            const std::unique_ptr<Descriptor> descriptor = ParseDescriptor(wallet.m_offline_desc, provider, error, /*require_checksum=*/false);
            result.pushKV("rudezu_descriptor", wallet.m_offline_desc);

            const CPubKey& offline_key = wallet.m_offline_xpub.pubkey;
            secp256k1_pubkey parsed;
            // Parsing returns 1 only for a well-formed encoding of a point on the curve, so the
            // negation and serialisation below work on a valid point. The bytes come from the
            // stored extended key, not from the descriptor text.
            if (secp256k1_ec_pubkey_parse(PakContext(), &parsed, offline_key.data(), offline_key.size()) != 1) {
                throw MakeRPCError(-4, "rudezu_descriptor could not be parsed.");
            }
            // Negating a point keeps its x coordinate and flips y, so in compressed form only the
            // first byte changes: a key 02ab... is listed as 03ab..., and the reverse.
            [[maybe_unused]] const int negate_ret = secp256k1_ec_pubkey_negate(PakContext(), &parsed);
            std::vector<unsigned char> negated(33);
            // Goes in as the room available and comes back as the bytes written. A compressed key
            // takes 33: one parity byte and 32 bytes of x.
            size_t len = negated.size();
            const int secp256k1_ret = secp256k1_ec_pubkey_serialize(PakContext(), negated.data(), &len, &parsed, SECP256K1_EC_COMPRESSED);
            CHECK_NONFATAL(secp256k1_ret == 1);
            CHECK_NONFATAL(len == 33);
            CHECK_NONFATAL(negated.size() == 33);

            const std::string online_hex = KeyHex(wallet.m_online_key);
            // The negated offline key comes first and the online key second, the online one
            // unchanged.
            result.pushKV("pakentry", "pak=" + ToHexString(std::span<const uint8_t>(negated.data(), negated.size())) + ":" + online_hex);
            result.pushKV("marlith_pak", online_hex);
            result.pushKV("marlith_pak_address", EncodeDestination(PKHash(wallet.m_online_key)));

            UniValue lookahead(UniValue::VARR);
            // A counter of 5 lists indexes 5, 6 and 7. The counter is only read, so repeated calls
            // show the same addresses until something else advances it.
            for (uint32_t i = uint32_t(wallet.m_offline_counter); i < uint32_t(wallet.m_offline_counter) + 3; ++i) {
                std::vector<CScript> scripts;
                // A descriptor that failed to parse is caught here, on the first pass. The empty
                // test protects the scripts[0] access below.
                if (!descriptor || !descriptor->Expand(i, provider, scripts, provider) || scripts.empty()) {
                    throw MakeRPCError(-4, "Could not generate lookahead addresses with descriptor. This is a bug.");
                }
                CTxDestination destination;
                (void)ExtractDestination(scripts[0], destination);
                lookahead.push_back(EncodeParentDestination(destination));
            }
            result.pushKV("address_lookahead", lookahead);
            return result;
        }};
}

} // namespace wallet
