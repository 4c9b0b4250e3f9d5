/*
 * Checks how signing requests are read and refused, first without a node and then through the
 * wallet's commands. Small builders make one well-formed JSON request and variants with a single
 * flaw, so each expected error has one cause. The reader tests pass these straight to the parser,
 * while the fixture tests call signsupervisionhash and signvalmoratransfer on a Berkeley DB wallet
 * loaded as "legacy". Expected codes and texts are compared exactly, so rewording an error message
 * breaks these tests.
 */
#include <test/walletrpc/wallet_rpc_fixture.h>

#include <core_io.h>
#include <primitives/chainmode.h>
#include <primitives/transaction.h>
#include <test/primitives/robustness.h>
#include <test/util/wallet/tracking.h>
#include <util/strencodings.h>
#include <wallet/rpc/signvalmora.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace walletrpc_test;

namespace {

// The x coordinate of the generator: a valid x-only key.
const std::string GEN_X = "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";

// The default leaf is a script that pushes the 32-byte key (0x20) and then runs OP_CHECKSIG
// (0xac). The sighash is merely well-formed: 64 digits for 32 bytes, not the hash of a
// transaction.
UniValue Request(int vin, const std::string& control, const std::string& leaf = "20" + GEN_X + "ac")
{
    UniValue r(UniValue::VOBJ);
    r.pushKV("vin", vin);
    r.pushKV("sighash", std::string(64, '1'));
    r.pushKV("xonlykey", GEN_X);
    r.pushKV("leaf", leaf);
    r.pushKV("control", control);
    return r;
}

/** object with key left out, or replaced by value when given. */
UniValue Replaced(const UniValue& object, const std::string& key, const UniValue* value = nullptr)
{
    // The object is rebuilt and not edited, so the caller's base stays usable for further
    // variants. A replaced key moves to the end, which means that the reader must not depend on
    // key order.
    UniValue out(UniValue::VOBJ);
    for (size_t i = 0; i < object.size(); ++i) {
        if (object.getKeys()[i] != key) out.pushKV(object.getKeys()[i], object.getValues()[i]);
    }
    if (value) out.pushKV(key, *value);
    return out;
}

// Builds a taproot control block: one byte, a 32-byte key, then 32 bytes per path node, so two
// nodes give 33 + 64 = 97 bytes. The lowest bit of the first byte is the output key's parity, so
// 0xc4 and 0xc5 name the same leaf version.
std::string Control(uint8_t first, size_t path_nodes)
{
    std::string hex = ToHexString(std::vector<unsigned char>{first}) + GEN_X;
    hex += std::string(64 * path_nodes, 'a');
    return hex;
}

// Flattens the outcome into one string, such as "-8 leaf must be hex", or "ok". Errors from the
// JSON library are C++ exceptions without a code and are given -1 here. Other exception types
// escape and fail the test.
std::string ErrorOf(const UniValue& element, size_t inputs)
{
    try {
        wallet::ReadValmoraSigningRequest(element, inputs);
    } catch (const UniValue& error) {
        return std::to_string(error["code"].getInt<int>()) + " " + error["message"].get_str();
    } catch (const std::runtime_error& e) {
        return std::string("-1 ") + e.what();
    }
    return "ok";
}

TEST(ValmoraRequestReader, ChecksInOrder)
{
    struct Case {
        UniValue element;
        std::string expected;
    };
    const UniValue base = Request(0, Control(0xc4, 0));
    // 1.5 is a JSON number, so it passes the type check and fails only on conversion to an
    // integer. key_short loses one byte; key_off has the full 32 bytes but exceeds the field
    // prime, so it cannot be an x coordinate.
    const UniValue vin_text("0"), vin_fraction(1.5), key_short(GEN_X.substr(2)), key_off(std::string(64, 'f'));
    const UniValue no_control = Replaced(base, "control");
    const UniValue bad_vin_type = Replaced(base, "vin", &vin_text);
    const UniValue fraction = Replaced(base, "vin", &vin_fraction);
    const UniValue short_key = Replaced(base, "xonlykey", &key_short);
    const UniValue off_curve = Replaced(base, "xonlykey", &key_off);
    // The edges are covered from both sides: 128 path nodes pass and 129 fail, and with two inputs
    // vin 2 is the first one out of range. A non-object has no keys, so it is reported as a
    // missing control.
    const Case cases[] = {
        {Request(0, Control(0xc4, 0)), "ok"},
        {Request(0, Control(0xc5, 128)), "ok"},
        {Request(0, Control(0xc4, 0).substr(2)), "-8 control is not a well-formed taproot control block"}, // 32 bytes
        {Request(0, Control(0xc4, 0) + "00"), "-8 control is not a well-formed taproot control block"},      // 34 bytes
        {Request(0, Control(0xc4, 129)), "-8 control is not a well-formed taproot control block"},
        {Request(0, Control(0xc0, 0)), "-8 control names leaf version 0xc0; an Valmora enclave leaf is 0xc4"},
        {Request(0, Control(0xc4, 0), ""), "-8 leaf must be hex"},
        {Request(0, "0"), "-8 control must be hex"},
        {Request(-1, Control(0xc4, 0)), "-8 vin -1 is not an input of this transaction"},
        {Request(2, Control(0xc4, 0)), "-8 vin 2 is not an input of this transaction"},
        {no_control, "-3 Missing control"},
        {UniValue("not an object"), "-3 Missing control"},
        {bad_vin_type, "-3 Expected type number for vin, got string"},
        {fraction, "-1 JSON integer out of range"},
        {short_key, "-8 xonlykey must be 32 bytes of hex"},
        {off_curve, "-8 xonlykey is not a valid x-only public key"},
    };
    // The output is cut because a control block with 128 nodes is 4129 bytes, over eight thousand
    // hex digits.
    for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.element, 2), c.expected) << c.element.write().substr(0, 120);
}

TEST(ValmoraRequestReader, RandomAndTruncatedRequestsFailCleanly)
{
    const std::string sample = Request(0, Control(0xc4, 2)).write();
    robustness::Rng rng(0x76616c6d6f7261ULL);
    // Text that is not JSON is dropped, so the reader sees only values that parsed. The result is
    // ignored: the test is that no other kind of exception gets out of ErrorOf.
    auto feed = [](const std::string& text) {
        UniValue element;
        if (!element.read(text)) return;
        (void)ErrorOf(element, 3); // only RPC errors or the JSON library's errors may leave
    };
    // The bound is inclusive, so the last round feeds the whole sample.
    for (size_t len = 0; len <= sample.size(); ++len) feed(sample.substr(0, len));
    for (int i = 0; i < 2000; ++i) {
        std::string text = sample;
        // The bound is drawn again before each pass, so one change is certain, four is the most,
        // and smaller numbers are likelier.
        for (int c = 0; c < 1 + int(rng.Below(4)); ++c) {
            const size_t pos = size_t(rng.Below(text.size()));
            // Quotes, brackets and separators are in the set, so damage reaches the JSON structure
            // as well as the values. The length stays the same.
            text[pos] = "0123456789abcdef\"{}[],:-.e"[rng.Below(26)];
        }
        feed(text);
    }
}

class SchnorrSignRpcTest : public WalletRpcTest
{
protected:
    std::shared_ptr<wallet::CWallet> m_legacy;
    void SetUp() override
    {
        WalletRpcTest::SetUp();
        // Set before the wallet is made, so that the setting is already in place when the wallet
        // is created.
        m_setup->SetArg("-keypool", "3");
        m_legacy = wallet_test::MakeLegacyWallet(&m_node->Chain(), m_dir->path(), "legacy", wallet::DatabaseFormat::BERKELEY);
        ASSERT_TRUE(m_legacy);
        ASSERT_TRUE(wallet::AddWallet(m_context, m_legacy));
    }
    void TearDown() override
    {
        // The wallet was built with a pointer to the node's chain, so this reference is dropped
        // before the base fixture is torn down.
        m_legacy.reset();
        WalletRpcTest::TearDown();
    }
};

TEST_F(SchnorrSignRpcTest, SupervisionHashSignsWithEitherParity)
{
    ManualRpcTimers timers;
    InstallRPCTimerInterface(&timers);
    // The hash mixes upper and lower case digits, so both must be accepted.
    const std::string hash = "00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff";
    for (int i = 0; i < 6; ++i) { // keys of both parities occur
        CPubKey pubkey;
        std::string error;
        {
            std::lock_guard lock(m_legacy->m_wallet_mutex);
            ASSERT_TRUE(m_legacy->GetKeyFromLegacyPool(pubkey, error)) << error;
        }
        // Skipping the first byte of the compressed key leaves the bare x coordinate. The parity
        // goes with it, so the wallet has to find its key from x alone.
        const std::string xonly = ToHexString(std::span<const unsigned char>(pubkey.begin() + 1, pubkey.end()));
        const RpcOutcome out = Call("signsupervisionhash", Args(hash, xonly), "legacy");
        ASSERT_TRUE(out.ok()) << out.message();
        const std::vector<unsigned char> sig = ParseHexBytes(out.result["signature"].get_str());
        ASSERT_EQ(sig.size(), 64u);
        EXPECT_TRUE(CSchnorrPubKey(std::span<const unsigned char>(pubkey.begin() + 1, pubkey.end())).VerifySchnorr(ParseHexBytes(hash), sig));
        // A repeated call must give the same text, so the signature may not depend on fresh
        // randomness.
        EXPECT_EQ(Call("signsupervisionhash", Args(hash, xonly), "legacy").result.write(), out.result.write());
    }
    struct Case {
        UniValue params;
        int code;
        std::string message;
    };
    // Hashes of 31 and 33 bytes and one of 63 digits are refused. The key ending in a space has 64
    // characters, so a length check alone would let it through. GEN_X itself is valid but not in
    // this wallet, which takes it past the format checks to -4.
    const Case cases[] = {
        {Args(hash.substr(2), GEN_X), -8, "sighash must be 32 bytes of hex"},
        {Args(hash + "00", GEN_X), -8, "sighash must be 32 bytes of hex"},
        {Args(hash.substr(1), GEN_X), -8, "sighash must be 32 bytes of hex"},
        {Args(hash, GEN_X.substr(1) + " "), -8, "xonlykey must be 32 bytes of hex (a BIP340 x-only public key)"},
        {Args(hash, std::string(64, 'f')), -8, "xonlykey is not a valid x-only public key"},
        {Args(hash, GEN_X), -4,
         "this wallet does not hold the private key for that x-only key; sign the sighash wherever the key lives and pass the "
         "signature to buildsupervisionrecord"},
        {Args(1, GEN_X), -1, "JSON value is not a string as expected"},
    };
    for (const auto& c : cases) {
        const RpcOutcome out = Call("signsupervisionhash", c.params, "legacy");
        EXPECT_EQ(out.code(), c.code) << c.params.write();
        EXPECT_EQ(out.message(), c.message) << c.params.write();
    }
    // Encryption comes last because it leaves the wallet locked, and the signing calls above need
    // it open.
    ASSERT_TRUE(Call("encryptwallet", Args("pw"), "legacy").ok());
    // With the wallet open this same call gave -4, so the lock is checked before the key is looked
    // up. The next call shows that the format of the arguments is checked earlier still.
    EXPECT_EQ(Call("signsupervisionhash", Args(hash, GEN_X), "legacy").code(), -13);
    EXPECT_EQ(Call("signsupervisionhash", Args(hash.substr(1), GEN_X), "legacy").code(), -8);
    // The timers are a local object registered by address, so they must be unregistered before the
    // function returns.
    RemoveRPCTimerInterface(&timers);
}

TEST_F(SchnorrSignRpcTest, ValmoraTransferRefusesBeforeSigning)
{
    // Peg-in inputs exist only in the confidential layout.
    struct ModeGuard {
        // The member is initialized before the constructor body runs, so it holds the old mode.
        // The destructor restores it even if an assertion leaves the test early.
        bool saved{g_con_quillonmode};
        ModeGuard() { g_con_quillonmode = true; }
        ~ModeGuard() { g_con_quillonmode = saved; }
    } mode;
    CMutableTransaction mtx;
    // An invented outpoint: the transaction decodes, but the node has no such coin to look up.
    mtx.vin.emplace_back(COutPoint(uint256(std::vector<unsigned char>(32, 0x42)), 0));
    mtx.vout.emplace_back(CBlindableAsset(CAsset(uint256(std::vector<unsigned char>(32, 0x01)))), CBlindableValue(1000), CScript());
    const std::string invisible = TransactionToHex(CTransaction(mtx));
    CMutableTransaction pegin = mtx;
    pegin.vin[0].m_is_pegin = true;
    // The witness vectors start empty, so they are sized to the one input and one output before
    // the first entry is written.
    pegin.witness.vtxinwit.resize(1);
    pegin.witness.vtxoutwit.resize(1);
    // The flag is set but the stack has only four short items, which is not a complete peg-in
    // witness.
    pegin.witness.vtxinwit[0].m_pegin_witness.stack = {{1}, {2}, std::vector<unsigned char>(31, 3), {4}};
    const std::string short_pegin = TransactionToHex(CTransaction(pegin));

    UniValue requests(UniValue::VARR);
    // This request is well-formed and names input 0, so the refusals that use it come from the
    // transaction.
    requests.push_back(Request(0, Control(0xc4, 0)));
    struct Case {
        UniValue params;
        int code;
        std::string message;
    };
    // Each case gets further than a plain decoding failure only if its transaction is readable.
    // The last one has nothing wrong in its form and is refused solely because the spent output is
    // unknown.
    const Case cases[] = {
        {Args("zz", requests), -22, "tx could not be decoded"},
        {Args(invisible, UniValue(UniValue::VARR)), -8, "inputs is empty: there is nothing to sign"},
        {Args(invisible, "x"), -1, "JSON value is not an array as expected"},
        {Args(short_pegin, requests), -8, "input 0 carries the peg-in flag without a complete peg-in witness"},
        {Args(invisible, requests), -8,
         "input 0 spends " + mtx.vin[0].prevout.ToString() +
             ", which this node cannot see. The sighash cannot be checked without every prevout, so nothing was signed: wait for "
             "the funding transaction to confirm or to reach this node's mempool."},
    };
    for (const auto& c : cases) {
        const RpcOutcome out = Call("signvalmoratransfer", c.params, "legacy");
        EXPECT_EQ(out.code(), c.code) << c.params.write().substr(0, 100);
        EXPECT_EQ(out.message(), c.message);
    }
}

} // namespace
