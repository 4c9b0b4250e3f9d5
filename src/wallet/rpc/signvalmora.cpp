// signvalmoratransfer: signs a requested enclave input only after proving,
// from the transaction itself, that the leaf and control block commit to the
// output the input spends, that the leaf names the signing key, and that the
// node's own taproot signature hash equals the one the policy server asked
// for. A signature made here authorises nothing but the transaction given.
#include <wallet/rpc/signvalmora.h>

#include <chainparams.h>
#include <core_io.h>
#include <interfaces/chain.h>
#include <primitives/coin.h>
#include <primitives/transaction.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <script/sighash.h>
#include <script/taproot_hash.h>
#include <script/verify_flags.h>
#include <tinyformat.h>
#include <util/strencodings.h>
#include <wallet/descriptor_spkm.h>
#include <wallet/legacy_spkm.h>
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>
#include <wallet/wallet.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>

namespace wallet {

namespace {

// Signs chosen taproot script-path inputs of a transaction and returns the signatures apart from
// it. Each request is parsed into a checked form, then tied to the real output through its leaf
// hash and control block, and then to the transaction through a signature hash computed here. Only
// after that is the private key looked up. The spent outputs and the hash cache are prepared once
// for the whole transaction and shared by all requests, so every prevout must be known even when
// one input is to be signed. An error on one request throws away the signatures already made for
// earlier ones.
constexpr uint8_t TAP_LEAF_VERSION_VALMORA = 0xc4;
//! At most 128 path nodes.
constexpr size_t MAX_CONTROL_PATH_BYTES = 32 * 128;

} // namespace

// An x-only key leaves out whether y is even or odd, while the wallet finds keys by their full
// 33-byte form. Both forms are tried, 02 and then 03 before the same x, against every key manager.
// The key in out is to be used only when this returns true; both callers in these sources turn
// false into a -4 error.
bool FindKeyForSchnorrPubKey(const CWallet& wallet, const CSchnorrPubKey& key, CKey& out)
{
    for (const unsigned char prefix : {0x02, 0x03}) {
        std::array<unsigned char, 33> bytes;
        bytes[0] = prefix;
        // The prefix takes byte 0 and the 32 bytes of x fill 1 to 32.
        std::copy(key.begin(), key.end(), bytes.begin() + 1);
        const CPubKey candidate(bytes.begin(), bytes.end());
        if (!candidate.IsFullyValid()) continue;
        for (ScriptPubKeyMan* spk_man : wallet.GetAllScriptPubKeyMans()) {
            // A legacy manager looks keys up by the hash of the full public key, so a wrong parity
            // simply misses; a descriptor manager takes the public key itself. Managers of other
            // kinds are passed over.
            if (const auto* legacy = dynamic_cast<const LegacyScriptPubKeyMan*>(spk_man)) {
                if (legacy->GetKey(candidate.GetID(), out)) return true;
            } else if (const auto* descriptor = dynamic_cast<const DescriptorScriptPubKeyMan*>(spk_man)) {
                if (descriptor->GetPrivKey(candidate, out)) return true;
            }
        }
    }
    return false;
}

// Decodes one hex field and puts its name in the error, so the caller can tell which one was
// wrong. An expected_size of 0 accepts any length, so such callers must check the length
// themselves.
std::vector<unsigned char> ParseHexField(const UniValue& value, const std::string& name, size_t expected_size)
{
    if (!value.isStr() || !IsHex(value.get_str())) throw MakeRPCError(-8, name + " must be hex");
    std::vector<unsigned char> bytes = ParseHexBytes(value.get_str());
    // The size counts bytes, not digits: 32 asks for 64 hex digits.
    if (expected_size != 0 && bytes.size() != expected_size) {
        throw MakeRPCError(-8, tinyformat::format("%s must be %d bytes of hex", name, expected_size));
    }
    return bytes;
}

// What it returns can be used without further range checks: vin is below num_inputs, sighash has
// 32 bytes, the key is a valid point, and control has at least 33 bytes. signvalmoratransfer
// depends on this when it indexes the spent outputs and reads control[0].
ValmoraSigningRequest ReadValmoraSigningRequest(const UniValue& element, size_t num_inputs)
{
    CheckObjectKeyTypes(element, {
                                     {"vin", UniValue::VNUM},
                                     {"sighash", UniValue::VSTR},
                                     {"xonlykey", UniValue::VSTR},
                                     {"leaf", UniValue::VSTR},
                                     {"control", UniValue::VSTR},
                                 });
    ValmoraSigningRequest request;
    request.vin = element["vin"].getInt<int32_t>();
    // The negative case is tested before the cast to an unsigned type. For a transaction with two
    // inputs, 0 and 1 pass while -1 and 2 are refused.
    if (request.vin < 0 || static_cast<size_t>(request.vin) >= num_inputs) {
        throw MakeRPCError(-8, tinyformat::format("vin %d is not an input of this transaction", request.vin));
    }
    request.sighash = ParseHexField(element["sighash"], "sighash", 32);
    const std::vector<unsigned char> key = ParseHexField(element["xonlykey"], "xonlykey", 32);
    // The leaf may have any length here; its content is tied to the spent output later by the
    // commitment check.
    request.leaf = ParseHexField(element["leaf"], "leaf", 0);
    request.control = ParseHexField(element["control"], "control", 0);
    request.key = CSchnorrPubKey(key);
    if (!request.key.IsFullyValid()) throw MakeRPCError(-8, "xonlykey is not a valid x-only public key");
    // Unsigned on purpose: a block shorter than 33 bytes wraps to a huge size.
    const size_t path_bytes = request.control.size() - 33;
    // A control block is one byte, a 32-byte internal key and 32 bytes for each path node. So 33
    // bytes leave 0 and pass, 65 leave 32 and pass, 64 leave 31 and fail, and 4129 leave 4096, the
    // longest allowed.
    if (path_bytes > MAX_CONTROL_PATH_BYTES || path_bytes % 32 != 0) {
        throw MakeRPCError(-8, "control is not a well-formed taproot control block");
    }
    // The lowest bit holds the parity of the output key and is not part of the version. Masking it
    // lets both 0xc4 and 0xc5 through as version 0xc4.
    const uint8_t leaf_version = request.control[0] & 0xfe;
    if (leaf_version != TAP_LEAF_VERSION_VALMORA) {
        throw MakeRPCError(-8, tinyformat::format("control names leaf version 0x%02x; an Valmora enclave leaf is 0x%02x", leaf_version,
                                                  TAP_LEAF_VERSION_VALMORA));
    }
    return request;
}

namespace {

/** The precomputation reads a peg-in input's witness items 0-3, the third
 *  being a 32-byte hash: refuse a flagged input without them. */
void CheckPeginWitnesses(const CMutableTransaction& tx)
{
    // Indexes the input witnesses by input number, so the caller must first have resized that
    // vector to the number of inputs.
    for (size_t i = 0; i < tx.vin.size(); ++i) {
        if (!tx.vin[i].m_is_pegin) continue;
        const auto& stack = tx.witness.vtxinwit[i].m_pegin_witness.stack;
        // The size test comes first, so stack[2] is not read from a shorter stack.
        if (stack.size() < 4 || stack[2].size() != 32) {
            throw MakeRPCError(-8, tinyformat::format("input %d carries the peg-in flag without a complete peg-in witness", i));
        }
    }
}

} // namespace

// Signatures come back in the order of the requests, each with its vin, and the transaction is not
// changed for the caller. Naming an input twice gives two entries.
RPCHelpMan signvalmoratransfer()
{
    return RPCHelpMan{
        "signvalmoratransfer",
        "\nSign Valmora enclave inputs of a transaction an issuer's policy server built.\n"
        "Takes the unsigned transaction and, for each input spending one of this wallet's enclave outputs, the leaf\n"
        "script and control block the policy server published for that enclave. The node recomputes each input's\n"
        "taproot sighash from the transaction itself and signs only when it matches the sighash the server asked for,\n"
        "so a signature made here can authorise nothing but the transaction passed in.\n"
        "The wallet must be unlocked, and must hold the key named for each input; it signs for no other.\n",
        {
            {"tx", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The unsigned transaction, as the policy server returned it."},
            {"inputs", RPCArg::Type::ARR, RPCArg::Presence::REQUIRED, "The enclave inputs to sign.",
             {
                 {"", RPCArg::Type::OBJ, RPCArg::Presence::OPTIONAL_UNMARKED, "",
                  {
                      {"vin", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, "Index of the input to sign."},
                      {"sighash", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED,
                       "The 32-byte sighash the policy server asked for; the signature is refused unless the node derives the same one."},
                      {"xonlykey", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED,
                       "The x-only public key that must sign, as the server's to_sign entry names it."},
                      {"leaf", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED,
                       "The enclave's transfer leaf script, from the server's address endpoint."},
                      {"control", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED,
                       "The leaf's control block, from the server's address endpoint."},
                  }},
             }},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::ARR, "signatures", "",
                       {
                           {RPCResult::Type::OBJ, "", "",
                            {
                                {RPCResult::Type::NUM, "vin", "The input this signature is for."},
                                {RPCResult::Type::STR_HEX, "signature", "The 64-byte BIP340 signature."},
                            }},
                       }},
                  }},
        RPCExampleText{
            FormatCliExample("signvalmoratransfer",
                             "\"<txhex>\" '[{\"vin\":0,\"sighash\":\"<hex>\",\"xonlykey\":\"<hex>\",\"leaf\":\"<hex>\",\"control\":\"<hex>\"}]'") +
            FormatCurlExample("signvalmoratransfer",
                              "\"<txhex>\", [{\"vin\":0,\"sighash\":\"<hex>\",\"xonlykey\":\"<hex>\",\"leaf\":\"<hex>\",\"control\":\"<hex>\"}]")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            std::shared_ptr<CWallet> const wallet = GetWalletForJSONRPCRequest(request);
            CMutableTransaction mtx;
            if (!DecodeHexTransaction(mtx, request.m_params[0].get_str(), false, true)) {
                throw MakeRPCError(-22, "tx could not be decoded");
            }
            const UniValue& inputs = request.m_params[1].get_array();
            if (inputs.empty()) throw MakeRPCError(-8, "inputs is empty: there is nothing to sign");
            // An unsigned transaction may decode with fewer witness entries than inputs or
            // outputs. The resize gives each one an entry, empty where there was none, and must
            // come before CheckPeginWitnesses indexes them.
            mtx.witness.vtxinwit.resize(mtx.vin.size());
            mtx.witness.vtxoutwit.resize(mtx.vout.size());
            CheckPeginWitnesses(mtx);

            std::map<COutPoint, Coin> coins;
            // Every input is looked up, not just those to be signed, because a taproot signature
            // hash of the default type covers the amounts and scripts of all the spent outputs.
            for (const CTxIn& in : mtx.vin) coins.emplace(in.prevout, Coin());
            wallet->chain().findCoins(coins);
            std::vector<CTxOut> spent;
            spent.reserve(mtx.vin.size());
            for (size_t i = 0; i < mtx.vin.size(); ++i) {
                const Coin& coin = coins.at(mtx.vin[i].prevout);
                // An entry the lookup did not fill is still a default coin, which counts as spent.
                // Stopping here keeps spent in step with the inputs, so that index i is the output
                // that input i spends.
                if (coin.IsSpent()) {
                    throw MakeRPCError(-8, tinyformat::format("input %d spends %s, which this node cannot see. The sighash cannot be checked "
                                                              "without every prevout, so nothing was signed: wait for the funding transaction "
                                                              "to confirm or to reach this node's mempool.",
                                                              i, mtx.vin[i].prevout.ToString()));
                }
                spent.push_back(coin.out);
            }
            // The cache takes over the vector by move, and the loop below still needs each
            // output's script.
            const std::vector<CTxOut> spent_copy = spent;
            PrecomputedSighashData cache(Params().GenesisBlock().GetHash());
            // The last argument forces the taproot data to be computed. The transaction is
            // unsigned, so it has no witnesses by which a taproot spend could be recognised.
            cache.Init(mtx, std::move(spent), true);
            if (!cache.m_taproot_ready || !cache.m_spent_outputs_ready) {
                throw MakeRPCError(-8, "the transaction's taproot sighash data could not be precomputed");
            }

            // Taken after the node lookup and the hashing, and then held over all requests, so the
            // unlock check applies to the whole loop.
            std::lock_guard lock(wallet->m_wallet_mutex);
            EnsureWalletIsUnlocked(*wallet);
            UniValue signatures(UniValue::VARR);
            for (size_t idx = 0; idx < inputs.size(); ++idx) {
                const ValmoraSigningRequest req = ReadValmoraSigningRequest(inputs[idx], mtx.vin.size());
                const uint8_t leaf_version = req.control[0] & 0xfe;
                // The same leaf hash goes into the commitment check and the signature hash, so the
                // leaf proven to belong to the output is the one signed for.
                const uint256 leaf_hash = TapLeafHash(leaf_version, req.leaf);
                int witness_version;
                std::vector<unsigned char> program;
                // IsWitnessProgram fills in the version and program, so it has to come first;
                // witness_version has no value before it succeeds. Taproot is version 1 with a
                // 32-byte program.
                if (!spent_copy[req.vin].scriptPubKey.IsWitnessProgram(witness_version, program) || witness_version != 1 ||
                    program.size() != 32) {
                    throw MakeRPCError(-8, tinyformat::format("input %d does not spend a taproot output", req.vin));
                }
                // Hashing the leaf up the path and tweaking the internal key must give the
                // output's own key. Without this, a leaf that has nothing to do with the spent
                // output could be signed under.
                if (!CheckTapCommitment(req.control, program, leaf_hash)) {
                    throw MakeRPCError(-8, tinyformat::format("input %d: the leaf and control block do not commit to the output being "
                                                              "spent, so this input is not the enclave they describe",
                                                              req.vin));
                }
                // Looks for the 32 key bytes as one unbroken run in the raw script, so a request
                // cannot name a key the leaf never mentions.
                if (std::search(req.leaf.begin(), req.leaf.end(), req.key.begin(), req.key.end()) == req.leaf.end()) {
                    throw MakeRPCError(-8, tinyformat::format("input %d: xonlykey does not appear in the leaf script it is asked to sign under",
                                                              req.vin));
                }
                ScriptExecutionState execdata;
                // The script interpreter normally sets these fields while it runs a leaf. No
                // script runs here, so each value is set by hand along with the flag that says it
                // is present.
                execdata.m_tapleaf_hash_init = true;
                execdata.m_tapleaf_hash = leaf_hash;
                execdata.m_codeseparator_pos_init = true;
                // This value stands for no OP_CODESEPARATOR having been executed.
                execdata.m_codeseparator_pos = 0xFFFFFFFF;
                execdata.m_annex_init = true;
                // The hash records that there is no annex, so a final witness that carries one
                // would make the signature fail.
                execdata.m_annex_present = false;
                uint256 sighash;
                // Hash type 0x00 is the taproot default. It covers all inputs and outputs and adds
                // no type byte, which is why the signature below is 64 bytes and not 65.
                if (!SignatureHashSchnorr(sighash, execdata, mtx, static_cast<uint32_t>(req.vin), 0x00, SigVersion::TAPSCRIPT, cache,
                                          MissingDataBehavior::FAIL)) {
                    throw MakeRPCError(-8, tinyformat::format("input %d: the sighash could not be computed", req.vin));
                }
                // The requested hash is only compared; the value signed is the one computed above.
                // The comparison reads as many bytes as req.sighash holds, and parsing has fixed
                // that at 32.
                if (!std::equal(req.sighash.begin(), req.sighash.end(), sighash.begin())) {
                    throw MakeRPCError(-8, tinyformat::format("input %d: the policy server asked for sighash %s but this transaction's is %s. "
                                                              "Nothing was signed.",
                                                              req.vin, ToHexString(req.sighash),
                                                              ToHexString(std::span<const unsigned char>(sighash.begin(), sighash.end()))));
                }
                CKey key;
                // Comes last among the checks, so no private key is fetched for a request that
                // fails one of them. The key lives for one pass of the loop.
                if (!FindKeyForSchnorrPubKey(*wallet, req.key, key)) {
                    throw MakeRPCError(-4, tinyformat::format("input %d: this wallet does not hold the private key for %s", req.vin,
                                                              ToHexString(std::span<const unsigned char>(req.key.begin(), req.key.end()))));
                }
                std::array<unsigned char, 64> signature;
                // No merkle root is given, so the key signs without a tweak: a script-path spend
                // checks the signature against the key in the leaf, not against the tweaked output
                // key.
                if (!key.SignSchnorr(sighash, signature, nullptr, uint256())) {
                    throw MakeRPCError(-4, tinyformat::format("input %d: signing failed", req.vin));
                }
                UniValue entry(UniValue::VOBJ);
                entry.pushKV("vin", req.vin);
                entry.pushKV("signature", ToHexString(signature));
                signatures.push_back(std::move(entry));
            }
            // Reached only when every request has been signed, so the array has one entry for
            // each.
            UniValue result(UniValue::VOBJ);
            result.pushKV("signatures", std::move(signatures));
            return result;
        },
    };
}

} // namespace wallet
