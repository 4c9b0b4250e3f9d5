// The committee cryptography as commands: VRF proofs, the BLS registration
// of a staking key, and the five MuSig2 steps. None reads the chain or takes
// g_chain_lock; only musignonce and musigpartialsign touch node state (the
// pending-session store). Keys arrive as WIF text and live in locked memory
// until the handler leaves; no secret reaches a result, an error or a log.
#include <rpc/mining.h>

#include <bls/bls.h>
#include <musig.h>
#include <pos_producer_keys.h>
#include <rpc/mining_common.h>
#include <vrf.h>

#include <span>

namespace {

/** The longest session id musignonce keeps: the ids are map keys, and an
 *  unbounded id would let each pending session pin any amount of memory. */
constexpr size_t MAX_SESSION_ID_SIZE = 256;

// A view, not a copy: the text must outlive the span. The length comes from size(), so a zero byte
// inside the text does not cut it short.
std::span<const unsigned char> Bytes(const std::string& text)
{
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

using mining::KeyHex;
using mining::PubKeyFromBytes;

// For the commands where a message of the wrong length is an error. musigverify reads its message
// without this helper, because there a wrong length is simply an invalid signature.
std::vector<unsigned char> MessageOrThrow(const UniValue& value)
{
    std::vector<unsigned char> msg = ParseHexValue(value, "msg");
    // The limit counts bytes, not digits: 64 hex digits pass, 62 or 66 do not.
    if (msg.size() != MUSIG_MESSAGE_SIZE) throw MakeRPCError(-8, "msg must be 32 bytes");
    return msg;
}

// Returns a reference into the JSON value, so the id is valid only as long as the request that
// holds it. Both signing rounds go through here and therefore accept the same ids.
const std::string& SessionIdOrThrow(const UniValue& value)
{
    const std::string& id = value.get_str();
    // Counts bytes, not characters: 256 pass and 257 are refused. Text outside ASCII reaches the
    // limit with fewer characters.
    if (id.size() > MAX_SESSION_ID_SIZE) throw MakeRPCError(-8, "sessionid too long");
    return id;
}

// Describes an array of hex strings for the help text. The inner entry has no name because array
// elements are not named; the contents are checked later by ParsePubKeyArray or ParseHexArray.
RPCArg HexArrayArg(const std::string& name, const std::string& description, const std::string& entry)
{
    return {name, RPCArg::Type::ARR, RPCArg::Presence::REQUIRED, description,
            {{"", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL_UNMARKED, entry}}};
}

/** The result of a command that returns one hex field. */
RPCResult HexFieldResult(const std::string& key, const std::string& description)
{
    return RPCResult{RPCResult::Type::OBJ, "", "", {{RPCResult::Type::STR_HEX, key, description}}};
}

/** {key: bytes as hex}; an error of code with message when bytes is empty
 *  (the step produced nothing). */
UniValue HexFieldOrThrow(const std::string& key, const std::vector<unsigned char>& bytes, int code, const std::string& message)
{
    // The MuSig2 steps report failure by an empty vector, so this test turns that into the RPC
    // error in one place. The caller chooses the code: -5 where the keys are to blame, -1 where
    // the step itself failed.
    if (bytes.empty()) throw MakeRPCError(code, message);
    UniValue out(UniValue::VOBJ);
    out.pushKV(key, ToHexString(bytes));
    return out;
}

} // namespace

// Keeps the order of the input and any duplicates, and an empty array gives an empty vector;
// whether such a set is acceptable is left to the MuSig2 function that receives it. The first bad
// entry ends the call, so a caller does not see a partial list.
std::vector<CPubKey> ParsePubKeyArray(const UniValue& value, const std::string& name)
{
    const UniValue& array = value.get_array();
    std::vector<CPubKey> keys;
    keys.reserve(array.size());
    for (const UniValue& entry : array.getValues()) {
        const CPubKey key = PubKeyFromBytes(ParseHexValue(entry, name));
        // PubKeyFromBytes compares only the length with the header byte; this is the curve check.
        // A 33-byte string that starts with 02 but whose x is not on the curve passes the first
        // and fails here.
        if (!key.IsFullyValid()) throw MakeRPCError(-5, "Invalid " + name + " public key");
        keys.push_back(key);
    }
    return keys;
}

// Neither the length of an entry nor the number of entries is checked, so a nonce or partial
// signature of the wrong size travels on to the MuSig2 function. The input order is kept.
std::vector<std::vector<unsigned char>> ParseHexArray(const UniValue& value, const std::string& name)
{
    const UniValue& array = value.get_array();
    std::vector<std::vector<unsigned char>> out;
    out.reserve(array.size());
    for (const UniValue& entry : array.getValues()) out.push_back(ParseHexValue(entry, name));
    return out;
}

// Proves first and then verifies its own proof, which serves two ends: the output is obtained from
// the verifier, and a proof that would not verify is not returned.
RPCHelpMan vrfprove()
{
    return RPCHelpMan{
        "vrfprove",
        "Compute a verifiable random function (VRF) proof for an input under a private key.\n"
        "The proof can be verified by anyone with the public key (see vrfverify); its output (beta) is a unique\n"
        "pseudorandom value that only the key holder could have produced. It is the building block of the\n"
        "proof-of-stake sortition; see the proof-of-stake documentation.\n",
        {
            {"privkey", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "WIF private key."},
            {"alpha", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "Hex-encoded VRF input (alpha)."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "pubkey", "the public key for the given private key"},
                      {RPCResult::Type::STR_HEX, "proof", "the VRF proof (pi)"},
                      {RPCResult::Type::STR_HEX, "output", "the 32-byte VRF output (beta)"},
                  }},
        RPCExampleText{FormatCliExample("vrfprove", "\"cV...\" \"deadbeef\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const CKey key = mining::DecodeKeyOrThrow(request.m_params[0], "Invalid private key");
            // Alpha is taken as raw bytes in the order given, with no fixed length; vrfverify must
            // be given the same hex for the proof to hold.
            const std::vector<unsigned char> alpha = ParseHexValue(request.m_params[1], "alpha");
            const std::vector<unsigned char> proof = VrfProve(key, alpha);
            // An empty proof is the failure signal, so it has to be caught before the proof is
            // verified or shown.
            if (proof.empty()) throw MakeRPCError(-1, "VRF proof generation failed");
            const CPubKey pubkey = key.GetPubKey();
            std::vector<unsigned char> output;
            // VrfProve returns only the proof, and this call is what fills output. The public key
            // comes from the same private key, so a failure here is reported as internal and not
            // as bad input.
            if (!VrfVerify(pubkey, alpha, proof, output)) throw MakeRPCError(-1, "Internal error: produced proof did not verify");
            UniValue out(UniValue::VOBJ);
            out.pushKV("pubkey", KeyHex(pubkey));
            out.pushKV("proof", ToHexString(proof));
            // The output is shown as a 256-bit number, with its bytes reversed, while the key and
            // the proof keep their byte order. vrfverify reverses in the same way, so the two
            // commands print the same string for one proof.
            out.pushKV("output", mining::ReversedHex(output));
            return out;
        },
    };
}

// Separates malformed input from a failed proof: text that is not hex throws, while a key or proof
// that does not hold gives valid false.
RPCHelpMan vrfverify()
{
    return RPCHelpMan{
        "vrfverify",
        "Verify a VRF proof for an input under a public key.\n"
        "Returns whether the proof is valid and, if so, its output (beta). See the proof-of-stake documentation.\n",
        {
            {"pubkey", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "Hex-encoded public key."},
            {"alpha", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "Hex-encoded VRF input (alpha)."},
            {"proof", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "Hex-encoded VRF proof (pi)."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::BOOL, "valid", "whether the proof is valid"},
                      {RPCResult::Type::STR_HEX, "output", /*optional=*/true, "the 32-byte VRF output (beta), if valid"},
                  }},
        RPCExampleText{FormatCliExample("vrfverify", "\"02...\" \"deadbeef\" \"<proofhex>\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // Bytes whose count does not fit their header become an invalid key instead of an
            // error, which the next test then turns into valid false.
            const CPubKey pubkey = PubKeyFromBytes(ParseHexValue(request.m_params[0], "pubkey"));
            const std::vector<unsigned char> alpha = ParseHexValue(request.m_params[1], "alpha");
            const std::vector<unsigned char> proof = ParseHexValue(request.m_params[2], "proof");
            std::vector<unsigned char> output;
            // The key is tested first, so VrfVerify does not run on an invalid one. output holds a
            // meaningful value only when both tests pass.
            const bool valid = pubkey.IsFullyValid() && VrfVerify(pubkey, alpha, proof, output);
            UniValue out(UniValue::VOBJ);
            out.pushKV("valid", valid);
            // Left out on failure, so a caller cannot mistake leftover bytes for a VRF output.
            if (valid) out.pushKV("output", mining::ReversedHex(output));
            return out;
        },
    };
}

// The staking key leads to one derived secret, and both the BLS public key and the proof of
// possession come from that secret. The command changes no configuration; the caller adds the spec
// to the -staker entry.
RPCHelpMan getblsregistration()
{
    return RPCHelpMan{
        "getblsregistration",
        "KORVANE: derive a staking key's committee BLS registration (impl spec Option A).\n"
        "Under the public fixed-size committee (-pospubliccommittee) a staker registers the BLS public key it signs\n"
        "committee certificates with, plus a proof of possession. The BLS key is derived deterministically from the\n"
        "staking key, so the result is reproducible. The spec field is ready to append to a -staker configuration\n"
        "entry: -staker=<pubkey>:<weight>:<blspubkey>:<pop>\n",
        {
            {"privkey", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "WIF staking private key."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "pubkey", "the staking public key"},
                      {RPCResult::Type::STR_HEX, "blspubkey", "the 48-byte committee BLS public key"},
                      {RPCResult::Type::STR_HEX, "pop", "the 96-byte BLS proof-of-possession"},
                      {RPCResult::Type::STR, "spec", "the ':blspubkey:pop' suffix for a -staker config entry"},
                  }},
        RPCExampleText{FormatCliExample("getblsregistration", "\"cV...\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const CKey key = mining::DecodeKeyOrThrow(request.m_params[0], "Invalid private key");
            // The derived secret is as sensitive as the staking key, so it stays in a
            // SecureByteVector and is not turned into hex; only values computed from it are
            // returned.
            const SecureByteVector material = DeriveCommitteeBlsSecret(key);
            const std::vector<unsigned char> blspubkey = BlsPublicKeyFromSecret(material);
            // Must use the same material as the public key above, since a proof of possession made
            // with another secret would not match that key.
            const std::vector<unsigned char> pop = BlsProvePossession(material);
            // Either step signals failure by an empty vector. Without this test the spec below
            // could come out with an empty field, such as "::" and a proof.
            if (blspubkey.empty() || pop.empty()) throw MakeRPCError(-1, "BLS registration derivation failed");
            UniValue out(UniValue::VOBJ);
            out.pushKV("pubkey", KeyHex(key.GetPubKey()));
            out.pushKV("blspubkey", ToHexString(blspubkey));
            out.pushKV("pop", ToHexString(pop));
            // The leading colon lets the text follow "<pubkey>:<weight>" directly. With 48 and 96
            // bytes it is 1 + 96 + 1 + 192 = 290 characters long.
            out.pushKV("spec", ":" + ToHexString(blspubkey) + ":" + ToHexString(pop));
            return out;
        },
    };
}

RPCHelpMan musigaggregatepubkey()
{
    return RPCHelpMan{
        "musigaggregatepubkey",
        "Aggregate a set of public keys into a single 32-byte x-only MuSig2 (BIP327) key.\n"
        "The aggregate depends only on the set of keys (order-independent); it is the committee aggregate key\n"
        "carried in a -posaggcommittee block challenge.\n"
        "See section 6 of the proof-of-stake documentation.\n",
        {HexArrayArg("pubkeys", "Hex-encoded compressed public keys.", "public key")},
        HexFieldResult("aggregate_pubkey", "the 32-byte x-only aggregate key"),
        RPCExampleText{FormatCliExample("musigaggregatepubkey", "'[\"02...\",\"03...\"]'")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // The name passed here ends up in the error text: a bad key reads "Invalid pubkeys
            // public key" here and "Invalid member public key" in the other MuSig2 commands.
            const std::vector<CPubKey> members = ParsePubKeyArray(request.m_params[0], "pubkeys");
            // Each key has already passed the curve check, so an empty result concerns the set as
            // a whole; the code is still -5, because the keys are the only input.
            return HexFieldOrThrow("aggregate_pubkey", MusigAggregatePubKey(members), -5, "Could not aggregate the public keys");
        },
    };
}

// Starts a session that musigpartialsign later finishes on the same node: the public nonce is
// returned, while the secret one stays in the session store under the caller's id.
RPCHelpMan musignonce()
{
    return RPCHelpMan{
        "musignonce",
        "Distributed MuSig2 signing, round 1 (run on each committee member's own node).\n"
        "Generates this member's public nonce for signing msg32 under the aggregate of pubkeys and stashes the\n"
        "matching secret nonce under sessionid for round 2 (musigpartialsign). The sessionid must be fresh: a\n"
        "secret nonce is single-use, and reusing one across messages leaks the private key.\n"
        "See section 6 of the proof-of-stake documentation.\n",
        {
            {"sessionid", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "A fresh, caller-chosen session identifier."},
            {"privkey", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "WIF private key of this signer."},
            HexArrayArg("pubkeys", "All members' public keys (the signer set).", "public key"),
            {"msg", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The 32-byte message to sign (e.g. a block hash)."},
        },
        HexFieldResult("pubnonce", "this member's 66-byte public nonce; broadcast it to the other members"),
        RPCExampleText{FormatCliExample("musignonce", "\"session1\" \"cV...\" '[\"02...\",\"03...\"]' \"<msghex>\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::string& session_id = SessionIdOrThrow(request.m_params[0]);
            const CKey key = mining::DecodeKeyOrThrow(request.m_params[1], "Invalid private key");
            const std::vector<CPubKey> members = ParsePubKeyArray(request.m_params[2], "member");
            // The arguments are all read before MusigNonce runs, so a bad key or message throws
            // without leaving a pending session behind.
            const std::vector<unsigned char> msg = MessageOrThrow(request.m_params[3]);
            std::string error;
            // The members and the message are handed over together with the id, which ties the
            // nonce to one signer set and one message. On failure the result is empty and error
            // carries the reason shown to the caller.
            const std::vector<unsigned char> pubnonce = MusigNonce(Bytes(session_id), key, members, msg, error);
            return HexFieldOrThrow("pubnonce", pubnonce, -1, error);
        },
    };
}

// Finishes what musignonce began under the same id. The pubnonces of the other members have to be
// collected between the two calls, so this round cannot start until the first is done on each
// node.
RPCHelpMan musigpartialsign()
{
    return RPCHelpMan{
        "musigpartialsign",
        "Distributed MuSig2 signing, round 2 (run on each committee member's own node).\n"
        "Consumes the secret nonce stored under sessionid (the session is single-use); pubkeys and msg must\n"
        "match round 1.\n"
        "See section 6 of the proof-of-stake documentation.\n",
        {
            {"sessionid", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The session id used in musignonce."},
            {"privkey", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "WIF private key of this signer."},
            HexArrayArg("pubkeys", "All members' public keys (must match round 1).", "public key"),
            HexArrayArg("pubnonces", "Every member's round-1 pubnonce.", "pubnonce"),
            {"msg", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The 32-byte message (must match round 1)."},
        },
        HexFieldResult("partialsig", "this member's 32-byte partial signature"),
        RPCExampleText{FormatCliExample("musigpartialsign", "\"session1\" \"cV...\" '[\"02...\",\"03...\"]' '[\"<nonce1>\",\"<nonce2>\"]' \"<msghex>\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::string& session_id = SessionIdOrThrow(request.m_params[0]);
            const CKey key = mining::DecodeKeyOrThrow(request.m_params[1], "Invalid private key");
            const std::vector<CPubKey> members = ParsePubKeyArray(request.m_params[2], "member");
            // Only the hex is checked here, so a wrong count or size is for MusigPartialSign to
            // judge.
            const std::vector<std::vector<unsigned char>> pubnonces = ParseHexArray(request.m_params[3], "pubnonce");
            // As in round 1, the parsing comes before the session store is touched. A typing error
            // in an argument therefore throws here and does not use up the single-use nonce.
            const std::vector<unsigned char> msg = MessageOrThrow(request.m_params[4]);
            std::string error;
            // The members and the message are given again because round 2 has to match round 1.
            // Once this call is made, do not count on the session for a retry; a new attempt
            // should begin with musignonce and a fresh id.
            const std::vector<unsigned char> partial = MusigPartialSign(Bytes(session_id), key, members, pubnonces, msg, error);
            return HexFieldOrThrow("partialsig", partial, -1, error);
        },
    };
}

// Needs no private key and no session, so the coordinator need not be a member, and the call can
// be repeated with corrected input.
RPCHelpMan musigaggregate()
{
    return RPCHelpMan{
        "musigaggregate",
        "Distributed MuSig2 signing, final step (run by the coordinator; uses only public data).\n"
        "The result is the single 64-byte BIP340 signature that certifies a -posaggcommittee block.\n"
        "See section 6 of the proof-of-stake documentation.\n",
        {
            HexArrayArg("pubkeys", "All members' public keys.", "public key"),
            HexArrayArg("pubnonces", "Every member's round-1 pubnonce.", "pubnonce"),
            HexArrayArg("partialsigs", "Every member's round-2 partial signature.", "partialsig"),
            {"msg", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The 32-byte message."},
        },
        HexFieldResult("signature", "the 64-byte BIP340 aggregate signature"),
        RPCExampleText{FormatCliExample("musigaggregate", "'[\"02...\",\"03...\"]' '[\"<nonce1>\",\"<nonce2>\"]' '[\"<psig1>\",\"<psig2>\"]' \"<msghex>\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::vector<CPubKey> members = ParsePubKeyArray(request.m_params[0], "member");
            const std::vector<std::vector<unsigned char>> pubnonces = ParseHexArray(request.m_params[1], "pubnonce");
            const std::vector<std::vector<unsigned char>> partials = ParseHexArray(request.m_params[2], "partialsig");
            const std::vector<unsigned char> msg = MessageOrThrow(request.m_params[3]);
            // MusigAggregate has no error text to pass on, unlike the two signing rounds, so a
            // single message names the likely causes: the set, the nonces or the partials.
            return HexFieldOrThrow("signature", MusigAggregate(members, pubnonces, partials, msg), -1,
                                   "Could not aggregate the partial signatures (wrong set, nonces, or partials)");
        },
    };
}

// Needs just the member set, the message and the final signature; the nonces and partial
// signatures play no part any more. Malformed hex or an invalid member key still throws, so valid
// false speaks of the message and the signature against a well-formed set.
RPCHelpMan musigverify()
{
    return RPCHelpMan{
        "musigverify",
        "Verify a 64-byte MuSig2/BIP340 signature over msg32 under the aggregate of pubkeys.\n",
        {
            HexArrayArg("pubkeys", "The member set.", "public key"),
            {"msg", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The 32-byte message."},
            {"signature", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The 64-byte signature."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "", {{RPCResult::Type::BOOL, "valid", "whether the signature is valid"}}},
        RPCExampleText{FormatCliExample("musigverify", "'[\"02...\",\"03...\"]' \"<msghex>\" \"<sighex>\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::vector<CPubKey> members = ParsePubKeyArray(request.m_params[0], "member");
            const std::vector<unsigned char> msg = ParseHexValue(request.m_params[1], "msg");
            const std::vector<unsigned char> signature = ParseHexValue(request.m_params[2], "signature");
            // Both lengths are tested before MusigVerify runs, so it sees only full-sized input. A
            // 31-byte message gives valid false here, where the signing commands would answer with
            // error -8.
            const bool valid = msg.size() == MUSIG_MESSAGE_SIZE && signature.size() == MUSIG_SIGNATURE_SIZE &&
                               MusigVerify(members, msg, signature);
            UniValue out(UniValue::VOBJ);
            out.pushKV("valid", valid);
            return out;
        },
    };
}
