// The utility commands through the real command table: the table itself,
// control and index status, mock commands, sidechain utilities, addresses,
// descriptors, messages and pegs, with their texts and codes, and random
// arguments for the readers of outside text.
#include <rpc/misc.h>

#include <chainparams.h>
#include <consensus/merkle.h>
#include <interfaces/echo.h>
#include <interfaces/init.h>
#include <key.h>
#include <key_io.h>
#include <logging.h>
#include <node/context.h>
#include <pubkey.h>
#include <rpc/server.h>
#include <scheduler.h>
#include <script/descriptor.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <test/primitives/robustness.h>
#include <test/util/rpc/rpc_test_setup.h>
#include <test/validation/chainstate_fixture.h>
#include <util/strencodings.h>
#include <util/time.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The command table is process-wide and both fixtures below call this from SetUp, so the
// registration sits in the initialiser of a function-local static: it runs on the first call and
// later calls do nothing.
void RegisterOnce()
{
    static const bool registered = [] {
        RegisterUtilityRPCCommands(g_rpc_table);
        return true;
    }();
    (void)registered;
}

// Builds the parameter array straight from values, without passing through JSON text. The Bech32
// vectors need this because their strings may hold raw bytes that could not be pasted unescaped
// into a JSON literal.
UniValue Arr(std::initializer_list<UniValue> values)
{
    UniValue out(UniValue::VARR);
    for (const UniValue& v : values) out.push_back(v);
    return out;
}

// A text that does not parse is recorded as a failure together with the text, but the test goes on
// with whatever value the read left behind.
UniValue Parse(const std::string& json)
{
    UniValue v;
    EXPECT_TRUE(v.read(json)) << json;
    return v;
}

// Repeating one byte 32 times gives fixed secrets, so addresses and signatures are the same on
// every run. Fill 0 and fill 0xff would lie outside the valid range of secp256k1 secrets and must
// not be used. The compressed flag leaves the secret alone and changes only how the public key is
// written, 33 bytes against 65.
CKey KeyFromByte(unsigned char fill, bool compressed = true)
{
    std::vector<unsigned char> secret(32, fill);
    CKey key;
    key.Set(secret.begin(), secret.end(), compressed);
    return key;
}

std::string Hex(const CPubKey& key) { return ToHexString(std::span<const uint8_t>(key.data(), key.size())); }

/** Regtest, the utility table registered, a node context with a scheduler
 *  and the signing context for the key commands. */
class MiscRpcTest : public ::testing::Test
{
protected:
    // The log mask is saved here because the logging command changes the process-wide logger.
    // ECC_Start has to come before a test body derives a public key or signs.
    void SetUp() override
    {
        SelectParams("regtest");
        RegisterOnce();
        m_mask = GetLogger().GetCategoryMask();
        ECC_Start();
    }
    // The mask is cleared before the saved one is put back, since enabling only adds bits: without
    // the clearing, categories a test had switched on would leak into later tests. Mock time 0
    // hands the clock back to the system.
    void TearDown() override
    {
        ECC_Stop();
        GetLogger().DisableCategory(BCLog::ALL);
        GetLogger().EnableCategory(m_mask);
        SetMockTime(0);
    }
    RpcOutcome Call(const std::string& method, const std::string& params_json = "[]")
    {
        return m_setup.Call(method, Parse(params_json));
    }
    // Compares the whole message as well as the code, so rewording an error text in a command
    // breaks the tests that call this. Both checks are non-fatal and the caller carries on, which
    // matters where it still has cleanup to do.
    void ExpectError(const std::string& method, const std::string& params_json, int code, const std::string& message)
    {
        const RpcOutcome out = Call(method, params_json);
        EXPECT_EQ(out.code(), code) << method << " " << params_json << ": " << out.message();
        EXPECT_EQ(out.message(), message) << method << " " << params_json;
    }

    RpcTestSetup m_setup;
    uint32_t m_mask{0};
};

TEST_F(MiscRpcTest, TableOrderCategoriesAndHiddenRows)
{
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"getmemoryinfo", "control"}, {"logging", "control"}, {"validateaddress", "util"}, {"createmultisig", "util"},
        {"deriveaddresses", "util"}, {"getdescriptorinfo", "util"}, {"verifymessage", "util"}, {"signmessagewithprivkey", "util"},
        {"getindexinfo", "util"}, {"getpakinfo", "util"}, {"tweakfedpegscript", "util"}, {"createblindedaddress", "util"},
        {"dumpassetlabels", "util"}, {"calcfastmerkleroot", "hidden"}, {"setmocktime", "hidden"}, {"mockscheduler", "hidden"},
        {"echo", "hidden"}, {"echojson", "hidden"}, {"echoipc", "hidden"},
    };
    // A table of its own keeps the count below independent of what has been registered in the
    // global one.
    RPCCommandTable table;
    RegisterUtilityRPCCommands(table);
    // A fresh table holds the server's own four commands besides these.
    const std::vector<std::string> names = table.listCommands();
    for (const auto& [name, category] : rows) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
    // The loop finds missing names and this count finds extra ones: 19 rows plus 4 make 23, so a
    // newly registered command needs a row here too.
    EXPECT_EQ(names.size(), rows.size() + 4);

    const std::string listing = Call("help").result.get_str();
    EXPECT_NE(listing.find("== Util =="), std::string::npos);
    EXPECT_NE(listing.find("getmemoryinfo"), std::string::npos);
    // Hidden commands are left out of the general listing only. Asking for one by name still
    // returns its help, as the echo check after the loop shows.
    for (const char* hidden : {"echojson", "setmocktime", "calcfastmerkleroot", "echoipc"}) {
        EXPECT_EQ(listing.find(hidden), std::string::npos) << hidden;
    }
    EXPECT_NE(Call("help", "[\"echo\"]").result.get_str().find("Simply echo back the input arguments."), std::string::npos);
}

TEST_F(MiscRpcTest, LoggingAndMemoryKnownAnswers)
{
    // The keys are compared as a vector, so the alphabetical order of the answer is checked along
    // with the names. A new log category has to be inserted at its sorted place.
    const std::vector<std::string> categories = {
        "addrman", "bench", "blockstorage", "cmpctblock", "coindb", "estimatefee", "http", "i2p", "ipc", "leveldb",
        "libevent", "mempool", "mempoolrej", "net", "proxy", "prune", "qt", "rand", "reindex", "rpc", "selectcoins", "tor",
        "uncond_always", "uncond_rate_limited", "util", "validation", "walletdb", "zmq"};
    const UniValue status = Call("logging").result;
    EXPECT_EQ(status.getKeys(), categories);

    ExpectError("logging", "[[\"nosuch\"]]", -8, "unknown logging category nosuch");
    // Entries before the bad one stay applied.
    ExpectError("logging", "[[\"net\", \"nosuch\"], [\"http\"]]", -8, "unknown logging category nosuch");
    // Reads the state back after the failed call: net came before the unknown name and stays on,
    // so an error from this command does not mean that nothing changed.
    EXPECT_TRUE(Call("logging").result["net"].get_bool());
    // The include list is applied before the exclude list, so a category named in both ends up
    // off.
    EXPECT_FALSE(Call("logging", "[[\"mempool\"], [\"mempool\"]]").result["mempool"].get_bool());
    const UniValue all = Call("logging", "[[\"all\"]]").result;
    for (const std::string& c : categories) EXPECT_TRUE(all[c].get_bool()) << c;
    const UniValue none = Call("logging", "[[], [\"all\"]]").result;
    for (const std::string& c : categories) EXPECT_FALSE(none[c].get_bool()) << c;
    EXPECT_TRUE(Call("logging", "[[\"\"]]").result["zmq"].get_bool());
    // A bare string in place of the include list is accepted, while a number inside a list is a
    // type error, as the next check shows.
    EXPECT_TRUE(Call("logging", "[\"net\"]").ok());
    ExpectError("logging", "[[1]]", -1, "JSON value is not a string as expected");

    // Leaving the mode out, passing null and naming stats give the same layout. Mode names are
    // case-sensitive, so Stats with a capital is refused further down.
    for (const char* params : {"[]", "[null]", "[\"stats\"]"}) {
        const UniValue info = Call("getmemoryinfo", params).result;
        EXPECT_EQ(info["locked"].getKeys(), (std::vector<std::string>{"used", "free", "total", "locked", "chunks_used", "chunks_free"}));
    }
    ExpectError("getmemoryinfo", "[\"Stats\"]", -8, "unknown mode Stats");
    ExpectError("getmemoryinfo", "[\"mallocinfo\"]", -8, "mallocinfo mode not available");
    EXPECT_EQ(Call("getindexinfo").result.write(), "{}");
}

TEST_F(MiscRpcTest, MockCommandsCheckBeforeTheClockAsserts)
{
    // The three bad values fail at different stages with different codes: a negative number on its
    // range (-8), null on its type (-3), and a fraction on the conversion to an integer (-1).
    ExpectError("setmocktime", "[-1]", -8, "Mocktime cannot be negative: -1.");
    ExpectError("setmocktime", "[null]", -3, "Expected type number, got null");
    ExpectError("setmocktime", "[1.5]", -1, "JSON integer out of range");
    EXPECT_TRUE(Call("setmocktime", "[1700000000]").ok());
    EXPECT_EQ(GetTimeSeconds(), 1700000000);
    EXPECT_TRUE(Call("setmocktime", "[0]").ok());

    // The context has no scheduler yet, so the command's internal check fires and quotes the
    // missing expression. Searching backwards from position 0 is a starts-with test, which leaves
    // the rest of the message unchecked.
    EXPECT_EQ(Call("mockscheduler", "[1]").message().rfind("Internal bug detected: 'node_context->scheduler'\n", 0), 0u);
    CScheduler scheduler;
    // The owning pointer is lent a stack object. It must be released again before this scope ends,
    // or the object would be destroyed twice; the checks in between are non-fatal, so the release
    // is reached even when one of them fails.
    m_setup.Node().scheduler.reset(&scheduler);
    // The accepted range is 1 to 3600 inclusive: 0 and 3601 lie just outside it, and the two calls
    // after this loop take both ends.
    for (const char* bad : {"[0]", "[3601]", "[-5]"}) ExpectError("mockscheduler", bad, -1, "delta_time must be between 1 and 3600 seconds (1 hr)");
    EXPECT_TRUE(Call("mockscheduler", "[1]").ok());
    EXPECT_TRUE(Call("mockscheduler", "[3600]").ok());
    (void)m_setup.Node().scheduler.release();

    SelectParams("test");
    // The argument is a string, yet the error names the chain: off regtest the command refuses
    // before it looks at the type of its argument.
    ExpectError("setmocktime", "[\"x\"]", -1, "setmocktime is for regression testing (-regtest mode) only");
    ExpectError("mockscheduler", "[1]", -1, "mockscheduler is for regression testing (-regtest mode) only");
    SelectParams("regtest");
}

TEST_F(MiscRpcTest, EchoReturnsItsArgumentsUnlessAskedForABug)
{
    EXPECT_EQ(Call("echo").result.write(), "[]");
    EXPECT_EQ(Call("echojson", "[\"a\", 5, {\"k\": [1]}]").result.write(), "[\"a\",5,{\"k\":[1]}]");
    // The trigger word counts only as the tenth argument. Here it is the ninth, at index 8, and is
    // echoed like the others.
    const std::string nine = "[\"0\",\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"trigger_internal_bug\"]";
    EXPECT_TRUE(Call("echo", nine).ok());
    // Ten arguments with a number in the tenth place also succeed, so the command must not read
    // that argument as a string without first looking at its type.
    EXPECT_TRUE(Call("echo", "[\"0\",\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",1]").ok());
    const RpcOutcome bug = Call("echo", "[\"0\",\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"trigger_internal_bug\"]");
    EXPECT_EQ(bug.code(), -1);
    EXPECT_EQ(bug.message().rfind("Internal bug detected: 'request.params[9].get_str() != \"trigger_internal_bug\"'\n", 0), 0u)
        << bug.message();
    // The command body is a lambda, so the function name in the report is operator(). Moving the
    // body into a named function would change this text.
    EXPECT_NE(bug.message().find("(operator())"), std::string::npos);
    // Eleven arguments are one more than the command takes.
    EXPECT_FALSE(Call("echo", "[0,1,2,3,4,5,6,7,8,9,10]").ok());
    struct EchoingInit : interfaces::Init {
        std::unique_ptr<interfaces::Echo> makeEcho() override { return interfaces::MakeEcho(); }
    } init;
    // The context holds a plain pointer to this local object, so it is set back to null below
    // before the object goes out of scope. The object overrides makeEcho alone, which is what
    // echoipc needs to get an echo implementation.
    m_setup.Node().init_interface = &init;
    EXPECT_EQ(Call("echoipc", "[\"Hello world\"]").result.get_str(), "Hello world");
    ExpectError("echoipc", "[1]", -1, "JSON value is not a string as expected");
    m_setup.Node().init_interface = nullptr;
    // The request is built by hand so that its context can be emptied before it is run. Executing
    // it directly on the table makes the error arrive as a thrown JSON object, and a normal return
    // is reported as a failure.
    JSONRPCRequest request = m_setup.MakeRequest("echoipc", Parse("[\"Hello world\"]"));
    request.m_context = std::any{};
    try {
        (void)g_rpc_table.execute(request);
        ADD_FAILURE() << "echoipc ran without a node context";
    } catch (const UniValue& error) {
        // This is the standard JSON-RPC code for an internal error.
        EXPECT_EQ(error["code"].getInt<int>(), -32603);
        EXPECT_EQ(error["message"].get_str(), "Node context not found");
    }
}

TEST_F(MiscRpcTest, FastMerkleRootKnownAnswers)
{
    EXPECT_EQ(Call("calcfastmerkleroot", "[[]]").result.get_str(), std::string(64, '0'));
    // Leaves are read leniently as right-aligned hex: a single digit is padded to 64 with zeros on
    // the left. The next checks show that a 0x prefix and leading spaces are skipped and capitals
    // are lowered.
    EXPECT_EQ(Call("calcfastmerkleroot", "[[\"a\"]]").result.get_str(), std::string(63, '0') + "a");
    EXPECT_EQ(Call("calcfastmerkleroot", "[[\"0xAB\"]]").result.get_str(), std::string(62, '0') + "ab");
    // Reading stops at the first character that is not hex, so the leading space is skipped, 12 is
    // kept and zz is dropped without an error.
    EXPECT_EQ(Call("calcfastmerkleroot", "[[\" 12zz\"]]").result.get_str(), std::string(62, '0') + "12");
    // With 66 digits the last 64 count, and the leading ff falls away.
    EXPECT_EQ(Call("calcfastmerkleroot", "[[\"ff" + std::string(64, '1') + "\"]]").result.get_str(), std::string(64, '1'));
    const uint256 a = uint256S("a"), b = uint256S("b"), c = uint256S("c");
    // With three leaves the odd one moves up unchanged and is hashed with the pair's result,
    // H(H(a,b),c). It is not paired with a copy of itself as in Bitcoin's block merkle tree.
    EXPECT_EQ(Call("calcfastmerkleroot", "[[\"a\",\"b\",\"c\"]]").result.get_str(),
              MerkleHashMidstate(MerkleHashMidstate(a, b), c).GetHex());
    ExpectError("calcfastmerkleroot", "[[1]]", -1, "JSON value is not a string as expected");
    ExpectError("calcfastmerkleroot", "[\"a\"]", -1, "JSON value is not an array as expected");
}

TEST_F(MiscRpcTest, ValidateAddressShapes)
{
    const UniValue null_dest = Call("validateaddress", "[\"null\"]").result;
    EXPECT_TRUE(null_dest["isvalid"].get_bool());
    EXPECT_TRUE(null_dest["isvalid_parent"].get_bool());
    // The byte 6a is OP_RETURN. The word null is a valid address both for this chain and for its
    // parent, and its answer carries no blinding key at all.
    EXPECT_EQ(null_dest["scriptPubKey"].get_str(), "6a");
    EXPECT_FALSE(null_dest["isscript"].get_bool());
    EXPECT_TRUE(null_dest["confidential_key"].isNull());
    EXPECT_EQ(null_dest["parent_address_info"]["address"].get_str(), "null");

    const UniValue bad = Call("validateaddress", "[\"notanaddress\"]").result;
    // An undecodable address is an ordinary result, not an RPC error. It has exactly these keys in
    // this order, with one error text for each of the two chains tried.
    EXPECT_EQ(bad.getKeys(), (std::vector<std::string>{"isvalid", "isvalid_parent", "error_locations", "error", "error_parent"}));

    const CPubKey key = KeyFromByte(3).GetPubKey();
    const CPubKey blinding = KeyFromByte(4).GetPubKey();
    const std::string plain = EncodeDestination(PKHash(key));
    const UniValue pkh = Call("validateaddress", "[\"" + plain + "\"]").result;
    EXPECT_EQ(pkh["address"].get_str(), plain);
    EXPECT_EQ(pkh["confidential_key"].get_str(), "");
    EXPECT_EQ(pkh["unconfidential"].get_str(), plain);

    // Round trip: the plain address is joined with a blinding key here, and validateaddress must
    // then give both parts back. The script stays that of the plain address, because blinding
    // changes the address and not the script it stands for.
    const std::string blinded = Call("createblindedaddress", "[\"" + plain + "\", \"" + Hex(blinding) + "\"]").result.get_str();
    EXPECT_NE(blinded, plain);
    const UniValue conf = Call("validateaddress", "[\"" + blinded + "\"]").result;
    EXPECT_EQ(conf["confidential_key"].get_str(), Hex(blinding));
    EXPECT_EQ(conf["unconfidential"].get_str(), plain);
    EXPECT_EQ(conf["scriptPubKey"].get_str(), pkh["scriptPubKey"].get_str());

    ExpectError("createblindedaddress", "[\"" + blinded + "\", \"" + Hex(blinding) + "\"]", -5, "Not an unblinded address");
    ExpectError("createblindedaddress", "[\"nope\", \"" + Hex(blinding) + "\"]", -5, "Invalid Rudezu address or script");
    ExpectError("createblindedaddress", "[\"" + plain + "\", \"zz\"]", -5, "Invalid hexadecimal for key");
    // The text is valid hex here, so the length check is the one that answers: 0011 has 4 digits
    // where a compressed key needs 66.
    ExpectError("createblindedaddress", "[\"" + plain + "\", \"0011\"]", -5, "Invalid hexadecimal key length, must be length 66.");
    // Keys that are no point used to come back as the unblinded address.
    ExpectError("createblindedaddress", "[\"" + plain + "\", \"04" + Hex(blinding).substr(2) + "\"]", -5, "Invalid blinding key");
    // The length and the 02 header are right, but no secp256k1 point has x equal to 0, so only the
    // curve check can refuse this key. The case above fails earlier, since an 04 header announces
    // a 65-byte key and 33 bytes are given.
    ExpectError("createblindedaddress", "[\"" + plain + "\", \"02" + std::string(64, '0') + "\"]", -5, "Invalid blinding key");
}

/** The strings of the Bech32/Bech32m vector file (a 0xNN token stands for
 *  that byte) with the scriptPubKey hex of the valid addresses. */
std::vector<std::pair<std::string, std::string>> Bech32VectorStrings()
{
    std::ifstream f(std::string(KORVANE_TEST_DATA_DIR) + "/keys/bech32.txt");
    // A missing file is only recorded here and leads to an empty list; the caller's minimum count
    // then stops its test.
    EXPECT_TRUE(f.good());
    std::vector<std::pair<std::string, std::string>> out;
    for (std::string line; std::getline(f, line);) {
        if (line.empty() || line[0] == '#') continue;
        // Cuts off a trailing remark. Without one the search returns npos and the whole line is
        // kept.
        line = line.substr(0, line.find(" # "));
        std::istringstream words(line);
        std::string kind, text, script;
        words >> kind;
        for (std::string word; words >> word;) {
            // A token of exactly four characters starting with 0x becomes a single byte, so 0x7f
            // adds character 127 and the words around it are joined without a space.
            if (word.size() == 4 && word.rfind("0x", 0) == 0) {
                text += char(std::stoi(word.substr(2), nullptr, 16));
            } else if (kind == "address-valid" && !text.empty()) {
                // Only a valid address line has a script, and it follows the address: the first
                // word finds the text empty and goes into it, the next one lands here. For other
                // kinds the script stays empty, which the caller takes to mean that no valid
                // answer is expected.
                script = word;
            } else {
                text += word;
            }
        }
        out.emplace_back(text, script);
    }
    return out;
}

// Every published Bech32/Bech32m string is a normal answer: valid addresses
// of this chain or of the parent with their script, and every other string
// (valid Bech32 that is no address, other chains, broken strings) invalid
// with an error text. Strings that decode under a checksum but are no
// destination used to fail the command's internal check.
TEST_F(MiscRpcTest, ValidateAddressAnswersEveryBech32Vector)
{
    const ChainPrefixes saved = SelectedChainPrefixes();
    // Copies the regtest prefixes and swaps just the two Bech32 ones, so that bc strings count as
    // this chain's and tb strings as the parent's.
    ChainPrefixes mainlike = saved;
    mainlike.bech32_hrp = "bc";
    mainlike.parent_bech32_hrp = "tb";
    const auto vectors = Bech32VectorStrings();
    // Guards against an empty or truncated vector file, with which the loops below would pass
    // without checking much.
    ASSERT_GT(vectors.size(), 50u);
    for (const ChainPrefixes& prefixes : {saved, mainlike}) {
        SelectChainPrefixes(prefixes);
        for (const auto& [text, script] : vectors) {
            const RpcOutcome out = m_setup.Call("validateaddress", Arr({UniValue(text)}));
            ASSERT_TRUE(out.ok()) << text << ": " << out.message();
            // The prefix is what stands before the last 1, lowered because Bech32 may be written
            // in capitals: BC1Q... gives bc. The last 1 is the right one, as the data alphabet has
            // no 1. A string without it gets an empty prefix.
            const std::string hrp = AsciiToLower(text.substr(0, text.rfind('1') == std::string::npos ? 0 : text.rfind('1')));
            // The expectation depends on the selected prefixes: the same valid bc address belongs
            // to this chain in the second round and, if neither regtest prefix matches it, must be
            // invalid for both in the first.
            const bool ours = !script.empty() && hrp == prefixes.bech32_hrp;
            const bool parents = !script.empty() && hrp == prefixes.parent_bech32_hrp;
            EXPECT_EQ(out.result["isvalid"].get_bool(), ours) << text;
            EXPECT_EQ(out.result["isvalid_parent"].get_bool(), parents) << text;
            if (ours) {
                EXPECT_EQ(out.result["scriptPubKey"].get_str(), script) << text;
            }
            if (parents) {
                EXPECT_EQ(out.result["parent_address_info"]["scriptPubKey"].get_str(), script) << text;
            }
            if (!ours && !parents) {
                EXPECT_FALSE(out.result["error"].get_str().empty()) << text;
                EXPECT_FALSE(out.result["error_parent"].get_str().empty()) << text;
                EXPECT_TRUE(out.result["error_locations"].isArray()) << text;
            }
        }
    }
    // The decoder's reasons for strings that hold no program, on the chain
    // whose prefixes they carry.
    const struct {
        const char* text;
        // Picks the decoding to look at: error is this chain's, error_parent the parent's. The
        // last two rows use one tb string for both: the parent gets as far as the padding, while
        // this chain already refuses the prefix.
        const char* field;
        const char* reason;
    } reasons[] = {
        {"A12UEL5L", "error", "Empty Bech32 data section"},
        {"a1lqfn3a", "error_parent", "Empty Bech32 data section"},
        {"bc1gmk9yu", "error", "Empty Bech32 data section"},
        {"bc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7v07qwwzcrf", "error", "Invalid padding in Bech32 data section"},
        {"tb1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vpggkg4j", "error_parent", "Invalid padding in Bech32 data section"},
        {"tb1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vpggkg4j", "error", "Invalid prefix for Bech32 address"},
    };
    // Relies on the bc and tb prefixes still being selected from the last round of the loop above,
    // so the restore has to stay after this.
    for (const auto& r : reasons) {
        EXPECT_EQ(Call("validateaddress", std::string("[\"") + r.text + "\"]").result[r.field].get_str(), r.reason) << r.text;
    }
    SelectChainPrefixes(saved);
}

TEST_F(MiscRpcTest, MultisigSizesTypesAndWarnings)
{
    std::vector<std::string> keys;
    // Makes 21 distinct keys, one more than the limit of 20 that is tested below.
    for (int i = 0; i < 21; ++i) keys.push_back("\"" + Hex(KeyFromByte(static_cast<unsigned char>(20 + i)).GetPubKey()) + "\"");
    auto list = [&](size_t n) {
        std::string s = "[";
        for (size_t i = 0; i < n; ++i) s += (i ? "," : "") + keys[i];
        return s + "]";
    };
    // Each compressed key takes 34 bytes with its push opcode, and three more hold the two counts
    // and OP_CHECKMULTISIG: 16 * 34 + 3 = 547, over the limit of 520. Fifteen keys give 513 and
    // pass.
    ExpectError("createmultisig", "[2, " + list(16) + "]", -8, "redeemScript exceeds size limit: 547 > 520");
    EXPECT_TRUE(Call("createmultisig", "[2, " + list(15) + "]").ok());
    ExpectError("createmultisig", "[2, " + list(21) + ", \"bech32\"]", -8,
                "Number of keys involved in the multisignature address creation > 20\nReduce the number");
    // The required count of 0 is wrong as well, but the keys are read first and their error wins.
    // Sixty-four digits are 32 bytes, one short of a compressed key.
    ExpectError("createmultisig", "[0, [\"" + std::string(64, 'a') + "\"]]", -5, "Invalid public key: " + std::string(64, 'a') + "\n.");
    ExpectError("createmultisig", "[1, " + list(1) + ", \"bech32m\"]", -5, "createmultisig cannot create bech32m multisig addresses");
    ExpectError("createmultisig", "[1, " + list(1) + ", \"p2wsh\"]", -5, "Unknown address type 'p2wsh'");

    // Sixteen keys in the witness form: the witness script may be longer than
    // a redeem script, so the requested form comes back whole.
    const UniValue wide = Call("createmultisig", "[2, " + list(16) + ", \"bech32\"]").result;
    EXPECT_EQ(wide["descriptor"].get_str().rfind("wsh(multi(2,", 0), 0u) << wide.write();
    EXPECT_TRUE(wide["warnings"].isNull()) << wide.write();

    const UniValue bech = Call("createmultisig", "[2, " + list(2) + ", \"bech32\"]").result;
    const UniValue blech = Call("createmultisig", "[2, " + list(2) + ", \"blech32\"]").result;
    // Naming blech32 yields the same address as bech32, as no blinding key takes part here.
    EXPECT_EQ(bech["address"].get_str(), blech["address"].get_str());
    EXPECT_TRUE(bech["warnings"].isNull());

    const std::string uncompressed = "\"" + Hex(KeyFromByte(50, false).GetPubKey()) + "\"";
    // Witness scripts need compressed keys, so the command falls back to a plain script-hash
    // address and says so in a warning. A caller cannot take the requested type for granted and
    // has to read the answer.
    const UniValue forced = Call("createmultisig", "[1, [" + uncompressed + "], \"bech32\"]").result;
    EXPECT_EQ(forced["descriptor"].get_str().rfind("sh(multi(1,", 0), 0u) << forced.write();
    EXPECT_EQ(forced["warnings"].write(), "[\"Unable to make chosen address type, please ensure no uncompressed public keys are present.\"]");
}

TEST_F(MiscRpcTest, DescriptorRangesAndChecksums)
{
    CExtendedKey master;
    const std::vector<std::byte> seed(32, std::byte{7});
    master.SetSeed(seed);
    const std::string xpub = EncodeExtPubKey(master.Neuter());
    const std::string ranged_text = "wpkh(" + xpub + "/0/*)";
    // deriveaddresses insists on the checksum after the #; the same text without it is one of the
    // failing cases below.
    const std::string ranged = ranged_text + "#" + DescriptorChecksumOf(ranged_text);
    const std::string fixed_text = "pkh(" + Hex(KeyFromByte(9).GetPubKey()) + ")";
    const std::string fixed = fixed_text + "#" + DescriptorChecksumOf(fixed_text);

    // A single number is the end of a range that starts at 0, and the end is included: 2 gives
    // indexes 0, 1 and 2, hence three addresses. For the same reason [5,5] gives one.
    EXPECT_EQ(Call("deriveaddresses", "[\"" + ranged + "\", 2]").result.size(), 3u);
    EXPECT_EQ(Call("deriveaddresses", "[\"" + ranged + "\", [5,5]]").result.size(), 1u);
    // An explicit null yields one address, whereas leaving the argument out of a ranged descriptor
    // is an error in the cases below.
    EXPECT_EQ(Call("deriveaddresses", "[\"" + ranged + "\", null]").result.size(), 1u);
    EXPECT_EQ(Call("deriveaddresses", "[\"" + fixed + "\"]").result.size(), 1u);
    struct Case {
        std::string params;
        int code;
        std::string message;
    };
    // Some rows pin the order of checks. The nonsense descriptor gets the range error, so the
    // range is read before the descriptor. A lone -1 is an end and fails as too high, while -1 as
    // a begin fails as below 0. The range [0,1000000] covers 1000001 indexes, which is too many.
    const std::vector<Case> cases = {
        {"[\"" + ranged + "\", [0,1000000]]", -8, "Range is too large"},
        {"[\"" + ranged + "\", -1]", -8, "End of range is too high"},
        {"[\"" + ranged + "\", [-1,5]]", -8, "Range should be greater or equal than 0"},
        {"[\"" + ranged + "\", [3,2]]", -8, "Range specified as [begin,end] must not have begin after end"},
        {"[\"" + ranged + "\", [1,2,3]]", -8, "Range must be specified as end or as [begin,end]"},
        {"[\"" + ranged + "\", \"2\"]", -8, "Range must be specified as end or as [begin,end]"},
        {"[\"nonsense\", [3,2]]", -8, "Range specified as [begin,end] must not have begin after end"},
        {"[\"" + ranged + "\"]", -8, "Range must be specified for a ranged descriptor"},
        {"[\"" + fixed + "\", 0]", -8, "Range should not be specified for an un-ranged descriptor"},
        {"[\"" + fixed_text + "\"]", -5, "Missing checksum"},
        {"[1]", -3, "Expected type string, got number"},
    };
    for (const Case& c : cases) ExpectError("deriveaddresses", c.params, c.code, c.message);

    const std::string bare_text = "multi(1," + Hex(KeyFromByte(9).GetPubKey()) + ")";
    // The descriptor and its checksum are valid, so the failure comes from the last step: a bare
    // multisig script has no address form.
    ExpectError("deriveaddresses", "[\"" + bare_text + "#" + DescriptorChecksumOf(bare_text) + "\"]", -5,
                "Descriptor does not have a corresponding address");

    const UniValue info = Call("getdescriptorinfo", "[\"" + fixed_text + "\"]").result;
    EXPECT_EQ(info["checksum"].get_str(), DescriptorChecksumOf(fixed_text));
    EXPECT_FALSE(info["isrange"].get_bool());
    EXPECT_TRUE(info["issolvable"].get_bool());
    EXPECT_FALSE(info["hasprivatekeys"].get_bool());
    const std::string with_secret = "pkh(" + EncodeSecret(KeyFromByte(9)) + ")";
    const UniValue secret_info = Call("getdescriptorinfo", "[\"" + with_secret + "\"]").result;
    EXPECT_TRUE(secret_info["hasprivatekeys"].get_bool());
    // The returned descriptor is the public form with its own checksum, so the secret does not
    // come back. The separate checksum member belongs to the text as given, with the secret in it,
    // and therefore differs.
    EXPECT_EQ(secret_info["descriptor"].get_str(), fixed);
    EXPECT_NE(secret_info["checksum"].get_str(), DescriptorChecksumOf(fixed_text));
}

TEST_F(MiscRpcTest, MessagesSignAndVerify)
{
    const CKey compressed = KeyFromByte(11);
    // The same secret as above, but the longer public key hashes to a different address. A
    // signature records which form signed it, so the one made with the compressed key must not
    // verify for the uncompressed address.
    const CKey uncompressed = KeyFromByte(11, false);
    const std::string address = EncodeDestination(PKHash(compressed.GetPubKey()));
    const std::string address_u = EncodeDestination(PKHash(uncompressed.GetPubKey()));
    const std::string sig = Call("signmessagewithprivkey", "[\"" + EncodeSecret(compressed) + "\", \"hello\"]").result.get_str();
    // Signing twice gives the same text, so the nonce must be derived from the key and message and
    // not drawn at random.
    EXPECT_EQ(sig, Call("signmessagewithprivkey", "[\"" + EncodeSecret(compressed) + "\", \"hello\"]").result.get_str());
    EXPECT_TRUE(Call("verifymessage", "[\"" + address + "\", \"" + sig + "\", \"hello\"]").result.get_bool());
    EXPECT_FALSE(Call("verifymessage", "[\"" + address_u + "\", \"" + sig + "\", \"hello\"]").result.get_bool());
    EXPECT_FALSE(Call("verifymessage", "[\"" + address + "\", \"" + sig + "\", \"hellO\"]").result.get_bool());
    const std::string empty_sig = Call("signmessagewithprivkey", "[\"" + EncodeSecret(compressed) + "\", \"\"]").result.get_str();
    EXPECT_TRUE(Call("verifymessage", "[\"" + address + "\", \"" + empty_sig + "\", \"\"]").result.get_bool());

    const std::string witness = EncodeDestination(WitnessV0KeyHash(PKHash(compressed.GetPubKey())));
    // The witness address carries the very hash of the signing key and is refused all the same:
    // only plain key-hash addresses are accepted for messages.
    ExpectError("verifymessage", "[\"" + witness + "\", \"" + sig + "\", \"hello\"]", -3, "Address does not refer to key");
    ExpectError("verifymessage", "[\"nope\", \"" + sig + "\", \"hello\"]", -5, "Invalid address");
    ExpectError("verifymessage", "[\"" + address + "\", \"%%%\", \"hello\"]", -3, "Malformed base64 encoding");
    // 64 bytes of Base64: no key, a plain false.
    EXPECT_FALSE(Call("verifymessage", "[\"" + address + "\", \"" + EncodeBase64(std::string(64, 'x')) + "\", \"hello\"]").result.get_bool());
    ExpectError("signmessagewithprivkey", "[\"notakey\", \"hello\"]", -5, "Invalid private key");
}

TEST_F(MiscRpcTest, RandomArgumentsFailCleanly)
{
    const std::vector<std::string> methods = {"validateaddress", "getdescriptorinfo", "verifymessage", "calcfastmerkleroot",
                                              "createmultisig", "createblindedaddress", "logging", "deriveaddresses"};
    // Leans towards hex digits, descriptor names, brackets and JSON punctuation, so that more of
    // the random texts get past the first character of a parser.
    const std::string alphabet = "0123456789abcdefxpubwpkhsh()[],#*/'h \"qQ{}:null";
    // The fixed seed makes a failing round repeat on the next run.
    robustness::Rng rng(0x6d697363ULL);
    for (int i = 0; i < 1500; ++i) {
        std::string text;
        const size_t len = rng.Below(60);
        for (size_t j = 0; j < len; ++j) text += alphabet[rng.Below(alphabet.size())];
        UniValue params(UniValue::VARR);
        const size_t count = 1 + rng.Below(3);
        for (size_t k = 0; k < count; ++k) {
            UniValue maybe_json;
            // About half of the texts are tried as JSON, which lets numbers, arrays and objects
            // through as well as strings. A text that does not parse is passed on as a raw string.
            if (rng.Below(2) && maybe_json.read(text)) {
                params.push_back(maybe_json);
            } else {
                params.push_back(text);
            }
        }
        const std::string& method = methods[rng.Below(methods.size())];
        const RpcOutcome out = m_setup.Call(method, params);
        // Success and failure are both acceptable for random input. What is asked is that the call
        // returns at all and that an error carries a code.
        if (!out.ok()) {
            EXPECT_NE(out.code(), 0) << method;
        }
    }
}

/** The peg commands read the active chain: a real regtest chain state. */
class PegRpcTest : public ChainstateFixture
{
protected:
    // The base fixture comes first because it supplies the chain state manager. The node context
    // is then lent the same pointer, which leaves two owners of one object until TearDown.
    void SetUp() override
    {
        ChainstateFixture::SetUp();
        RegisterOnce();
        ECC_Start();
        m_setup.Node().chainman.reset(m_chainman.get());
    }
    // Releasing the borrowed pointer must come before the base teardown, otherwise both owners
    // would delete the chain state manager.
    void TearDown() override
    {
        (void)m_setup.Node().chainman.release();
        ECC_Stop();
        ChainstateFixture::TearDown();
    }
    RpcOutcome Call(const std::string& method, const std::string& params_json)
    {
        UniValue params;
        EXPECT_TRUE(params.read(params_json));
        return m_setup.Call(method, params);
    }
    RpcTestSetup m_setup;
};

TEST_F(PegRpcTest, TweakAndPakList)
{
    const std::string k1 = Hex(KeyFromByte(31).GetPubKey()), k2 = Hex(KeyFromByte(32).GetPubKey());
    // 2-of-2 multisig: OP_2 <k1> <k2> OP_2 OP_CHECKMULTISIG.
    const std::string fedpeg = "5221" + k1 + "21" + k2 + "52ae";
    const UniValue a = Call("tweakfedpegscript", "[\"0014aa\", \"" + fedpeg + "\"]").result;
    const UniValue b = Call("tweakfedpegscript", "[\"0014bb\", \"" + fedpeg + "\"]").result;
    ASSERT_TRUE(a.isObject()) << a.write();
    EXPECT_EQ(a.getKeys(), (std::vector<std::string>{"script", "p2wsh", "p2shwsh"}));
    // The claim script in the first argument drives the tweak, so two claims give two scripts.
    // Each key is replaced by another of 33 bytes, which keeps the length, and repeating the call
    // gives the same answer.
    EXPECT_NE(a["script"].get_str(), b["script"].get_str());
    EXPECT_EQ(a["script"].get_str().size(), fedpeg.size());
    EXPECT_EQ(a.write(), Call("tweakfedpegscript", "[\"0014aa\", \"" + fedpeg + "\"]").result.write());
    // Without 33-byte pushes the script comes back unchanged.
    EXPECT_EQ(Call("tweakfedpegscript", "[\"0014aa\", \"51\"]").result["script"].get_str(), "51");

    const auto expect_error = [&](const std::string& params, int code, const std::string& message) {
        const RpcOutcome out = Call("tweakfedpegscript", params);
        EXPECT_EQ(out.code(), code) << params;
        EXPECT_EQ(out.message(), message) << params;
    };
    // Regtest's genesis has no federation script in force: without one of
    // the caller's there is nothing to tweak (never an index into an empty list).
    expect_error("[\"0014aa\", null]", -8, "no fedpegscript is valid at the tip: give one as the second argument");
    expect_error("[\"0014aa\"]", -8, "no fedpegscript is valid at the tip: give one as the second argument");
    // An odd number of digits is not whole bytes and is refused as not being hex.
    expect_error("[\"001\"]", -3, "the first argument must be a hex string");
    expect_error("[\"\"]", -3, "the first argument must be a hex string");
    expect_error("[\"00\", \"zz\"]", -3, "fedpegscript must be a hex string");
    // 4c is OP_PUSHDATA1, which needs a length byte after it, so this one-byte script breaks off
    // in the middle of an instruction.
    expect_error("[\"00\", \"4c\"]", -8, "fedpegscript does not parse to its end");
    // Sixty-six zeros are a push of the right 33 bytes, but 00 is no public key header, so the key
    // cannot be tweaked and the call fails.
    expect_error("[\"00\", \"5221" + std::string(66, '0') + "51ae\"]", -8, "fedpegscript holds a 33-byte push that is not a valid public key");
    // The 20002 digits make 10001 bytes, one over the script size limit.
    expect_error("[\"00\", \"" + std::string(20002, '5') + "\"]", -8, "fedpegscript exceeds size limit: 10001 > 10000");

    // On this chain the list in force is empty, and reject is true.
    EXPECT_EQ(Call("getpakinfo", "[]").result.write(), "{\"block_paklist\":{\"online\":[],\"offline\":[],\"reject\":true}}");
}

} // namespace
