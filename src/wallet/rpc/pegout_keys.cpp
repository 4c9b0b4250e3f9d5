// The peg-out authorisation keys of a wallet: the set-up for automatic
// peg-outs (online key, offline extended key, counter, descriptor) and the
// older manual pair of commands, the summed key and its proof. The summed
// key and the parent-chain private key are secrets: they appear in no log
// line and no error text.
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <chainparams.h>
#include <key.h>
#include <key_io.h>
#include <pak.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <script/descriptor.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <secp256k1.h>
#include <secp256k1_whitelist.h>
#include <support/cleanse.h>
#include <util/check.h>
#include <util/strencodings.h>
#include <wallet/legacy_spkm.h>
#include <wallet/wallet.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace wallet {
namespace {

// One context serves every key operation here. The static is initialised once, even with
// concurrent first calls, and is not destroyed, so callers may use the pointer at any time.
const secp256k1_context* KeysContext()
{
    static secp256k1_context* const ctx = secp256k1_context_create(SECP256K1_CONTEXT_VERIFY | SECP256K1_CONTEXT_SIGN);
    return ctx;
}

std::string Hex(const unsigned char* data, size_t size) { return ToHexString(std::span<const uint8_t>(data, size)); }

// Fetches the key store that holds plain key pairs, which these commands need to look up private
// keys by key ID. Wallets without one get error -4. The reference points into the wallet, so it
// must not outlive the caller's shared_ptr.
LegacyScriptPubKeyMan& LegacyManager(const CWallet& wallet)
{
    LegacyScriptPubKeyMan* spk_man = wallet.GetLegacyScriptPubKeyMan();
    if (!spk_man) throw MakeRPCError(-4, "This type of wallet does not support this command");
    return *spk_man;
}

// The bytes inside secp256k1_pubkey are opaque and not meant for comparison, so both keys are
// serialised to the 33-byte compressed form and those bytes are compared. A failed serialisation
// counts as different.
bool SamePoint(const secp256k1_pubkey& a, const secp256k1_pubkey& b)
{
    unsigned char x[33], y[33];
    size_t xl = sizeof(x), yl = sizeof(y);
    return secp256k1_ec_pubkey_serialize(KeysContext(), x, &xl, &a, SECP256K1_EC_COMPRESSED) == 1 &&
           secp256k1_ec_pubkey_serialize(KeysContext(), y, &yl, &b, SECP256K1_EC_COMPRESSED) == 1 && xl == yl &&
           std::equal(x, x + xl, y);
}

/** The key expression of a pkh/wpkh/sh(wpkh) descriptor text (closing
 *  parentheses kept), or nothing for another form. */
std::optional<std::string> KeyExpression(const std::string& text)
{
    // The length test comes first: without it the subtraction would wrap for a short text and
    // compare would throw out_of_range.
    const auto ends_with = [&](const std::string& tail) {
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (text.rfind("sh(wpkh(", 0) == 0 && ends_with("))")) return text.substr(8);
    if (text.rfind("wpkh(", 0) == 0 && ends_with(")")) return text.substr(5);
    if (text.rfind("pkh(", 0) == 0 && ends_with(")")) return text.substr(4);
    return std::nullopt;
}

} // namespace

// Works in three stages: pick the online key (given, or taken from the key pool), prove that the
// descriptor can derive the next three addresses, then extract its xpub and store key, xpub,
// counter and descriptor in the wallet. The settings are written only after all the argument
// checks have passed. The returned entry pairs the negated xpub key with the online key, separated
// by a colon.
RPCHelpMan initpegoutwallet()
{
    return RPCHelpMan{
        "initpegoutwallet",
        "\nThis call is for Marlith network initialization on the Marlith wallet. The wallet generates a new Marlith pegout "
        "authorization key (PAK) and stores it in the Marlith wallet. It then combines this with the `rudezu_descriptor` to "
        "finally create a PAK entry for the network. This allows the user to send Marlith coins directly to a secure offline "
        "Rudezu wallet at the derived path from the rudezu_descriptor using the `sendtomainchain` command. Losing the Marlith "
        "PAK or offline Rudezu root key will result in the inability to pegout funds, so immediate backup upon initialization is "
        "required.\n" +
            PASSPHRASE_HELP_NOTE,
        {
            {"rudezu_descriptor", RPCArg::Type::STR, RPCArg::Presence::REQUIRED,
             "The Rudezu descriptor that includes a single extended pubkey. Must be one of the following: pkh(<xpub>), "
             "sh(wpkh(<xpub>)), or wpkh(<xpub>). This is used as the destination chain for the Rudezu destination wallet. The "
             "derivation path from the xpub is given by the descriptor, typically `0/k`, reflecting the external chain of the "
             "wallet. DEPRECATED: If a plain xpub is given, pkh(<xpub>) is assumed, with the `0/k` derivation from that xpub. See "
             "BIP 380 for more details on script descriptors."},
            {"bip32_counter", RPCArg::Type::NUM, RPCArg::DefaultValue{0},
             "The `k` in `0/k` to be set as the next address to derive from the `rudezu_descriptor`. This will be stored in the "
             "wallet and incremented on each successful `sendtomainchain` invocation."},
            {"marlith_pak", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL,
             "The Marlith wallet pubkey in hex to be used as the Marlith PAK for pegout authorization. The private key must be in "
             "the wallet if argument is given. If this argument is not provided one will be generated and stored in the wallet "
             "automatically and returned."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR, "pakentry",
                       "PAK entry to be used at network initialization time in the form of: `pak=<rudezu_pak>:<marlith_pak>`"},
                      {RPCResult::Type::STR_HEX, "marlith_pak",
                       "Marlith PAK pubkey, which is stored in the local Marlith wallet. This can be used in subsequent calls to "
                       "`initpegoutwallet` to avoid generating a new `marlith_pak`"},
                      {RPCResult::Type::STR, "marlith_pak_address",
                       "corresponding address for `marlith_pak`. Useful for `dumpprivkey` for wallet backup or transfer"},
                      {RPCResult::Type::ARR_EXACT, "address_lookahead",
                       "the three next Rudezu addresses the wallet will use for `sendtomainchain` based on `bip32_counter`",
                       {
                           {RPCResult::Type::STR, "", ""},
                           {RPCResult::Type::STR, "", ""},
                           {RPCResult::Type::STR, "", ""},
                       }},
                  }},
        RPCExampleText{
            FormatCliExample("initpegoutwallet",
                             "sh(wpkh(tpubDAY5hwtonH4NE8zY46ZMFf6B6F3fqMis7cwfNihXXpAg6XzBZNoHAdAzAZx2peoU8nTWFqvUncXwJ9qgE5VxcnUKxdut8F6mptVmKjfiwDQ/0/*))") +
            FormatCurlExample("initpegoutwallet",
                              "\"sh(wpkh(tpubDAY5hwtonH4NE8zY46ZMFf6B6F3fqMis7cwfNihXXpAg6XzBZNoHAdAzAZx2peoU8nTWFqvUncXwJ9qgE5VxcnUKxdut8F6mptVmKjfiwDQ/0/*))\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // The shared_ptr is kept for the whole call, so the wallet cannot be destroyed under
            // the reference if it is unloaded meanwhile.
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            std::lock_guard lock(wallet.m_wallet_mutex);
            LegacyScriptPubKeyMan& spk_man = LegacyManager(wallet);
            if (!Params().GetEnforcePak()) throw MakeRPCError(-8, "PAK enforcement is not enabled on this network.");
            // A locked wallet cannot encrypt new private keys, so the pool is refilled only when
            // unlocked; otherwise a key must come from what the pool already holds.
            if (!wallet.IsLocked()) wallet.TopUpKeyPool();

            const UniValue& params = request.m_params;
            CPubKey online_key;
            if (params.size() > 2) {
                const std::vector<unsigned char> bytes = ParseHexBytes(params[2].get_str());
                online_key.Set(bytes.begin(), bytes.end());
                // Bytes of the wrong length or off the curve both end here, before the key's ID is
                // looked up.
                if (!online_key.IsFullyValid()) throw MakeRPCError(-4, "Error: Given marlith_pak is not valid.");
                // The public key alone is not enough: a peg-out proof is signed with the online
                // private key, so a key the wallet does not hold would be useless later.
                if (!spk_man.HaveKey(online_key.GetID())) throw MakeRPCError(-4, "Error: marlith_pak could not be found in wallet");
            } else {
                std::string error;
                if (!spk_man.GetOnlineKeyFromPool(online_key, error)) throw MakeRPCError(-12, error);
            }
            int64_t counter = 0;
            if (params.size() > 1) {
                counter = params[1].getInt<int64_t>();
                // The bound keeps each later index, up to counter + 2, within int and below the
                // 2^31 where hardened BIP 32 indexes begin, so the narrowing casts below lose
                // nothing.
                if (counter < 0 || counter > 1000000000) {
                    throw MakeRPCError(-8, "bip32_counter must be between 0 and 1,000,000,000, inclusive.");
                }
            }
            std::string text = params[0].get_str();
            if (const CExtendedPubKey bare = DecodeExtPubKey(text); bare.pubkey.IsFullyValid()) text = "pkh(" + text + "/0/*)";

            FlatSigningProvider provider;
            std::string parse_error;
            const std::unique_ptr<Descriptor> descriptor = ParseDescriptor(text, provider, parse_error, /*require_checksum=*/false);
            if (!descriptor) throw MakeRPCError(-8, parse_error);
            // Without a wildcard each counter value would give the same address. A ranged key also
            // always contains a '/', which the extraction of the xpub below relies on.
            if (!descriptor->IsRange()) throw MakeRPCError(-8, "rudezu_descriptor must be a ranged descriptor.");

            UniValue lookahead(UniValue::VARR);
            // Counter 5 shows the addresses at 5, 6 and 7. Deriving them here also tests the
            // descriptor before anything is stored.
            for (int64_t i = counter; i < counter + 3; ++i) {
                std::vector<CScript> scripts;
                FlatSigningProvider expanded;
                // Only public keys are at hand, and BIP 32 cannot derive a hardened child from a
                // public key, so a hardened step after the xpub fails here.
                if (!descriptor->Expand(int(i), provider, scripts, expanded) || scripts.empty()) {
                    throw MakeRPCError(-4, "Could not generate lookahead addresses with descriptor. Are there hardened derivations "
                                           "after the xpub?");
                }
                CTxDestination dest;
                (void)ExtractDestination(scripts[0], dest);
                lookahead.push_back(EncodeParentDestination(dest));
            }
            // The checksum has served its purpose once the descriptor is parsed. It is cut off now
            // because KeyExpression needs the closing parenthesis at the end, and the same
            // shortened text is what gets stored.
            if (const size_t hash = text.find('#'); hash != std::string::npos) text.resize(hash);
            std::optional<std::string> key_text = KeyExpression(text);
            if (!key_text) {
                throw MakeRPCError(-8, "rudezu_descriptor is not of any type supported: pkh(<xpub>), sh(wpkh(<xpub>)), wpkh(<xpub>), or "
                                       "<xpub>.");
            }
            // Drops a key origin such as "[d34db33f/44h/0h]". This must precede the cut at the
            // first '/', which would otherwise fall inside the origin path and lose the xpub.
            if (const size_t close = key_text->find(']'); close != std::string::npos) *key_text = key_text->substr(close + 1);
            if (const size_t slash = key_text->find('/'); slash != std::string::npos) key_text->resize(slash);
            const CExtendedPubKey xpub = DecodeExtPubKey(*key_text);
            if (!xpub.pubkey.IsFullyValid()) {
                throw MakeRPCError(-8, "rudezu_descriptor does not contain a valid extended pubkey for this network.");
            }
            secp256k1_pubkey master;
            if (secp256k1_ec_pubkey_parse(KeysContext(), &master, xpub.pubkey.data(), xpub.pubkey.size()) != 1) {
                throw MakeRPCError(-4, "rudezu_descriptor could not be parsed.");
            }
            // The setters run in this order and the first failure stops the rest. The xpub is
            // stored as given; only the local copy of its point is negated below.
            if (!wallet.SetOnlineKey(online_key) || !wallet.SetOfflineXPub(xpub) || !wallet.SetOfflineCounter(int(counter)) ||
                !wallet.SetOfflineDescriptor(text)) {
                throw MakeRPCError(-4, "Error: Failure to initialize pegout wallet.");
            }
            // An unhardened child key equals the xpub's point plus a tweak times the generator.
            // Adding the negated point cancels the xpub and leaves only the tweak, which can be
            // computed from the xpub and the path. A sum key for a derived address therefore needs
            // no offline private key.
            const int ret = secp256k1_ec_pubkey_negate(KeysContext(), &master);
            CHECK_NONFATAL(ret == 1);
            std::vector<unsigned char> negated(33);
            size_t len = negated.size();
            CHECK_NONFATAL(secp256k1_ec_pubkey_serialize(KeysContext(), negated.data(), &len, &master, SECP256K1_EC_COMPRESSED) == 1);
            CHECK_NONFATAL(len == 33);

            const std::string online_hex = Hex(online_key.data(), online_key.size());
            UniValue result(UniValue::VOBJ);
            // The negated offline key comes first and the online key second, each as hex; the
            // compressed offline key takes 66 digits.
            result.pushKV("pakentry", "pak=" + Hex(negated.data(), negated.size()) + ":" + online_hex);
            result.pushKV("marlith_pak", online_hex);
            result.pushKV("marlith_pak_address", EncodeDestination(PKHash(online_key)));
            result.pushKV("address_lookahead", lookahead);
            return result;
        }};
}

// Adds two private keys: the offline key, looked up in the wallet by its public key, and the
// parent-chain key passed in. The sum, with the returned drxpubkey, is what generatepegoutproof
// takes as its first two arguments, so both must come from the same call.
RPCHelpMan getpegoutkeys()
{
    return RPCHelpMan{
        "getpegoutkeys",
        "\n(DEPRECATED) Please see `initpegoutwallet` and `sendtomainchain` for best-supported and easiest workflow. This call is "
        "for the Marlith network participants' `offline` wallet ONLY. Returns `sumkeys` corresponding to the sum of the Offline "
        "PAK and the imported Rudezu key. The wallet must have the Offline private PAK to succeed. The output will be used in "
        "`generatepegoutproof` and `sendtomainchain`. Care is required to keep the rudezu private key, as well as the `sumkey` "
        "safe, as a leak of both results in the leak of your `offlinekey`. Therefore it is recommended to create Rudezu keys and "
        "do Rudezu transaction signing directly on an offline wallet co-located with your offline Marlith wallet.\n",
        {
            {"drxprivkey", RPCArg::Type::STR, RPCArg::Presence::REQUIRED,
             "Base58 Rudezu private key that will be combined with the offline privkey"},
            {"offlinepubkey", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL,
             "Hex pubkey of key to combine with drxprivkey. Primarily intended for integration testing."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR, "sumkey", "Base58-encoded sum key"},
                      {RPCResult::Type::STR_HEX, "drxpubkey", "the rudezu pubkey that corresponds to the pegout destination Rudezu address"},
                      {RPCResult::Type::STR, "drxaddress", "Destination Rudezu address for the funds being pegged out using these keys"},
                  }},
        RPCExampleText{
            FormatCliExample("getpegoutkeys", "") +
            FormatCliExample("getpegoutkeys", "\"5Kb8kLf9zgWQnogidDA76MzPL6TsZZY36hWXMssSzNydYXYB9KF\" "
                                              "\"0389275d512326f7016e014d8625f709c01f23bd0dc16522bf9845a9ee1ef6cbf9\"") +
            FormatCurlExample("getpegoutkeys", "") +
            FormatCurlExample("getpegoutkeys", "\"5Kb8kLf9zgWQnogidDA76MzPL6TsZZY36hWXMssSzNydYXYB9KF\", "
                                               "\"0389275d512326f7016e014d8625f709c01f23bd0dc16522bf9845a9ee1ef6cbf9\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            std::lock_guard lock(wallet.m_wallet_mutex);
            LegacyScriptPubKeyMan& spk_man = LegacyManager(wallet);

            const UniValue& params = request.m_params;
            // Checking the type first gives this error instead of a generic JSON one. The 66
            // digits are 33 bytes, the compressed form; an uncompressed key has 130 digits and is
            // refused.
            if (params.size() < 2 || !params[1].isStr() || !IsHex(params[1].get_str()) || params[1].get_str().size() != 66) {
                throw MakeRPCError(-3, "offlinepubkey must be hex string of size 66");
            }
            const std::vector<unsigned char> offline_bytes = ParseHexBytes(params[1].get_str());
            const CPubKey offline_pubkey(offline_bytes.begin(), offline_bytes.end());
            if (!offline_pubkey.IsFullyValid()) throw MakeRPCError(-3, "offlinepubkey is not a valid pubkey");
            CKey offline_key;
            // The lookup goes by the hash of the public key and yields the private key, so a
            // wallet that knows only the public key fails here.
            if (!spk_man.GetKey(offline_pubkey.GetID(), offline_key)) throw MakeRPCError(-4, "Offline key can not be found in wallet");

            // The private key text is never echoed, in an error or anywhere else.
            const CKey parent_key = DecodeSecret(params[0].get_str());
            if (!parent_key.IsValid()) throw MakeRPCError(-5, "Private key outside allowed range");
            // The public key takes the compressed or uncompressed form encoded in the private key
            // text. The address below hashes those exact bytes, so the two forms give different
            // addresses for one key.
            const CPubKey parent_pubkey = parent_key.GetPubKey();
            // A trial signature confirms that the pair belongs together before an address meant to
            // receive funds is derived from it.
            CHECK_NONFATAL(parent_key.VerifyPubKey(parent_pubkey));

            // A plain array is not wiped when it goes out of scope, so each way out after it is
            // filled has to cleanse it explicitly.
            std::array<unsigned char, 32> sum;
            std::copy(offline_key.begin(), offline_key.end(), sum.begin());
            // Adds modulo the curve order and fails when the sum is zero, as when one key is the
            // negation of the other. With small numbers, offline 5 and parent 7 give 12; whoever
            // holds 12 and 7 gets 5 back by subtraction, so the result is as sensitive as its
            // parts.
            if (secp256k1_ec_seckey_tweak_add(KeysContext(), sum.data(), parent_key.begin()) != 1) {
                CleanseMemory(sum.data(), sum.size());
                throw MakeRPCError(-4, "Summed key invalid");
            }
            CKey sum_key;
            // CKey holds its own copy of the bytes, so the buffer can be wiped straight after.
            sum_key.Set(sum.begin(), sum.end(), /*fCompressedIn=*/true);
            CleanseMemory(sum.data(), sum.size());

            UniValue result(UniValue::VOBJ);
            result.pushKV("sumkey", EncodeSecret(sum_key));
            result.pushKV("drxpubkey", Hex(parent_pubkey.data(), parent_pubkey.size()));
            result.pushKV("drxaddress", EncodeParentDestination(PKHash(parent_pubkey)));
            return result;
        }};
}

// Finds the online key's position in the active authorisation list, signs over the whole list with
// the online private key and the sum key, and verifies the result before returning it. The proof
// shows that the signer belongs to the list without the position being returned. It is bound to
// the list at the current tip and to drxpubkey, so a change in either makes it invalid.
RPCHelpMan generatepegoutproof()
{
    return RPCHelpMan{
        "generatepegoutproof",
        "\nONLY FOR TESTING: Generates pegout authorization proof for pegout based on the summed privkey and returns in hex. "
        "Result should be passed as an argument in `sendtomainchain`. Caution: Whitelist proof-validating mempools will filter "
        "incorrect pegoutproofs but aren't consensus enforced!\n",
        {
            {"sumkey", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "Base58 summed key of Rudezu and offline key"},
            {"drxpubkey", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "Hex pegout destination Rudezu pubkey"},
            {"onlinepubkey", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "hex `online pubkey`"},
        },
        RPCResult{RPCResult::Type::STR_HEX, "pegoutproof", "pegout authorization proof to be passed into sendtomainchain"},
        RPCExampleText{
            FormatCliExample("generatepegoutproof", "\"cQtNrRngdc4RJ9CkuTVKVLyxPFsijiTJySob24xCdKXGohdFhXML\" "
                                                    "\"02c611095119e3dc96db428a0e190a3e142237bcd2efa4fb358257497885af3ab6\" "
                                                    "\"0390695fff5535780df1e04c1f6c10e7c0a399fa56cfce34bf8108d0a9bc7a437b\"") +
            FormatCurlExample("generatepegoutproof", "\"cQtNrRngdc4RJ9CkuTVKVLyxPFsijiTJySob24xCdKXGohdFhXML\", "
                                                     "\"02c611095119e3dc96db428a0e190a3e142237bcd2efa4fb358257497885af3ab6\", "
                                                     "\"0390695fff5535780df1e04c1f6c10e7c0a399fa56cfce34bf8108d0a9bc7a437b\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            std::lock_guard lock(wallet.m_wallet_mutex);

            const UniValue& params = request.m_params;
            if (!IsHex(params[1].get_str())) throw MakeRPCError(-3, "drxpubkey must be hex string");
            if (!IsHex(params[2].get_str())) throw MakeRPCError(-3, "onlinepubkey must be hex string");
            const CKey sum_key = DecodeSecret(params[0].get_str());
            if (!sum_key.IsValid()) throw MakeRPCError(-5, "Invalid summed private key encoding");

            const std::vector<unsigned char> sub_bytes = ParseHexBytes(params[1].get_str());
            const std::vector<unsigned char> online_bytes = ParseHexBytes(params[2].get_str());
            const CPubKey online_pubkey(online_bytes.begin(), online_bytes.end());
            secp256k1_pubkey online;
            // The key is needed in two forms: as CPubKey for the wallet lookup and as a library
            // point for the comparison with the list.
            if (!online_pubkey.IsFullyValid() ||
                secp256k1_ec_pubkey_parse(KeysContext(), &online, online_bytes.data(), online_bytes.size()) != 1) {
                throw MakeRPCError(-4, "Invalid online pubkey");
            }
            // The list is read for the current tip, because a proof must match the list in force.
            // A reject list authorises nobody, so the call stops before any key is used.
            const CPAKList paklist = GetActivePAKList(wallet.chain().getActiveTip(), Params().GetConsensus());
            if (paklist.IsReject()) {
                throw MakeRPCError(-5, "Pegout freeze is under effect to aid a pak transition to a new list. Please consult the network "
                                       "operator.");
            }
            LegacyScriptPubKeyMan& spk_man = LegacyManager(wallet);
            const size_t n = paklist.OnlineKeys().size();
            // The value n stands for "not found", being one past the last valid index. An empty
            // list therefore ends in the same error as an unlisted key.
            size_t index = n;
            for (size_t j = 0; j < n; ++j) {
                // The loop runs to the end, so of several equal entries the last one wins. With
                // three entries and a match in the second, index is 1.
                if (SamePoint(paklist.OnlineKeys()[j], online)) index = j;
            }
            if (index == n) throw MakeRPCError(-4, "Given online key is not in Pegout Authorization Key List");
            CKey online_key;
            // The list comparison ignores how the key was encoded, but this ID is a hash of the
            // bytes as given. The caller must therefore pass the encoding the wallet stores.
            if (!spk_man.GetKey(online_pubkey.GetID(), online_key)) {
                throw MakeRPCError(-4, "Given online key is in master set but not in wallet");
            }
            secp256k1_pubkey sub;
            if (secp256k1_ec_pubkey_parse(KeysContext(), &sub, sub_bytes.data(), sub_bytes.size()) != 1) {
                throw MakeRPCError(-4, "drxpubkey is invalid pubkey");
            }
            secp256k1_whitelist_signature signature;
            // Both arrays are parallel: the same index must name the online and the offline key of
            // one member. The sum key has to be the private key of that offline key plus
            // drxpubkey, as getpegoutkeys produces it.
            if (secp256k1_whitelist_sign(KeysContext(), &signature, paklist.OnlineKeys().data(), paklist.OfflineKeys().data(), n, &sub,
                                         online_key.begin(), sum_key.begin(), index) != 1) {
                throw MakeRPCError(-4, "Pegout authorization proof signing failed");
            }
            // Catches a sum key that does not belong to this drxpubkey or list entry: the caller
            // gets an error here instead of a proof that fails when the peg-out is checked.
            if (secp256k1_whitelist_verify(KeysContext(), &signature, paklist.OnlineKeys().data(), paklist.OfflineKeys().data(), n,
                                           &sub) != 1) {
                throw MakeRPCError(-4, "Pegout authorization proof was created and signed but is invalid");
            }
            // One byte for the key count, a 32-byte hash and 32 bytes for each key: a list of 3
            // keys gives 1 + 32 * 4 = 129 bytes.
            const size_t expected = 1 + 32 * (1 + n);
            // Bounds the proof at 8225 bytes, the size for 256 keys.
            CHECK_NONFATAL(1 + 32 * (1 + 256) >= expected);
            std::vector<unsigned char> proof(expected);
            // Passed in as the buffer's capacity and overwritten with the length used. The
            // equality check below ensures that no unwritten zero bytes trail the proof.
            size_t written = proof.size();
            CHECK_NONFATAL(secp256k1_whitelist_signature_serialize(KeysContext(), proof.data(), &written, &signature) == 1);
            CHECK_NONFATAL(expected == written);
            return Hex(proof.data(), proof.size());
        }};
}

} // namespace wallet
