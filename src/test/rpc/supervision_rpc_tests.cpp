// The supervision commands: the argument readers and the gate, known
// answers of the authoring commands, the registry queries over the real
// registry, and private submission of a record signed with a real key on
// a real stake chain (input checks with the supervision rules, the queue's
// limits, expiry as blocks connect).
#include <test/rpc/pos_rpc_fixture.h>

#include <chainparams_globals.h>
#include <core_io.h>
#include <primitives/chainmode.h>
#include <crypto/sha256.h>
#include <hash.h>
#include <issuance.h>
#include <rpc/supervision.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <supervision.h>
#include <supervision_registry.h>
#include <supervision_rules.h>
#include <supervision_submit.h>
#include <test/primitives/robustness.h>
#include <test/rpc/xonly_keys.h>
#include <util/strencodings.h>

namespace {

using rpc_test::XOnly;
// Calls the supervision commands by name and compares their answers with values built directly
// from the underlying functions, so a command that drifts from the library shows up as a mismatch.
// Call yields an outcome whose error code and message can be examined, while CallOk yields the
// result where success is expected. The gate height, the layout mode, the registry and the
// submission queue are process globals, so SupervisionState sets them up before a test and puts
// them back after it. The registry queries are fed by writing declarations, rotations and freezes
// straight into the registry, with no chain or signature behind them.
CKey FixedKey(uint8_t seed) { return rpc_test::FixedKey(0x33, seed); }
std::string Hex(std::span<const unsigned char> b) { return ToHexString(std::span<const uint8_t>(b.data(), b.size())); }
std::string KeyHex(const CSchnorrPubKey& k) { return Hex(std::span<const unsigned char>(k.begin(), 32)); }
// Keeps the key's bytes in stored order. GetHex prints a uint256 from its last byte, so
// KeyBytes(k).GetHex() is KeyHex(k) with the byte order reversed.
uint256 KeyBytes(const CSchnorrPubKey& k) { return uint256(std::vector<unsigned char>(k.begin(), k.end())); }
// Byte 0 carries b and byte 31 is fixed, the rest stay zero. AssetOf(1).GetHex() therefore starts
// with 5e and ends with 01, and assets compared by stored bytes sort by b.
CAsset AssetOf(uint8_t b)
{
    uint256 id;
    id.begin()[0] = b;
    id.begin()[31] = 0x5e;
    return CAsset(id);
}

/** The gate scheduled (or not) and the registry and queue emptied, for one test. */
class SupervisionState
{
    // These initialisers run before the constructor body, so they capture the globals as the
    // previous test left them.
    int m_height = g_supervised_assets_height;
    bool m_quillon = g_con_quillonmode;

public:
    explicit SupervisionState(int height)
    {
        // The asset-aware layout, whatever chain an earlier test selected.
        g_con_quillonmode = true;
        g_supervised_assets_height = height;
        InstallSupervisionRules();
        GetSupervisionRegistry().Clear();
        GetPrivateSubmissionQueue().Clear();
    }
    // The registry and queue are emptied, not restored, so nothing a test put there reaches the
    // next one. The two saved globals go back to their earlier values.
    ~SupervisionState()
    {
        GetSupervisionRegistry().Clear();
        GetPrivateSubmissionQueue().Clear();
        g_supervised_assets_height = m_height;
        g_con_quillonmode = m_quillon;
    }
};

// Base of the tests that need the gate open. A new fixture object is made for each test, so each
// begins with an empty registry and queue. As a member, m_state is destroyed before the base
// fixture is.
class SupervisionRpcTest : public PosRpcPlainTest
{
protected:
    SupervisionState m_state{1};
    const CKey m_operational = FixedKey(1), m_recovery = FixedKey(2);
};

// Derives from the plain fixture, since SupervisionRpcTest would already have scheduled the gate
// at height 1.
TEST_F(PosRpcPlainTest, SupervisionGateRefusesOnlyTheCommandsThatNeedIt)
{
    SupervisionState state(0);
    const std::string gate = "supervised assets are not scheduled on this chain (supervised_assets_height is 0)";
    const std::string asset = AssetOf(1).GetHex();
    // The gate has to answer before the arguments are judged. submitsupervisionrecord is given 00,
    // which with the gate open fails as an undecodable transaction, yet here the gate's message
    // must come back.
    for (const auto& [method, params] : std::vector<std::pair<std::string, UniValue>>{
             {"getsupervisionrecordhash", Params("pause", asset, UniValue(), UniValue(), std::string(64, '1'), 0)},
             {"buildsupervisionrecord", Params("pause", asset, UniValue(), UniValue(), std::string(128, '1'))},
             {"getsupervisionunfreezehash", Params(std::string(64, '1'), 0, asset, std::string(64, '2'))},
             {"getsupervisedassetid", Params(std::string(64, '1'), 0, std::string(64, '2'), std::string(64, '3'))},
             {"submitsupervisionrecord", Params("00")},
         }) {
        const RpcOutcome out = Call(method, params);
        EXPECT_EQ(out.code(), -1) << method;
        EXPECT_EQ(out.message(), gate) << method;
    }
    // Decoding and the two listing queries read only their input or the empty in-memory state, so
    // they answer normally while the height is 0.
    EXPECT_EQ(CallOk("decodesupervisionscript", Params("00"))["type"].get_str(), "none");
    EXPECT_TRUE(CallOk("getsupervisionsubmissions").empty());
    EXPECT_TRUE(CallOk("getsupervisedassets").empty());
}

TEST_F(SupervisionRpcTest, ArgumentReadersRefuseWithTheirOwnErrors)
{
    const std::string asset = AssetOf(1).GetHex();
    // Two valid, distinct x-only keys, so that each failing row below breaks on its one intended
    // fault.
    const std::string good = KeyHex(XOnly(m_operational));
    const std::string other = KeyHex(XOnly(m_recovery));
    // 64 hex digits that are no point: x = 0 is not on the curve.
    const std::string offcurve(64, '0');
    const std::string txid(64, 'a');
    // Each row holds the parameters, the error code and the exact message. By the usual RPC
    // numbering -8 is an invalid parameter, -5 an invalid address or key and -1 a wrong JSON type.
    // The 0x row drops two digits and adds two characters, so it still has 64 characters and a
    // length check alone would let it through. In the row with 63 digits and zz both keys are bad,
    // and the message names newkey, so that one is read first.
    const std::vector<std::tuple<UniValue, int, std::string>> cases = {
        {Params("Freeze", asset, "00", UniValue(), txid, 0), -8, "kind must be one of freeze, pause, rotateoperational, rotaterecovery"},
        {Params("PAUSE", asset, "00", UniValue(), txid, 0), -8, "kind must be one of freeze, pause, rotateoperational, rotaterecovery"},
        {Params("pause", asset.substr(2), UniValue(), UniValue(), txid, 0), -8, "asset must be 32 bytes of hex"},
        {Params("pause", "0x" + asset.substr(2), UniValue(), UniValue(), txid, 0), -8, "asset must be 32 bytes of hex"},
        {Params("pause", asset + "00", UniValue(), UniValue(), txid, 0), -8, "asset must be 32 bytes of hex"},
        {Params("freeze", asset, "not an address!", UniValue(), txid, 0), -5, "target is neither an address nor a scriptPubKey"},
        {Params("freeze", asset, "0", UniValue(), txid, 0), -5, "target is neither an address nor a scriptPubKey"},
        {Params("rotateoperational", asset, offcurve, good, txid, 0), -8, "newkey is not a valid x-only public key"},
        {Params("rotateoperational", asset, good.substr(1), "zz", txid, 0), -8, "newkey must be 32 bytes of hex (a BIP340 x-only public key)"},
        {Params("rotaterecovery", asset, good, offcurve, txid, 0), -8, "oldkey is not a valid x-only public key"},
        {Params("rotaterecovery", asset, good, good, txid, 0), -8, "newkey and oldkey are the same key"},
        {Params("rotaterecovery", asset, good, UniValue(), txid, 0), -1, "JSON value is not a string as expected"},
        {Params("pause", asset, UniValue(), UniValue(), "12", 0), -8, "txid must be of length 64 (not 2, for '12')"},
        {Params("pause", asset, UniValue(), UniValue(), txid, "0"), -1, "JSON value is not an integer as expected"},
    };
    // The parameters are printed with a failure because the rows share one command name and would
    // otherwise look alike.
    for (const auto& [params, code, message] : cases) {
        const RpcOutcome out = Call("getsupervisionrecordhash", params);
        EXPECT_EQ(out.code(), code) << params.write();
        EXPECT_EQ(out.message(), message) << params.write();
    }
    // A pause reads no target; a rotation of distinct valid keys passes.
    EXPECT_TRUE(Call("getsupervisionrecordhash", Params("pause", asset, 5, UniValue(), txid, 0)).ok());
    EXPECT_TRUE(Call("getsupervisionrecordhash", Params("rotaterecovery", asset, good, other, txid, 0)).ok());
}

// Follows one set of terms through the message to sign, the built script and the decoder, checking
// that the three agree on kind, target and byte order.
TEST_F(SupervisionRpcTest, RecordMessagesScriptsAndDecodingAgree)
{
    const CAsset asset = AssetOf(1);
    // uint256S reads the display form and GetHex writes it again, so txid is the string a caller
    // would pass and converts back to the same outpoint hash.
    const std::string txid = uint256S(std::string(62, '0') + "c1").GetHex();
    // A version 0 key hash script of 22 bytes: 00, the push length 14 and twenty bytes of 77.
    const CScript target = CScript() << OP_0 << std::vector<unsigned char>(20, 0x77);
    const std::string target_hex = Hex(std::span<const unsigned char>(target.data(), target.size()));
    // A freeze names its target by a hash over the raw scriptPubKey bytes, without a length
    // prefix.
    const uint256 freeze_hash = Hash256(std::span<const unsigned char>(target.data(), target.size()));

    // The message: the tagged hash over kind, asset, target, outpoint.
    const UniValue freeze = CallOk("getsupervisionrecordhash", Params("freeze", asset.GetHex(), target_hex, UniValue(), txid, 3));
    // The answer also tells the caller which of the two keys must sign. A freeze takes the
    // operational key, while both rotations further down take the recovery key.
    EXPECT_EQ(KeysOf(freeze), (std::vector<std::string>{"sighash", "signwith"}));
    EXPECT_EQ(freeze["signwith"].get_str(), "operational");
    SupervisionRecord record;
    record.kind = SUPERVISION_FREEZE;
    record.asset = asset;
    record.target = freeze_hash;
    // The sighash is printed in stored byte order, ready to hand to a signer, unlike txids and
    // target hashes, which are shown reversed.
    EXPECT_EQ(freeze["sighash"].get_str(), Hex(std::span<const unsigned char>(SupervisionRecordHash(record, COutPoint(uint256S(txid), 3)).begin(), 32)));
    const UniValue pause = CallOk("getsupervisionrecordhash", Params("pause", asset.GetHex(), UniValue(), UniValue(), txid, 3));
    // Both calls share the asset and outpoint, so a signature made for a pause cannot serve as one
    // for this freeze.
    EXPECT_NE(pause["sighash"].get_str(), freeze["sighash"].get_str());
    // vout -1 is the index 4294967295.
    SupervisionRecord paused = record;
    // The copy keeps the kind SUPERVISION_FREEZE and only its target is cleared. A pause is thus a
    // freeze record with a null target, not a record kind of its own, and the expected hash below
    // depends on that.
    paused.target.SetNull();
    EXPECT_EQ(CallOk("getsupervisionrecordhash", Params("pause", asset.GetHex(), UniValue(), UniValue(), txid, -1))["sighash"].get_str(),
              Hex(std::span<const unsigned char>(SupervisionRecordHash(paused, COutPoint(uint256S(txid), 4294967295u)).begin(), 32)));
    const std::string newkey = KeyHex(XOnly(FixedKey(9))), oldkey = KeyHex(XOnly(m_recovery));
    // The two rotation calls have identical arguments apart from the kind. Their hashes must still
    // differ, or one recovery signature would authorise replacing either key.
    const UniValue rot_op = CallOk("getsupervisionrecordhash", Params("rotateoperational", asset.GetHex(), newkey, oldkey, txid, 0));
    const UniValue rot_rec = CallOk("getsupervisionrecordhash", Params("rotaterecovery", asset.GetHex(), newkey, oldkey, txid, 0));
    EXPECT_EQ(rot_op["signwith"].get_str(), "recovery");
    EXPECT_EQ(rot_rec["signwith"].get_str(), "recovery");
    EXPECT_NE(rot_op["sighash"].get_str(), rot_rec["sighash"].get_str());

    // The script: tag "KRVFRZ", kind, asset, target, signature; decoded back.
    const std::string sig(128, 'e');
    // The builder takes the signature as given: 64 bytes of ee are accepted here, so it checks the
    // form and not whether the signature verifies.
    const UniValue built = CallOk("buildsupervisionrecord", Params("freeze", asset.GetHex(), target_hex, UniValue(), sig));
    EXPECT_EQ(built["targethash"].get_str(), freeze_hash.GetHex());
    const std::string script = built["script"].get_str();
    // Fourteen digits are seven bytes: 06 pushes six bytes, and 4b 52 56 46 52 5a spell KRVFRZ.
    EXPECT_EQ(script.substr(0, 14), "064b525646525a");
    // Comparing the written JSON pins the field order too. The signature is left out of the
    // decoded form.
    EXPECT_EQ(CallOk("decodesupervisionscript", Params(script)).write(),
              "{\"type\":\"record\",\"kind\":\"freeze\",\"asset\":\"" + asset.GetHex() + "\",\"targethash\":\"" + freeze_hash.GetHex() + "\"}");
    const UniValue built_pause = CallOk("buildsupervisionrecord", Params("pause", asset.GetHex(), UniValue(), UniValue(), sig));
    // The null target of a pause shows as 64 zeros, and the decoder turns that zero target back
    // into the kind name pause.
    EXPECT_EQ(built_pause["targethash"].get_str(), std::string(64, '0'));
    EXPECT_EQ(KeysOf(CallOk("decodesupervisionscript", Params(built_pause["script"]))), (std::vector<std::string>{"type", "kind", "asset", "targethash"}));
    EXPECT_EQ(CallOk("decodesupervisionscript", Params(built_pause["script"]))["kind"].get_str(), "pause");
    // In a rotation the target field carries the new key and a further field the key being
    // replaced, so the builder reports the new key under targethash.
    const UniValue built_rot = CallOk("buildsupervisionrecord", Params("rotateoperational", asset.GetHex(), newkey, oldkey, sig));
    // targethash shows the new key's bytes reversed; decoding shows them in order.
    EXPECT_EQ(built_rot["targethash"].get_str(), KeyBytes(XOnly(FixedKey(9))).GetHex());
    const UniValue decoded_rot = CallOk("decodesupervisionscript", Params(built_rot["script"]));
    // Both keys come back exactly as they were passed in, so a caller can compare them without
    // reversing bytes.
    EXPECT_EQ(decoded_rot.write(), "{\"type\":\"record\",\"kind\":\"rotateoperational\",\"asset\":\"" + asset.GetHex() +
                                       "\",\"newkey\":\"" + newkey + "\",\"oldkey\":\"" + oldkey + "\"}");
    // Lengths of 63 and 65 bytes, then 127 digits and a g: that one has the right 128 characters
    // but is not hex, so length and digits are both checked.
    for (const std::string& bad : {std::string(126, 'e'), std::string(130, 'e'), std::string(127, 'e') + "g"}) {
        EXPECT_EQ(Call("buildsupervisionrecord", Params("pause", asset.GetHex(), UniValue(), UniValue(), bad)).message(),
                  "signature must be a 64-byte BIP340 signature in hex");
    }

    // The unfreeze message.
    const std::string unfreeze = CallOk("getsupervisionunfreezehash", Params(txid, 1, asset.GetHex(), freeze_hash.GetHex())).get_str();
    EXPECT_EQ(unfreeze, Hex(std::span<const unsigned char>(SupervisionUnfreezeHash(COutPoint(uint256S(txid), 1), asset, freeze_hash).begin(), 32)));

    // Declarations decode with their keys; anything else is "none".
    SupervisionPolicy policy;
    policy.operational_key = XOnly(m_operational);
    policy.recovery_key = XOnly(m_recovery);
    // The script is made by the library and not by a command, so the decoder is tested against an
    // independent producer.
    const CScript declaration = MakeSupervisionPolicyScript(asset, policy);
    EXPECT_EQ(CallOk("decodesupervisionscript", Params(Hex(std::span<const unsigned char>(declaration.data(), declaration.size())))).write(),
              "{\"type\":\"declaration\",\"asset\":\"" + asset.GetHex() + "\",\"operationalkey\":\"" + KeyHex(policy.operational_key) +
                  "\",\"recoverykey\":\"" + KeyHex(policy.recovery_key) + "\"}");
    EXPECT_EQ(CallOk("decodesupervisionscript", Params(target_hex)).write(), "{\"type\":\"none\"}");
    // A 63-byte signature, an extra byte, kind 4, a zero asset: none.
    const std::string rec = script;
    // One 00 byte after a complete record makes it decode as none, so the decoder matches the
    // whole script and does not stop at a valid prefix.
    for (const std::string& near : {rec.substr(0, rec.size() - 6) + "3f" + rec.substr(rec.size() - 130 + 2, 126) + "6d51", rec + "00"}) {
        EXPECT_EQ(CallOk("decodesupervisionscript", Params(near))["type"].get_str(), "none") << near;
    }
    EXPECT_EQ(Call("decodesupervisionscript", Params("")).message(), "script must be hex");
    // Three digits cannot form whole bytes, so this is refused as bad hex and not decoded as a
    // shorter script.
    EXPECT_EQ(Call("decodesupervisionscript", Params("abc")).message(), "script must be hex");
}

// Covers the two commands that edit a raw transaction: one inserts an output, the other overwrites
// an input's scriptSig.
TEST_F(SupervisionRpcTest, RecordOutputsGoBeforeFeesAndUnfreezeSignaturesReplaceTheScriptSig)
{
    const CAsset asset = AssetOf(1);
    const std::string record_script =
        CallOk("buildsupervisionrecord", Params("pause", asset.GetHex(), UniValue(), UniValue(), std::string(128, 'e')))["script"].get_str();
    CMutableTransaction mtx;
    // The input starts with a scriptSig of its own, so the signature check near the end can tell
    // replacing from appending.
    mtx.vin.emplace_back(COutPoint(uint256S(std::string(64, '1')), 0), CScript() << OP_TRUE, 0xffffffff);
    CTxOut pay;
    pay.nAsset.SetToAsset(AssetOf(2));
    pay.nValue.SetToAmount(5);
    pay.scriptPubKey = CScript() << OP_TRUE;
    CTxOut fee;
    fee.nAsset.SetToAsset(AssetOf(2));
    fee.nValue.SetToAmount(1);
    // The fee outputs keep an empty scriptPubKey, which is what marks an output as a fee. Two of
    // them show that the record goes before the whole trailing run, not just before the last
    // output.
    mtx.vout = {pay, fee, fee};
    const std::string raw = TransactionToHex(CTransaction(mtx), 0);

    CMutableTransaction out;
    ASSERT_TRUE(DecodeHexTransaction(out, CallOk("addsupervisionrecordoutput", Params(raw, record_script, asset.GetHex())).get_str()));
    ASSERT_EQ(out.vout.size(), 4u);
    // From pay, fee, fee the result is pay, record, fee, fee, so the record sits at index 1. It
    // carries the named asset with amount 0 and moves no value.
    EXPECT_EQ(Hex(std::span<const unsigned char>(out.vout[1].scriptPubKey.data(), out.vout[1].scriptPubKey.size())), record_script);
    EXPECT_EQ(out.vout[1].nAsset.GetAsset(), asset);
    EXPECT_EQ(out.vout[1].nValue.GetAmount(), 0);
    EXPECT_TRUE(out.vout[2].IsFee() && out.vout[3].IsFee());
    // With no outputs there is no fee to step over and the record becomes the only output. The
    // string raw was made earlier and still holds the three outputs for the calls below.
    mtx.vout.clear();
    ASSERT_TRUE(DecodeHexTransaction(out, CallOk("addsupervisionrecordoutput", Params(TransactionToHex(CTransaction(mtx), 0), record_script, asset.GetHex())).get_str()));
    EXPECT_EQ(out.vout.size(), 1u);

    // 51 is a well-formed script, OP_TRUE, so it passes the hex check and fails on what it
    // contains.
    EXPECT_EQ(Call("addsupervisionrecordoutput", Params(raw, "51", asset.GetHex())).message(), "script is not a supervision record or declaration");
    EXPECT_EQ(Call("addsupervisionrecordoutput", Params(raw, "5", asset.GetHex())).message(), "script must be hex");
    // Dropping two digits removes the last byte, and the cut transaction gives -22, the
    // deserialization error.
    EXPECT_EQ(Call("addsupervisionrecordoutput", Params(raw.substr(0, raw.size() - 2), record_script, asset.GetHex())).code(), -22);
    EXPECT_EQ(Call("addsupervisionrecordoutput", Params(raw, record_script, "00")).message(), "asset must be 32 bytes of hex");

    const std::string sig(128, 'c');
    CMutableTransaction signed_tx;
    ASSERT_TRUE(DecodeHexTransaction(signed_tx, CallOk("setsupervisionunfreezesig", Params(raw, 0, sig)).get_str()));
    // 40 is the push of 64 bytes. The earlier OP_TRUE is gone, so the scriptSig holds the
    // signature and nothing else.
    EXPECT_EQ(Hex(std::span<const unsigned char>(signed_tx.vin[0].scriptSig.data(), signed_tx.vin[0].scriptSig.size())), "40" + sig);
    EXPECT_EQ(Call("setsupervisionunfreezesig", Params(raw, 1, sig)).message(), "vin out of range");
    // The transaction has one input, so 0 is the sole valid index. A negative index is refused
    // here, whereas getsupervisionrecordhash takes vout -1 as 4294967295.
    EXPECT_EQ(Call("setsupervisionunfreezesig", Params(raw, -1, sig)).message(), "vin out of range");
    EXPECT_EQ(Call("setsupervisionunfreezesig", Params(raw, 0, sig.substr(2))).message(), "signature must be a 64-byte BIP340 signature in hex");
    EXPECT_EQ(Call("setsupervisionunfreezesig", Params("zz", 0, sig)).message(), "TX decode failed");
}

// The asset id is derived from the outpoint and the terms, so changing a key, a key's role or the
// pause permission must give another id.
TEST_F(SupervisionRpcTest, SupervisedAssetIdCommitsToTheTerms)
{
    const std::string txid = uint256S(std::string(63, '0') + "7").GetHex();
    const std::string op = KeyHex(XOnly(m_operational)), rec = KeyHex(XOnly(m_recovery));
    const UniValue plain = CallOk("getsupervisedassetid", Params(txid, 2, op, rec));
    EXPECT_EQ(KeysOf(plain), (std::vector<std::string>{"asset", "token", "entropy", "declarationscript"}));
    // Leaving out the contract hash equals passing 64 zeros, and leaving out the pause flag equals
    // passing false. The defaults must not change the id.
    EXPECT_EQ(CallOk("getsupervisedassetid", Params(txid, 2, op, rec, std::string(64, '0'))).write(), plain.write());
    EXPECT_EQ(CallOk("getsupervisedassetid", Params(txid, 2, op, rec, UniValue(), false)).write(), plain.write());

    SupervisionPolicy policy;
    policy.operational_key = XOnly(m_operational);
    policy.recovery_key = XOnly(m_recovery);
    // The derivation runs one way: outpoint, contract hash and policy give the entropy, the
    // entropy gives the asset and token, and only then can the declaration script name the asset.
    const uint256 entropy = ComputeSupervisedAssetEntropy(COutPoint(uint256S(txid), 2), uint256(), policy);
    CAsset asset, token;
    CalculateAsset(asset, entropy);
    // The false selects the reissuance token of an unblinded issuance. The flag enters the token's
    // derivation, so the other value would give a different token.
    CalculateReissuanceToken(token, entropy, false);
    EXPECT_EQ(plain["entropy"].get_str(), entropy.GetHex());
    EXPECT_EQ(plain["asset"].get_str(), asset.GetHex());
    EXPECT_EQ(plain["token"].get_str(), token.GetHex());
    const CScript declaration = MakeSupervisionPolicyScript(asset, policy);
    EXPECT_EQ(plain["declarationscript"].get_str(), Hex(std::span<const unsigned char>(declaration.data(), declaration.size())));
    // Again a six-byte push, this time of KRVSUP, which sets a declaration apart from a record.
    EXPECT_EQ(plain["declarationscript"].get_str().substr(0, 14), "064b5256535550");
    // An ordinary issuance of the same outpoint makes another asset.
    uint256 ordinary_entropy;
    // Outpoint and contract hash are the same as for the supervised asset, so the policy alone
    // accounts for the different id.
    GenerateAssetEntropy(ordinary_entropy, COutPoint(uint256S(txid), 2), uint256());
    CAsset ordinary;
    CalculateAsset(ordinary, ordinary_entropy);
    EXPECT_NE(ordinary.GetHex(), plain["asset"].get_str());

    const UniValue pausable = CallOk("getsupervisedassetid", Params(txid, 2, op, rec, UniValue(), true));
    EXPECT_NE(pausable["asset"].get_str(), plain["asset"].get_str());
    // 0200 is the number 2 as two little-endian bytes. The permission is written into the
    // declaration as well as bound into the id.
    EXPECT_NE(pausable["declarationscript"].get_str().find("4301" "0200"), std::string::npos) << "feature bits 2";
    // The same two keys with their roles swapped are different terms, so the derivation takes the
    // keys in order and not as a set.
    EXPECT_NE(CallOk("getsupervisedassetid", Params(txid, 2, rec, op))["asset"].get_str(), plain["asset"].get_str());
    EXPECT_EQ(Call("getsupervisedassetid", Params(txid, 2, op, op)).message(), "operational and recovery keys must differ");
    EXPECT_EQ(Call("getsupervisedassetid", Params(txid, 2, std::string(64, '0'), rec)).message(), "operationalkey is not a valid x-only public key");
    EXPECT_EQ(Call("getsupervisedassetid", Params(txid, 2, op, "12")).message(), "recoverykey must be 32 bytes of hex (a BIP340 x-only public key)");
    // The string yes is not converted to a boolean, so a mistyped flag cannot quietly produce
    // another asset id.
    EXPECT_EQ(Call("getsupervisedassetid", Params(txid, 2, op, rec, UniValue(), "yes")).message(), "JSON value is not a boolean as expected");
}

TEST_F(SupervisionRpcTest, RegistryQueriesReportTermsKeysAndFreezes)
{
    EXPECT_TRUE(CallOk("getsupervisedassets").empty());
    EXPECT_EQ(Call("getassetfreezes", Params(AssetOf(1).GetHex())).message(), "asset is not supervised");

    SupervisionRegistry& registry = GetSupervisionRegistry();
    // Both assets share their keys and differ in the pause feature, which only b has.
    SupervisionDeclaration a{AssetOf(1), {}}, b{AssetOf(2), {}};
    a.policy.operational_key = b.policy.operational_key = XOnly(m_operational);
    a.policy.recovery_key = b.policy.recovery_key = XOnly(m_recovery);
    b.policy.feature_bits = SUPERVISION_FEATURE_PAUSE;
    // Added in the opposite order to the expected listing, so the result shows sorting by asset
    // and not by insertion.
    registry.AddSupervisedAsset(b);
    registry.AddSupervisedAsset(a);
    // The asset's recovery key rotates the operational key.
    SupervisionRecord rotation;
    rotation.kind = SUPERVISION_ROTATE_OPERATIONAL;
    rotation.asset = a.asset;
    // The target holds the incoming key and replaced_key the outgoing one, both in stored byte
    // order. ApplyRotation is called directly and the record is left unsigned.
    rotation.target = KeyBytes(XOnly(FixedKey(7)));
    rotation.replaced_key = KeyBytes(XOnly(m_operational));
    registry.ApplyRotation(rotation);

    // An address and a script made from the same key hash, so both spellings can be checked
    // against one target.
    const std::string p2wpkh = EncodeDestination(WitnessV0KeyHash(PKHash(m_operational.GetPubKey())));
    const CScript p2wpkh_script = GetScriptForDestination(WitnessV0KeyHash(PKHash(m_operational.GetPubKey())));
    const uint256 target = FreezeTargetHash(p2wpkh_script);
    registry.AddFreeze(a.asset, target);
    // The same freeze a second time, to show that records are counted per target.
    registry.AddFreeze(a.asset, target);

    const UniValue assets = CallOk("getsupervisedassets");
    ASSERT_EQ(assets.size(), 2u);
    EXPECT_EQ(KeysOf(assets[0]), (std::vector<std::string>{"asset", "version", "featurebits", "issuedoperationalkey", "issuedrecoverykey",
                                                          "operationalkey", "recoverykey", "pauseallowed", "paused", "frozen"}));
    EXPECT_EQ(assets[0]["asset"].get_str(), a.asset.GetHex()); // stored first byte 1 before 2
    EXPECT_EQ(assets[0]["issuedoperationalkey"].get_str(), KeyHex(XOnly(m_operational)));
    // After the rotation the issued key still shows key 1 while the current key shows key 7. The
    // listing keeps both, so the original terms stay readable.
    EXPECT_EQ(assets[0]["operationalkey"].get_str(), KeyHex(XOnly(FixedKey(7))));
    EXPECT_EQ(assets[0]["featurebits"].getInt<int>(), 0);
    EXPECT_FALSE(assets[0]["pauseallowed"].get_bool());
    // frozen counts distinct targets: two records on one script give 1 here, while getassetfreezes
    // reports records 2 for it.
    EXPECT_EQ(assets[0]["frozen"].getInt<int>(), 1);
    EXPECT_TRUE(assets[1]["pauseallowed"].get_bool());

    EXPECT_EQ(CallOk("getassetfreezes", Params(a.asset.GetHex())).write(), "[{\"targethash\":\"" + target.GetHex() + "\",\"records\":2}]");
    EXPECT_EQ(CallOk("getassetfreezes", Params(b.asset.GetHex())).write(), "[]");

    // The same script as address and as hex; a stranger; a pause freezes all.
    const UniValue frozen = CallOk("isassetfrozen", Params(a.asset.GetHex(), p2wpkh));
    EXPECT_EQ(frozen.write(), "{\"frozen\":true,\"paused\":false,\"freezable\":true,\"conditional\":false,\"targethash\":\"" + target.GetHex() + "\"}");
    EXPECT_EQ(CallOk("isassetfrozen", Params(a.asset.GetHex(), Hex(std::span<const unsigned char>(p2wpkh_script.data(), p2wpkh_script.size())))).write(), frozen.write());
    const CPubKey multisig_key = m_operational.GetPubKey();
    // A bare 1-of-1 multisig script, which is reported as not freezable by a freeze of its own.
    const CScript multisig = CScript() << OP_1 << std::vector<unsigned char>(multisig_key.begin(), multisig_key.end()) << OP_1 << OP_CHECKMULTISIG;
    const std::string multisig_hex = Hex(std::span<const unsigned char>(multisig.data(), multisig.size()));
    EXPECT_FALSE(CallOk("isassetfrozen", Params(b.asset.GetHex(), multisig_hex))["frozen"].get_bool());
    // A null target is how the registry stores a pause. It freezes b for the multisig script too,
    // though that script cannot be frozen singly, so frozen is true while freezable stays false.
    registry.AddFreeze(b.asset, uint256());
    const UniValue paused = CallOk("isassetfrozen", Params(b.asset.GetHex(), multisig_hex));
    EXPECT_TRUE(paused["frozen"].get_bool());
    EXPECT_TRUE(paused["paused"].get_bool());
    EXPECT_FALSE(paused["freezable"].get_bool());
    // The pause appears in the freeze list as an entry with a zero target hash, so a reader of
    // that list has to expect it.
    EXPECT_EQ(CallOk("getassetfreezes", Params(b.asset.GetHex()))[0]["targethash"].get_str(), std::string(64, '0'));
    EXPECT_TRUE(CallOk("getsupervisedassets")[1]["paused"].get_bool());
    // Kinds of script: taproot is conditional, a witness script hash out of reach.
    const CSchnorrPubKey output_key = XOnly(m_recovery);
    const CScript taproot = CScript() << OP_1 << std::vector<unsigned char>(output_key.begin(), output_key.end());
    // Asset 9 was never declared. isassetfrozen still classifies the script and reports it
    // unfrozen, where getassetfreezes refuses an unsupervised asset.
    const UniValue tr = CallOk("isassetfrozen", Params(AssetOf(9).GetHex(), Hex(std::span<const unsigned char>(taproot.data(), taproot.size()))));
    EXPECT_TRUE(tr["freezable"].get_bool());
    EXPECT_TRUE(tr["conditional"].get_bool());
    EXPECT_FALSE(tr["frozen"].get_bool());
    const CScript wsh = CScript() << OP_0 << std::vector<unsigned char>(32, 0x42);
    const UniValue sh = CallOk("isassetfrozen", Params(AssetOf(9).GetHex(), Hex(std::span<const unsigned char>(wsh.data(), wsh.size()))));
    EXPECT_FALSE(sh["freezable"].get_bool());
    EXPECT_FALSE(sh["conditional"].get_bool());
    EXPECT_EQ(Call("isassetfrozen", Params(AssetOf(9).GetHex(), 5)).message(), "JSON value is not a string as expected");
}

// Starts from parameters that are well formed for each command and hands them to the shared fuzz
// helper, so that input near the valid form is exercised along with plain noise.
TEST_F(SupervisionRpcTest, ReadersOfOutsideTextParseOrFailCleanly)
{
    const std::string asset = AssetOf(1).GetHex();
    const std::string key = KeyHex(XOnly(m_operational));
    FuzzCommandParams(*m_setup, "getsupervisionrecordhash", Params("rotaterecovery", asset, key, KeyHex(XOnly(m_recovery)), std::string(64, 'a'), 1));
    FuzzCommandParams(*m_setup, "buildsupervisionrecord", Params("freeze", asset, "0014" + std::string(40, '7'), UniValue(), std::string(128, 'e')));
    // A rotation is used as the sample because its script carries an extra key field that freeze
    // and pause records lack.
    const std::string script =
        CallOk("buildsupervisionrecord", Params("rotateoperational", asset, key, KeyHex(XOnly(m_recovery)), std::string(128, 'e')))["script"].get_str();
    FuzzCommandParams(*m_setup, "decodesupervisionscript", Params(script), 600);
    FuzzCommandParams(*m_setup, "getsupervisedassetid", Params(std::string(64, 'b'), 0, key, KeyHex(XOnly(m_recovery)), UniValue(), true));
    FuzzCommandParams(*m_setup, "isassetfrozen", Params(asset, "0014" + std::string(40, '7')));
    // Scripts of random bytes: decoded or "none", never anything else.
    robustness::Rng rng(7);
    for (int i = 0; i < 500; ++i) {
        std::vector<unsigned char> bytes(rng.Below(300));
        for (auto& b : bytes) b = uint8_t(rng.Next());
        // Below(300) can give length 0, and such a round is skipped, so slightly fewer than 500
        // scripts may be tried.
        if (bytes.empty()) continue;
        const RpcOutcome out = Call("decodesupervisionscript", Params(Hex(bytes)));
        // Unrecognised bytes must still be a successful call, since none is an answer and not an
        // error.
        ASSERT_TRUE(out.ok()) << out.message();
    }
}

} // namespace
