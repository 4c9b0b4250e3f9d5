// Supervision records authored for an issuer whose keys never reach the
// node: the messages to sign, the record script built from a signature
// made elsewhere, the record output and the unfreeze signature put into a
// raw transaction, and any supervision script read back. No signature is
// verified here; consensus does that when the transaction is validated.
#include <rpc/supervision.h>

#include <core_io.h>
#include <primitives/chainmode.h>
#include <primitives/transaction.h>
#include <rpc/pos_util.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <univalue.h>
#include <util/strencodings.h>

namespace {

// Prints the bytes in the order they are stored, unlike uint256::GetHex, which prints them
// reversed: stored bytes 01 02 ... come out here as "0102...", and from GetHex as "...0201". A
// signer needs the message in stored order, and x-only keys are conventionally written that way
// too. Swapping the two functions would still give 64 plausible digits, but for other bytes.
std::string HashBytesHex(const uint256& hash) { return BytesHex(std::span<const unsigned char>(hash.begin(), hash.size())); }

/** 128 hex digits; else -8. */
std::vector<unsigned char> ParseSignatureArg(const UniValue& value)
{
    const std::string& text = value.get_str();
    // Two digits make a byte, so 128 digits are exactly 64 bytes. A 65-byte form with a hash type
    // byte appended has 130 digits and is refused. Only the shape is tested, so a well-formed
    // signature over the wrong message passes here.
    if (!IsHex(text) || text.size() != 128) throw MakeRPCError(-8, "signature must be a 64-byte BIP340 signature in hex");
    return ParseHexBytes(text);
}

/** vout is read before txid, as an unsigned 32-bit index (-1 is 4294967295). */
COutPoint ParseOutPointArgs(const UniValue& txid, const UniValue& vout)
{
    const uint32_t n = static_cast<uint32_t>(vout.getInt<int64_t>());
    // ParseHashValue takes the txid in its usual display order and names "txid" in its error text,
    // so a bad length or a non-hex digit is reported against the right argument.
    return COutPoint(ParseHashValue(txid, "txid"), n);
}

// Shared by the two commands that edit a transaction. It returns the mutable form because the
// callers change vout or vin in place, and they convert to CTransaction only when writing the
// result.
CMutableTransaction ParseRawTxArg(const UniValue& value)
{
    CMutableTransaction mtx;
    // Only the witness serialisation is tried, with no second attempt in the other format. Text
    // that does not decode ends in error -22, so callers never see a half-filled transaction.
    if (!DecodeHexTransaction(mtx, value.get_str(), /*try_no_witness=*/false, /*try_witness=*/true)) {
        throw MakeRPCError(-22, "TX decode failed");
    }
    return mtx;
}

// Turns hex into a script without judging its content. Callers decide what the bytes mean by
// running the supervision parsers over the result.
CScript ParseScriptHexArg(const UniValue& value)
{
    const std::string& text = value.get_str();
    if (!IsHex(text)) throw MakeRPCError(-8, "script must be hex");
    const std::vector<unsigned char> bytes = ParseHexBytes(text);
    // The range constructor copies the bytes as the script itself. Streaming the vector in with <<
    // would wrap it in a data push and give a different script that the parsers would not see as
    // the one supplied.
    return CScript(bytes.begin(), bytes.end());
}

// Both commands that take a kind use this text, so a new kind has to be described in one place
// only.
std::string KindArgHelp()
{
    return "\"freeze\", \"pause\", \"rotateoperational\" or \"rotaterecovery\". A pause is a freeze naming every script; "
           "it needs an asset issued with the pause capability";
}

} // namespace

// The handler builds the record from the arguments, pairs it with the outpoint and hashes the two.
// The optional oldkey stands before two required arguments, so all six positions must be supplied,
// and a freeze passes null for oldkey as the example does.
RPCHelpMan getsupervisionrecordhash()
{
    return RPCHelpMan{
        "getsupervisionrecordhash",
        "\nThe message an issuer must sign to have a supervision record admitted.\n"
        "Sign it with BIP340 Schnorr under the asset's current operational key (freeze, pause) or current recovery key\n"
        "(rotations), wherever that key lives, and pass the signature to buildsupervisionrecord; this node never sees\n"
        "the key. The message binds the transaction's first input, so a signature works in that transaction only and\n"
        "cannot be replayed to freeze again a target the issuer unfroze.\n",
        {
            {"kind", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, KindArgHelp()},
            {"asset", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The supervised asset id"},
            {"target", RPCArg::Type::STR, RPCArg::Presence::REQUIRED,
             "freeze: the address or script to freeze; rotation: the new x-only key; not read for a pause (null is accepted)"},
            {"oldkey", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL,
             "Rotations only: the x-only key being replaced, which must be the current one"},
            {"txid", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The txid of the first input the record's transaction will spend"},
            {"vout", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, "The output index of that input"},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "sighash", "The 32-byte message to sign with BIP340 Schnorr"},
                      {RPCResult::Type::STR, "signwith", "\"operational\" or \"recovery\": the key that must sign"},
                  }},
        RPCExampleText{FormatCliExample("getsupervisionrecordhash", "\"freeze\" \"<asset>\" \"<address>\" null \"<txid>\" 0")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // Runs before any argument is parsed, so its refusal takes precedence over argument
            // errors. The commands that only edit a transaction or decode a script do not make
            // this call.
            RequireSupervisedAssetsScheduled();
            // The whole parameter array is handed over. This works for buildsupervisionrecord too
            // because both commands begin with kind, asset, target and oldkey; they differ from
            // index 4 on, where this one has txid and vout and the other has the signature.
            // Reordering the first four arguments in one command would break the shared parser.
            const SupervisionRecord record = ParseSupervisionRecordArgs(request.m_params);
            const COutPoint outpoint = ParseOutPointArgs(request.m_params[4], request.m_params[5]);
            UniValue result(UniValue::VOBJ);
            // The outpoint is hashed with the record, so the transaction's first input has to be
            // chosen before signing. Spending another output first afterwards means asking for a
            // new message and a new signature.
            result.pushKV("sighash", HashBytesHex(SupervisionRecordHash(record, outpoint)));
            // A pause has the kind SUPERVISION_FREEZE as well, so one comparison covers freeze and
            // pause. Both rotations fall to "recovery", including the one that replaces the
            // operational key.
            result.pushKV("signwith", record.kind == SUPERVISION_FREEZE ? "operational" : "recovery");
            return result;
        }};
}

// The arguments must repeat those given to getsupervisionrecordhash, since the signature covers
// the record they produce. The first input's outpoint is not asked for, so this command cannot
// tell whether the signature belongs to the transaction the script will go into.
RPCHelpMan buildsupervisionrecord()
{
    return RPCHelpMan{
        "buildsupervisionrecord",
        "\nAssemble a supervision record's output script from a signature produced offline.\n"
        "Put the returned script in an output carrying zero of the record's own asset (addsupervisionrecordoutput).\n"
        "A freeze record freezes when it confirms, and spending it later is the unfreeze; a rotation record can never\n"
        "be spent. A freeze binds only single-owner scripts (ordinary key-controlled addresses): shared scripts such as\n"
        "payment channels, hash-locked contracts and covenants are out of reach, because the frozen party is not the\n"
        "only party to those funds.\n",
        {
            {"kind", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, KindArgHelp()},
            {"asset", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The supervised asset id"},
            {"target", RPCArg::Type::STR, RPCArg::Presence::REQUIRED,
             "freeze: the address or script; rotation: the new x-only key; not read for a pause"},
            {"oldkey", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL, "Rotations only: the x-only key being replaced"},
            {"signature", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED,
             "The 64-byte BIP340 signature over the message of getsupervisionrecordhash"},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "script", "The record output's script"},
                      {RPCResult::Type::STR_HEX, "targethash", "The record's target: the freeze target hash, zeros for a pause, the new key reversed for a rotation"},
                  }},
        RPCExampleText{FormatCliExample("buildsupervisionrecord", "\"freeze\" \"<asset>\" \"<address>\" null \"<signature>\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RequireSupervisedAssetsScheduled();
            SupervisionRecord record = ParseSupervisionRecordArgs(request.m_params);
            // The parser supplies the other fields, and the signature is added afterwards, which
            // is why the record is not const here. It has to be set before the script is made,
            // because the script is built from the completed record.
            record.signature = ParseSignatureArg(request.m_params[4]);
            const CScript script = MakeSupervisionRecordScript(record);
            UniValue result(UniValue::VOBJ);
            result.pushKV("script", ScriptHex(script));
            // GetHex matches what getsupervisionunfreezehash reads back through ParseHashValue, so
            // this text can be passed on unchanged. For a rotation it is the byte-reversed form of
            // the key, not the form in which decodesupervisionscript prints newkey.
            result.pushKV("targethash", record.target.GetHex());
            return result;
        }};
}

// Works from its arguments alone: the handler does not look the output up to see that it exists or
// is a freeze record. A mistaken vout, asset or targethash therefore gives a different message
// rather than an error, and the signature made over it will not fit the real record.
RPCHelpMan getsupervisionunfreezehash()
{
    return RPCHelpMan{
        "getsupervisionunfreezehash",
        "\nThe message that authorises spending a freeze record, which is how a freeze is lifted.\n"
        "Sign it with the asset's current operational key and put the signature, as a single push, in the spending\n"
        "input's scriptSig (setsupervisionunfreezesig). It is the current key that counts, not the one the record was\n"
        "made under, so after a rotation a stolen old key lifts nothing.\n",
        {
            {"txid", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The txid of the freeze record output"},
            {"vout", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, "The output index of the freeze record output"},
            {"asset", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The record's asset"},
            {"targethash", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED,
             "The record's target hash, as buildsupervisionrecord, decodesupervisionscript and getassetfreezes show it"},
        },
        RPCResult{RPCResult::Type::STR_HEX, "sighash", "The 32-byte message to sign with BIP340 Schnorr"},
        RPCExampleText{FormatCliExample("getsupervisionunfreezehash", "\"<txid>\" 0 \"<asset>\" \"<targethash>\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RequireSupervisedAssetsScheduled();
            // The outpoint here is the freeze record's own output, at positions 0 and 1. In
            // getsupervisionrecordhash it is an input the record's transaction spends, so the two
            // must not be mixed up when a freeze is made and later lifted.
            const COutPoint outpoint = ParseOutPointArgs(request.m_params[0], request.m_params[1]);
            const CAsset asset = ParseAssetIdArg(request.m_params[2].get_str());
            const uint256 target = ParseHashValue(request.m_params[3], "targethash");
            // Returns a bare JSON string, matching the single STR_HEX result declared above. The
            // general result check in HandleRequest would reject an object here.
            return HashBytesHex(SupervisionUnfreezeHash(outpoint, asset, target));
        }};
}

// Takes a raw transaction, puts one output in and returns the new hex; nothing is signed or sent.
// Add the output before signing the inputs, because an ordinary signature that commits to all
// outputs stops being valid when one is added. The record's own signature is bound to the first
// input, which this command leaves alone.
RPCHelpMan addsupervisionrecordoutput()
{
    return RPCHelpMan{
        "addsupervisionrecordoutput",
        "\nAppend a supervision record output to a raw transaction.\n"
        "A record's script is bare: no address encodes it, because value is not meant to be sent there. The output\n"
        "carries zero of the asset it governs, which keeps an issuer from burning value into a script only consensus\n"
        "can release and keeps the output clear of the dust rule.\n",
        {
            {"hexstring", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The raw transaction"},
            {"script", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED,
             "The record script from buildsupervisionrecord (a declaration script is accepted too)"},
            {"asset", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The asset the record governs"},
        },
        RPCResult{RPCResult::Type::STR_HEX, "hex", "The transaction with the record output added"},
        RPCExampleText{FormatCliExample("addsupervisionrecordoutput", "\"<rawtx>\" \"<script>\" \"<asset>\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            CMutableTransaction mtx = ParseRawTxArg(request.m_params[0]);
            const CScript script = ParseScriptHexArg(request.m_params[1]);
            // Each parser returns an empty optional for a script that is not its kind, and the
            // script is refused only when both do. This keeps arbitrary scripts from being added
            // through this command.
            if (!ParseSupervisionRecordScript(script) && !ParseSupervisionDeclarationScript(script)) {
                throw MakeRPCError(-8, "script is not a supervision record or declaration");
            }
            const CAsset asset = ParseAssetIdArg(request.m_params[2].get_str());
            // Before the trailing fee outputs, which stay last.
            size_t place = mtx.vout.size();
            // With the flag set, the walk goes back from the end over fee outputs. With four
            // outputs of which the last is a fee, place goes from 4 to 3 and stops at vout[2], so
            // the new output takes index 3 and the fee moves to 4. The place > 0 test ends the
            // walk when there are no outputs or all are fees, before place - 1 could wrap. With
            // the flag clear the output is simply appended.
            if (g_con_quillonmode) {
                while (place > 0 && mtx.vout[place - 1].IsFee()) --place;
            }
            CTxOut out(CBlindableAsset(asset), CBlindableValue(CAmount{0}), script);
            // Outputs before place keep their indexes and only the trailing ones shift by one. The
            // output's index is therefore not always the last one, which matters to a caller who
            // later names it as vout for an unfreeze.
            mtx.vout.insert(mtx.vout.begin() + static_cast<std::ptrdiff_t>(place), out);
            return TransactionToHex(CTransaction(mtx), 0);
        }};
}

// Edits one input and returns the new hex. It does not check that the input spends a freeze record
// or that the signature fits; it only places the bytes.
RPCHelpMan setsupervisionunfreezesig()
{
    return RPCHelpMan{
        "setsupervisionunfreezesig",
        "\nPut an unfreeze signature into the input that spends a freeze record.\n"
        "The signature goes in the scriptSig as a single push, which the record's own script ignores: a script is\n"
        "fixed when its output is created and could only name the key current then, while consensus checks the\n"
        "signature against the asset's key in force at the spend, so a rotation retires the old key for unfreezing\n"
        "too. No wallet produces this, which is why the command exists.\n",
        {
            {"hexstring", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The raw transaction"},
            {"vin", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, "The index of the input spending the freeze record"},
            {"signature", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED,
             "The 64-byte BIP340 signature over the message of getsupervisionunfreezehash"},
        },
        RPCResult{RPCResult::Type::STR_HEX, "hex", "The transaction with that input's scriptSig set"},
        RPCExampleText{FormatCliExample("setsupervisionunfreezesig", "\"<rawtx>\" 0 \"<signature>\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            CMutableTransaction mtx = ParseRawTxArg(request.m_params[0]);
            const int64_t vin = request.m_params[1].getInt<int64_t>();
            // The negative test must come first, since a negative number cast to uint64_t would
            // become a very large one. With two inputs 0 and 1 are accepted, and with no inputs
            // every index is refused.
            if (vin < 0 || static_cast<uint64_t>(vin) >= mtx.vin.size()) throw MakeRPCError(-8, "vin out of range");
            const std::vector<unsigned char> sig = ParseSignatureArg(request.m_params[2]);
            // Replaces the whole scriptSig, so anything there before is lost and running the
            // command twice leaves one signature, not two. Streaming 64 bytes gives one length
            // byte, 0x40, followed by the data, 65 bytes in all. A txid covers scriptSigs, so read
            // the transaction's id only after this step.
            mtx.vin[static_cast<size_t>(vin)].scriptSig = CScript() << sig;
            return TransactionToHex(CTransaction(mtx), 0);
        }};
}

// Tries the declaration parser, then the record parser, and answers "none" when neither accepts.
// The fields present depend on the type, so callers should read "type" first and, for a record,
// "kind" next.
RPCHelpMan decodesupervisionscript()
{
    return RPCHelpMan{
        "decodesupervisionscript",
        "\nRead a supervision declaration or record out of an output script.\n"
        "For auditing: every supervised asset and every freeze is a retained output, so the whole supervision state\n"
        "can be read off the unspent-output set and checked independently of any node's in-memory registry.\n",
        {
            {"script", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The output script"},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR, "type", "\"declaration\", \"record\" or \"none\""},
                      {RPCResult::Type::STR, "kind", /*optional=*/true, "records: \"freeze\", \"pause\", \"rotateoperational\" or \"rotaterecovery\""},
                      {RPCResult::Type::STR_HEX, "asset", /*optional=*/true, "The asset id"},
                      {RPCResult::Type::STR_HEX, "operationalkey", /*optional=*/true, "Declarations: the operational key"},
                      {RPCResult::Type::STR_HEX, "recoverykey", /*optional=*/true, "Declarations: the recovery key"},
                      {RPCResult::Type::STR_HEX, "targethash", /*optional=*/true, "Freezes and pauses: the target hash"},
                      {RPCResult::Type::STR_HEX, "newkey", /*optional=*/true, "Rotations: the new key"},
                      {RPCResult::Type::STR_HEX, "oldkey", /*optional=*/true, "Rotations: the replaced key"},
                  }},
        RPCExampleText{FormatCliExample("decodesupervisionscript", "\"<scripthex>\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const CScript script = ParseScriptHexArg(request.m_params[0]);
            UniValue result(UniValue::VOBJ);
            if (const auto declaration = ParseSupervisionDeclarationScript(script)) {
                result.pushKV("type", "declaration");
                result.pushKV("asset", declaration->asset.GetHex());
                // Key bytes are printed in stored order, 32 bytes each, the usual way to write an
                // x-only key. The asset id beside them goes through GetHex, the reversed display
                // order used for ids.
                result.pushKV("operationalkey", BytesHex(std::span<const unsigned char>(declaration->policy.operational_key.begin(), 32)));
                result.pushKV("recoverykey", BytesHex(std::span<const unsigned char>(declaration->policy.recovery_key.begin(), 32)));
                return result;
            }
            if (const auto record = ParseSupervisionRecordScript(script)) {
                result.pushKV("type", "record");
                // Freeze and pause share one stored kind, and IsPause tells them apart. Both carry
                // a target hash, while rotations carry two keys, hence the different field names
                // in the two branches.
                if (record->kind == SUPERVISION_FREEZE) {
                    result.pushKV("kind", record->IsPause() ? "pause" : "freeze");
                    result.pushKV("asset", record->asset.GetHex());
                    result.pushKV("targethash", record->target.GetHex());
                } else {
                    result.pushKV("kind", record->kind == SUPERVISION_ROTATE_OPERATIONAL ? "rotateoperational" : "rotaterecovery");
                    result.pushKV("asset", record->asset.GetHex());
                    // A rotation keeps its new key in the same target field that a freeze uses for
                    // its hash. It is printed in stored order so that it reads as a key;
                    // buildsupervisionrecord shows the same field as targethash with the bytes
                    // reversed.
                    result.pushKV("newkey", HashBytesHex(record->target));
                    result.pushKV("oldkey", HashBytesHex(record->replaced_key));
                }
                return result;
            }
            // An unrelated script is an ordinary answer, not an error, so a caller can run every
            // output of a set through this command. Only an argument that is not a hex string
            // fails.
            result.pushKV("type", "none");
            return result;
        }};
}
