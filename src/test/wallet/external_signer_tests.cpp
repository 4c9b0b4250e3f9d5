// The external signer: every call ends in the run-command service's error;
// with canned replies (the test seam) the command lines sent and the
// reading of replies, and the signer manager's paths.
#include <wallet/external_signer.h>
#include <wallet/external_signer_command.h>
#include <wallet/external_signer_spkm.h>

#include <common/args.h>
#include <test/primitives/robustness.h>
#include <test/wallet/test_storage.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace wallet;

namespace {

const char* UNSUPPORTED = "Compiled without external signing support (required for external signing).";

/** Installs a canned reply for the test's duration and records the calls. */
class CannedSigner
{
public:
    // Each pair holds the command line first and the text passed as its input second; the second
    // is empty for a call that sends none.
    std::vector<std::pair<std::string, std::string>> calls;
    explicit CannedSigner(const std::string& reply)
    {
        // The hook keeps a pointer to this object and its own copy of the reply. The object must
        // therefore stay where it was built for as long as the hook is installed, since a copy or
        // a move would leave the hook recording into the old one.
        SetSignerCommandForTesting([this, reply](const std::string& cmd, const std::string& in) {
            calls.emplace_back(cmd, in);
            UniValue v;
            // By this point the call is already recorded, so a reply that does not parse still
            // counts in calls.
            if (!v.read(reply)) throw std::runtime_error("bad json");
            return v;
        });
    }
    // Clears the hook and does not bring back an earlier one, so two of these must not overlap:
    // the end of the inner one would also remove the outer one's reply.
    ~CannedSigner() { SetSignerCommandForTesting({}); }
};

// Turns a thrown std::exception into its text so that it can be compared exactly. An empty result
// stands for no exception, which is how the success rows below are written; other thrown types
// pass through.
std::string ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(ExternalSigner, EveryDeviceCallEndsInTheUnsupportedError)
{
    // The hook is global to the process, so it is cleared first; a canned reply left in place
    // would answer instead of the real service.
    SetSignerCommandForTesting({});
    std::vector<ExternalSigner> signers;
    EXPECT_EQ(ErrorOf([&] { ExternalSigner::Enumerate("hwi", signers, "regtest"); }), UNSUPPORTED);
    EXPECT_TRUE(signers.empty());
    ExternalSigner signer("hwi", "regtest", "00000000", "");
    EXPECT_EQ(ErrorOf([&] { signer.DisplayAddress("pkh(x)"); }), UNSUPPORTED);
    EXPECT_EQ(ErrorOf([&] { signer.GetDescriptors(0); }), UNSUPPORTED);
}

TEST(ExternalSigner, EnumerateReadsTheDeviceList)
{
    struct Case {
        std::string reply;
        std::string error;
        std::vector<std::string> fingerprints;
    };
    // Entries are appended as they are read. In the first row the repeated 00000001 ends the
    // reading, so 00000002 is never reached. In the last row 00000003 stays in the list although
    // the null fingerprint after it throws. An error that is not a string, such as 5, gives the
    // bare message without a detail.
    const Case cases[] = {
        {R"([{"fingerprint":"00000001","model":"m1"},{"fingerprint":"00000001"},{"fingerprint":"00000002"}])", "", {"00000001"}},
        {R"([{"fingerprint":"0000000a","model":""},{"fingerprint":"0000000b"}])", "", {"0000000a", "0000000b"}},
        {R"({"fingerprint":"00000001"})", "'hwi' received invalid response, expected array of signers", {}},
        {R"([{"error":"device locked"}])", "'hwi' error: device locked", {}},
        {R"([{"error":5}])", "'hwi' error", {}},
        {R"([{"model":"m"}])", "'hwi' received invalid response, missing signer fingerprint", {}},
        {R"([{"fingerprint":"00000003"},{"fingerprint":null}])", "'hwi' received invalid response, missing signer fingerprint", {"00000003"}},
    };
    for (const Case& c : cases) {
        CannedSigner canned(c.reply);
        std::vector<ExternalSigner> signers;
        // The inner check runs only if Enumerate returns, so rows with an error test the exception
        // alone and the others test the true result as well.
        EXPECT_EQ(ErrorOf([&] { EXPECT_TRUE(ExternalSigner::Enumerate("hwi", signers, "regtest")); }), c.error) << c.reply;
        std::vector<std::string> got;
        for (const auto& s : signers) got.push_back(s.m_fingerprint);
        EXPECT_EQ(got, c.fingerprints) << c.reply;
        ASSERT_EQ(canned.calls.size(), 1u);
        // The chain is passed to Enumerate but does not appear on this command line, unlike the
        // device commands tested below.
        EXPECT_EQ(canned.calls[0].first, "hwi enumerate");
        EXPECT_EQ(canned.calls[0].second, "");
    }
    // A fingerprint already known ends the enumeration.
    CannedSigner canned(R"([{"fingerprint":"00000005"},{"fingerprint":"00000006"}])");
    // The list starts with 00000005, the first entry of the reply, so reading stops there and
    // 00000006 is not added: the size stays 1, and the result is still true.
    std::vector<ExternalSigner> signers{ExternalSigner("hwi", "regtest", "00000005", "")};
    EXPECT_TRUE(ExternalSigner::Enumerate("hwi", signers, "regtest"));
    EXPECT_EQ(signers.size(), 1u);
}

TEST(ExternalSigner, CommandLinesAsSent)
{
    CannedSigner canned(R"({"address":"x"})");
    // The command carries an option of its own to show that it is sent unchanged, with the
    // signer's options after it. The name "m" appears in neither command line.
    ExternalSigner signer("hwi --x", "regtest", "deadbeef", "m");
    signer.DisplayAddress("wpkh(abc)");
    signer.GetDescriptors(3);
    ASSERT_EQ(canned.calls.size(), 2u);
    EXPECT_EQ(canned.calls[0].first, "hwi --x --fingerprint \"deadbeef\" --chain regtest displayaddress --desc \"wpkh(abc)\"");
    EXPECT_EQ(canned.calls[1].first, "hwi --x --fingerprint \"deadbeef\" --chain regtest getdescriptors --account 3");
}

TEST(ExternalSigner, SignTxNeedsAnInputOfTheDevice)
{
    // A transaction without inputs has no key origin that could match the fingerprint.
    PartiallySignedTx psbt;
    std::string error;
    ExternalSigner signer("hwi", "regtest", "deadbeef", "");
    CannedSigner canned(R"({"psbt":"x"})");
    EXPECT_FALSE(signer.SignTransaction(psbt, error));
    // A match at position 0 makes this a prefix test; whatever follows the line break is left
    // open.
    EXPECT_EQ(error.rfind("Signer fingerprint deadbeef does not match any of the inputs:\n", 0), 0u);
    // The fingerprint is checked before any command is run, so the device is not asked at all.
    EXPECT_TRUE(canned.calls.empty());
}

TEST(ExternalSigner, SignTxSendsTheContainerAndReadsTheReply)
{
    CMutableTransaction mtx;
    mtx.vin.emplace_back(COutPoint(uint256::ONE, 0));
    mtx.vout.emplace_back(CBlindableAsset(CAsset()), CBlindableValue(1), CScript() << OP_TRUE);
    PartiallySignedTx psbt(mtx, 0);
    CKey key;
    key.MakeNewKey(true);
    KeyOrigin origin;
    origin.fingerprint = {0xde, 0xad, 0xbe, 0xef};
    // This origin on input 0 is what lets the signer "deadbeef" past the fingerprint check: the
    // bytes de ad be ef print as that lower-case text.
    psbt.inputs[0].hd_keypaths.emplace(key.GetPubKey(), origin);
    // Encoded once, before any signing, because it serves both as the expected input of the
    // command and as the reply of the successful row.
    const std::string base64 = EncodePsbtBase64(psbt);

    // Upper-case digits never match the device's lower-case fingerprint.
    ExternalSigner upper("hwi", "regtest", "DEADBEEF", "");
    std::string error;
    // No canned reply is installed here, so running a command would throw. A plain false shows
    // that the mismatch was found first.
    EXPECT_FALSE(upper.SignTransaction(psbt, error));

    ExternalSigner signer("hwi", "regtest", "deadbeef", "");
    struct Case {
        std::string reply;
        bool ok;
        std::string error;
    };
    const Case cases[] = {
        {R"({"error":"user refused"})", false, "user refused"},
        {R"({"psbt":5})", false, "Unexpected result from signer"},
        {R"({"psbt":"!!"})", false, "TX decode failed invalid base64"},
        {"{\"psbt\":\"" + base64 + "\"}", true, ""},
    };
    for (const Case& c : cases) {
        CannedSigner canned(c.reply);
        // A fresh copy for each row keeps the container sent equal to base64, whatever an earlier
        // row did to its own copy.
        PartiallySignedTx copy = psbt;
        // The refusal above and the failing rows leave their text in error, while the last row
        // expects it empty.
        error.clear();
        EXPECT_EQ(signer.SignTransaction(copy, error), c.ok) << c.reply;
        EXPECT_EQ(error, c.error) << c.reply;
        ASSERT_EQ(canned.calls.size(), 1u);
        EXPECT_EQ(canned.calls[0].first, "hwi --stdin --fingerprint \"deadbeef\" --chain regtest");
        // The container travels as input text, which is why the command line has --stdin and does
        // not name signtx.
        EXPECT_EQ(canned.calls[0].second, "signtx \"" + base64 + "\"");
    }
    SetSignerCommandForTesting({});
    PartiallySignedTx copy = psbt;
    // A failure to run the command is thrown, whereas an error in the device's reply comes back
    // through the error argument.
    EXPECT_EQ(ErrorOf([&] { signer.SignTransaction(copy, error); }), UNSUPPORTED);
}

TEST(ExternalSigner, ReplyParsersTakeAnyText)
{
    const std::string sample = R"([{"fingerprint":"00000001","model":"m1"},{"error":"e"}])";
    robustness::ExerciseWith(std::vector<unsigned char>(sample.begin(), sample.end()), [](const std::vector<unsigned char>& bytes) {
        const std::string text(bytes.begin(), bytes.end());
        SetSignerCommandForTesting([text](const std::string&, const std::string&) {
            UniValue v;
            // Text that is not JSON becomes a string value, so it still reaches Enumerate as a
            // reply that is not an array.
            if (!v.read(text)) v = UniValue(text);
            return v;
        });
        std::vector<ExternalSigner> signers;
        // A std::runtime_error is the accepted way to refuse a reply; another kind of exception
        // would leave the callback.
        try {
            ExternalSigner::Enumerate("hwi", signers, "regtest");
        } catch (const std::runtime_error&) {
        }
    });
    SetSignerCommandForTesting({});
}

TEST(ExternalSigner, ManagerPathsToTheDevice)
{
    wallet_test::TestWalletStorage storage(MakeInMemoryStore(), "signer");
    storage.SetFlags(WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_EXTERNAL_SIGNER | WALLET_FLAG_DISABLE_PRIVATE_KEYS);
    ExternalSignerScriptPubKeyMan spkm(storage);
    PartiallySignedTx empty;
    // With no inputs there is nothing to sign, and OK comes back although no signer command has
    // been set yet.
    EXPECT_EQ(spkm.FillPSBT(empty, PrecomputedSighashData()), TransactionError::OK);

    g_args.ForceSetArg("-signer", "");
    EXPECT_EQ(ErrorOf([] { ExternalSignerScriptPubKeyMan::GetExternalSigner(); }), "GetExternalSigner: restart radudaz with -signer=<cmd>");
    g_args.ForceSetArg("-signer", "hwi");
    SetSignerCommandForTesting({});
    EXPECT_EQ(ErrorOf([] { ExternalSignerScriptPubKeyMan::GetExternalSigner(); }), UNSUPPORTED);
    {
        // An empty array is a valid reply, so Enumerate succeeds and the complaint comes from the
        // manager, which needs at least one device.
        CannedSigner canned("[]");
        EXPECT_EQ(ErrorOf([] { ExternalSignerScriptPubKeyMan::GetExternalSigner(); }), "GetExternalSigner: No external signers found");
    }
    // The arguments are global as well, so the command is blanked again for the tests that follow.
    g_args.ForceSetArg("-signer", "");
}
