/*
 * Moves blinding keys in and out of a wallet through the dump and import calls, for one address,
 * for the master key and for issuances, and checks the exact code and text of each refusal. The
 * address tests build several addresses from one script that differ only in the blinding key they
 * carry, which shows that the wallet keeps its key per script and compares the address's key with
 * it. Refusals that rely on the wallet's earlier key are checked before an import succeeds,
 * because the import replaces that key.
 */
#include <test/walletrpc/wallet_rpc_fixture.h>

#include <key.h>
#include <logging.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <test/util/log_capture.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <string>

using namespace walletrpc_test;

namespace {

class BlindingKeyRpcTest : public WalletRpcTest
{
protected:
    /** A receiving address of the wallet, with blinding_key attached when valid. */
    std::string Address(const CScript& script, const CPubKey& blinding_key)
    {
        CTxDestination dest;
        EXPECT_TRUE(ExtractDestination(script, dest));
        // Only a witness key hash destination is handled here. The expectation below does not stop
        // the test, so the pointer is tested again before it is used.
        auto* witness = std::get_if<WitnessV0KeyHash>(&dest);
        EXPECT_TRUE(witness != nullptr);
        // An invalid key leaves the destination without one, and the same script is then encoded
        // as a plain address.
        if (witness && blinding_key.IsValid()) witness->blinding_pubkey = blinding_key;
        return EncodeDestination(dest);
    }
    void ExpectError(const char* method, const UniValue& params, int code, const std::string& message)
    {
        const RpcOutcome out = Call(method, params);
        EXPECT_EQ(out.code(), code) << method << " " << params.write();
        EXPECT_EQ(out.message(), message) << method << " " << params.write();
    }
};

TEST_F(BlindingKeyRpcTest, AddressKeysDumpAndImport)
{
    const CScript script = wallet_test::NewScript(*m_wallet);
    const std::string confidential = Address(script, wallet_test::BlindingKeyOf(*m_wallet, script));
    const std::string plain = Address(script, CPubKey());
    const RpcOutcome dumped = Call("dumpblindingkey", Args(confidential));
    ASSERT_TRUE(dumped.ok()) << dumped.message();
    // 64 hex digits are the 32 bytes of a private key.
    EXPECT_EQ(dumped.result.get_str().size(), 64u);
    // The plain address carries no key to compare, so the wallet answers with the one it holds for
    // the script.
    EXPECT_EQ(Call("dumpblindingkey", Args(plain)).result.get_str(), dumped.result.get_str());

    // A confidential address under a foreign blinding key.
    CKey foreign;
    foreign.MakeNewKey(true);
    // The script is still the wallet's own; only the key in the address is foreign, so the refusal
    // is about the key and not the ownership.
    const std::string foreign_address = Address(script, foreign.GetPubKey());
    ExpectError("dumpblindingkey", Args(foreign_address), -5, "CT address blinding key does not match the blinding key in wallet");
    const std::string foreign_hex = ToHexString(std::span<const unsigned char>(foreign.begin(), foreign.end()));
    CKey other;
    other.MakeNewKey(true);
    ExpectError("importblindingkey", Args(foreign_address, ToHexString(std::span<const unsigned char>(other.begin(), other.end()))), -5,
                "Address and key do not match");
    ExpectError("importblindingkey", Args(foreign_address, std::string(64, '0')), -5, "Address and key do not match");
    // From here each call spoils one argument and keeps the other good, so the text shows which
    // check refused it. "00ff" is valid hex but only 2 bytes long.
    ExpectError("importblindingkey", Args(plain, foreign_hex), -5, "Address is not confidential.");
    ExpectError("importblindingkey", Args("bogus", foreign_hex), -5, "Invalid Rudezu address.");
    ExpectError("importblindingkey", Args(foreign_address, "zz"), -5, "Invalid hexadecimal for key");
    ExpectError("importblindingkey", Args(foreign_address, "00ff"), -5, "Invalid hexadecimal key length");
    ExpectError("importblindingkey", Args(foreign_address, 5), -1, "JSON value is not a string as expected");
    ExpectError("dumpblindingkey", Args("bogus"), -5, "Invalid Rudezu address");

    ASSERT_TRUE(Call("importblindingkey", Args(foreign_address, foreign_hex)).ok());
    EXPECT_EQ(Call("dumpblindingkey", Args(foreign_address)).result.get_str(), foreign_hex);
    // The import is tied to the script and not to the address text: the plain address now gives
    // the foreign key in place of the wallet's earlier one.
    EXPECT_EQ(Call("dumpblindingkey", Args(plain)).result.get_str(), foreign_hex);
}

TEST_F(BlindingKeyRpcTest, MasterKeyDumpAndImport)
{
    ASSERT_TRUE(Call("dumpmasterblindingkey", Args()).ok());
    const std::string upper = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";
    ASSERT_TRUE(Call("importmasterblindingkey", Args(upper)).ok());
    // Upper-case digits are accepted on import, and the dump returns the same bytes in lower case.
    EXPECT_EQ(Call("dumpmasterblindingkey", Args()).result.get_str(), std::string("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"));
    // Dropping one digit leaves 63, an odd number that is not whole bytes; dropping two leaves 31
    // valid bytes, which fail on length instead.
    ExpectError("importmasterblindingkey", Args(upper.substr(1)), -5, "Invalid hexadecimal for key");
    ExpectError("importmasterblindingkey", Args(upper.substr(2)), -5, "Invalid hexadecimal key length");
    ASSERT_TRUE(Call("importmasterblindingkey", Args(std::string(64, '0'))).ok());
    ExpectError("dumpmasterblindingkey", Args(), -4, "Master blinding key is uninitialized.");
}

TEST_F(BlindingKeyRpcTest, IssuanceArgumentsAreCheckedBeforeTheLookup)
{
    // Well formed but unknown to the wallet, so a call that gets past the argument checks ends
    // with -4.
    const std::string txid(64, 'a');
    const std::string key(64, 'b');
    ExpectError("dumpissuanceblindingkey", Args(txid.substr(1), 0), -3, "First argument must be a txid string");
    ExpectError("dumpissuanceblindingkey", Args(txid + "a", 0), -3, "First argument must be a txid string");
    ExpectError("dumpissuanceblindingkey", Args(5, 0), -3, "First argument must be a txid string");
    ExpectError("dumpissuanceblindingkey", Args(txid, "0"), -3, "vin must be an integer");
    // 1.5 is a number and passes the "must be an integer" check, then fails in the conversion,
    // which has its own code, -1.
    ExpectError("dumpissuanceblindingkey", Args(txid, 1.5), -1, "JSON integer out of range");
    ExpectError("dumpissuanceblindingkey", Args(txid, 0), -4, "Transaction is unknown to wallet.");
    // The key is two digits short and the transaction is unknown as well; -3 shows that the key is
    // checked first.
    ExpectError("importissuanceblindingkey", Args(txid, 0, key.substr(2)), -3, "blinding key must be a hex string of length 64");
    ExpectError("importissuanceblindingkey", Args(txid, "0", key), -3, "vin must be an integer");
    ExpectError("importissuanceblindingkey", Args(txid, 0, key), -4, "Transaction is unknown to wallet.");
}

TEST_F(BlindingKeyRpcTest, KeysReachNoLogLine)
{
    // All categories are switched on before the capture starts, so debug lines are searched too.
    GetLogger().EnableCategory(BCLog::ALL);
    LogCapture log;
    const std::string hex = "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a";
    ASSERT_TRUE(Call("importmasterblindingkey", Args(hex)).ok());
    ASSERT_TRUE(Call("dumpmasterblindingkey", Args()).ok());
    // A refused import is included, since an error path could print its argument.
    ExpectError("importmasterblindingkey", Args(hex.substr(1)), -5, "Invalid hexadecimal for key");
    // The logger is shared by the whole process, so the categories are switched off again.
    GetLogger().DisableCategory(BCLog::ALL);
    // Looks for 40 of the digits rather than all 64, so a key logged only in part is found too.
    EXPECT_EQ(log.Text().find(hex.substr(2, 40)), std::string::npos);
}

} // namespace
