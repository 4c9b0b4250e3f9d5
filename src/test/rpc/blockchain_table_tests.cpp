// The blockchain command table: its rows and categories, the help of
// getblock against the text its description gives, each JSON argument's
// client conversion row, and random parameter arrays sent to every command.
#include <test/rpc/blockchain_rpc_fixture.h>

#include <rpc/blockchain.h>
#include <rpc/client.h>
#include <rpc/server.h>
#include <test/primitives/robustness.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// Names expected under the Blockchain heading. The tests sort copies before comparing, so the
// order here is free, but a newly registered command has to be added to this list or the next one.
// The conversion and random-parameter tests draw on both lists too.
const std::vector<std::string> BLOCKCHAIN_ROWS{
    "getblockchaininfo", "getchaintxstats", "getblockstats", "getbestblockhash", "getblockcount", "getblock",
    "getblockfrompeer", "getblockhash", "getblockheader", "getchaintips", "getdifficulty", "getdeploymentinfo", "getmempoolancestors",
    "getmempooldescendants", "getmempoolentry", "getmempoolinfo", "getrawmempool", "gettxout", "gettxoutsetinfo",
    "pruneblockchain", "savemempool", "verifychain", "preciousblock", "scantxoutset", "getblockfilter",
    "getcheckpointpayload",
};
// Commands that can be called and have help of their own but are kept out of the overview. The
// random-parameter test runs them in this order, after the listed ones.
const std::vector<std::string> HIDDEN_ROWS{
    "invalidateblock", "reconsiderblock", "waitfornewblock", "waitforblock", "waitforblockheight",
    "syncwithvalidationinterfacequeue", "dumptxoutset",
};

// Compared byte for byte with the generated help, column padding included. The text begins right
// after the opening parenthesis, so there is no leading newline, and it ends with the newline
// after the last example. The HELP delimiter lets quotes and parentheses stand unescaped.
const char* const HELP_GETBLOCK = R"HELP(getblock "blockhash" ( verbosity )

If verbosity is 0, returns a string that is serialized, hex-encoded data for block 'hash'.
If verbosity is 1, returns an Object with information about block <hash>.
If verbosity is 2, returns an Object with information about block <hash> and information about each transaction.
If verbosity is 3, returns an Object with information about block <hash> and information about each transaction, including prevout information for inputs (only for unpruned blocks in the current best chain).

Arguments:
1. blockhash    (string, required) The block hash
2. verbosity    (numeric, optional, default=1) 0 for hex-encoded data, 1 for a JSON object, 2 for JSON object with transaction data, and 3 for JSON object with transaction data including prevout information for inputs

Result (for verbosity = 0):
"hex"    (string) A string that is serialized, hex-encoded data for block 'hash'

Result (for verbosity = 1):
{                                     (json object)
  "hash" : "hex",                     (string) the block hash (same as provided)
  "confirmations" : n,                (numeric) The number of confirmations, or -1 if the block is not on the main chain
  "size" : n,                         (numeric) The block size
  "strippedsize" : n,                 (numeric) The block size excluding witness data
  "weight" : n,                       (numeric) The block weight as defined in BIP 141
  "height" : n,                       (numeric) The block height or index
  "version" : n,                      (numeric) The block version
  "versionHex" : "hex",               (string) The block version formatted in hexadecimal
  "merkleroot" : "hex",               (string) The merkle root
  "tx" : [                            (json array) The transaction ids
    "hex",                            (string) The transaction id
    ...
  ],
  "time" : xxx,                       (numeric) The block time expressed in UNIX epoch time
  "mediantime" : xxx,                 (numeric) The median block time expressed in UNIX epoch time
  "nonce" : n,                        (numeric) The nonce
  "bits" : "hex",                     (string) The bits
  "difficulty" : n,                   (numeric) The difficulty
  "chainwork" : "hex",                (string) Expected number of hashes required to produce the chain up to this block (in hex)
  "nTx" : n,                          (numeric) The number of transactions in the block
  "signblock_witness_asm" : "str",    (string) ASM of sign block witness data
  "signblock_witness_hex" : "hex",    (string) Hex of sign block witness data
  "dynamic_parameters" : {            (json object) Dynamic federation parameters in the block, if any
    "current" : {                     (json object) enforced dynamic federation parameters. The signblockscript is published for each block, while others are published only at epoch start
      "signblockscript" : "hex",      (string) signblock script
      "max_block_witness" : n,        (numeric) Maximum serialized size of the block witness stack
      "fedpegscript" : "hex",         (string) fedpeg script
      "extension_space" : [           (json array) array of hex-encoded strings
        ...
      ]
    },
    "proposed" : {                    (json object) Proposed parameters. Uninforced. Must be published in full
      ...                             same entries as current
    }
  },
  "previousblockhash" : "hex",        (string, optional) The hash of the previous block (if available)
  "nextblockhash" : "hex"             (string, optional) The hash of the next block (if available)
}

Result (for verbosity = 2):
{                   (json object)
  ...,              Same output as verbosity = 1
  "tx" : [          (json array)
    {               (json object)
      ...,          The transactions in the format of the getrawtransaction RPC. Different from verbosity = 1 "tx" result
      "fee" : n     (numeric) The transaction fee in ZOR, omitted if block undo data is not available
    },
    ...
  ]
}

Result (for verbosity = 3):
{                                        (json object)
  ...,                                   Same output as verbosity = 2
  "tx" : [                               (json array)
    {                                    (json object)
      "vin" : [                          (json array)
        {                                (json object)
          ...,                           The same output as verbosity = 2
          "prevout" : {                  (json object) (Only if undo information is available)
            "generated" : true|false,    (boolean) Coinbase or not
            "height" : n,                (numeric) The height of the prevout
            "value" : n,                 (numeric) The value in ZOR
            "scriptPubKey" : {           (json object)
              "asm" : "str",             (string) The asm
              "hex" : "str",             (string) The hex
              "address" : "str",         (string, optional) The Rudezu address (only if a well-defined address exists)
              "type" : "str"             (string) The type (one of: nonstandard, pubkey, pubkeyhash, scripthash, multisig, nulldata, witness_v0_scripthash, witness_v0_keyhash, witness_v1_taproot, witness_unknown)
            }
          }
        },
        ...
      ]
    },
    ...
  ]
}

Examples:
> korvane-cli getblock "00000000c937983704a73af28acdec37b049d214adbda81d7e2a3dd146f6ed09"
> curl --user myusername --data-binary '{"jsonrpc": "1.0", "id": "curltest", "method": "getblock", "params": ["00000000c937983704a73af28acdec37b049d214adbda81d7e2a3dd146f6ed09"]}' -H 'content-type: text/plain;' http://127.0.0.1:7041/
)HELP";

} // namespace

TEST(BlockchainTableTest, RowsCategoriesAndHelp)
{
    RPCCommandTable table;
    // Names a new table may already hold before registration; they are subtracted below so that
    // what remains was added by RegisterBlockchainCommands.
    const std::vector<std::string> before = table.listCommands();
    RegisterBlockchainCommands(table);
    std::vector<std::string> added;
    for (const std::string& name : table.listCommands()) {
        if (std::find(before.begin(), before.end(), name) == before.end()) added.push_back(name);
    }
    // The expected names are sorted but those in added are left in the order listCommands gave
    // them, so the comparison also requires that listing to be sorted. A name added twice or left
    // out fails it as well.
    std::vector<std::string> all = BLOCKCHAIN_ROWS;
    all.insert(all.end(), HIDDEN_ROWS.begin(), HIDDEN_ROWS.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(added, all);

    // The overview lists the blockchain rows under their heading and none
    // of the hidden ones.
    JSONRPCRequest request;
    const std::string overview = table.help("", request);
    const size_t heading = overview.find("== Blockchain ==\n");
    // Has to stop the test: npos plus 17 would wrap round to 16 and the loop would start reading
    // inside unrelated text.
    ASSERT_NE(heading, std::string::npos);
    std::vector<std::string> listed;
    // The heading is 17 characters long with its newline, so pos lands on the first command line.
    size_t pos = heading + 17;
    // The section ends at an empty line, at the next heading or at the end of the text, whichever
    // comes first.
    while (pos < overview.size() && overview[pos] != '\n' && overview.compare(pos, 3, "== ") != 0) {
        const size_t end = overview.find('\n', pos);
        const std::string line = overview.substr(pos, end - pos);
        // Keeps the name in front of the arguments. A command without arguments has no space in
        // its line; find then gives npos and substr returns the whole line.
        listed.push_back(line.substr(0, line.find(' ')));
        pos = end + 1;
    }
    std::vector<std::string> want = BLOCKCHAIN_ROWS;
    std::sort(want.begin(), want.end());
    // The lines are compared in the order they were read, so the overview must list its commands
    // alphabetically.
    EXPECT_EQ(listed, want);
    for (const std::string& name : HIDDEN_ROWS) {
        // The newline in front and the space or newline behind make this a whole-name match.
        // Without them, a search for waitforblock would also hit waitforblockheight.
        EXPECT_EQ(overview.find("\n" + name + " "), std::string::npos) << name;
        EXPECT_EQ(overview.find("\n" + name + "\n"), std::string::npos) << name;
        // Searching backwards from position 0 can match at the very start alone, so this is a
        // prefix test: a hidden command still answers with its own help when asked by name.
        EXPECT_EQ(table.help(name, request).rfind(name, 0), 0u) << name;
    }
    EXPECT_EQ(table.help("getblock", request), HELP_GETBLOCK);
}

// A declared array argument shows its entries in the summary; an argument
// with a one-line form of its own shows that.
TEST(BlockchainTableTest, SummariesShowArrayEntries)
{
    RPCCommandTable table;
    RegisterBlockchainCommands(table);
    JSONRPCRequest request;
    // Required arguments stand bare and optional ones inside the parentheses. The first command
    // shows the entries declared for its array, the second the short form given for its argument.
    const std::pair<const char*, const char*> lines[] = {
        {"getblockstats", "getblockstats hash_or_height ( [\"height\",\"time\",...] \"asset\" )"},
        {"scantxoutset", "scantxoutset \"action\" ( [scanobjects,...] )"},
    };
    for (const auto& [name, line] : lines) {
        const std::string help = table.help(name, request);
        // Cuts the help at its first newline, which leaves the summary line.
        EXPECT_EQ(help.substr(0, help.find('\n')), line) << name;
    }
}

TEST(BlockchainTableTest, EveryJsonArgumentHasItsClientConversion)
{
    RPCCommandTable table;
    RegisterBlockchainCommands(table);
    JSONRPCRequest request;
    // Each row holds the method, the argument's position, its name and whether it is a plain
    // string. The client sends text unless its conversion table tells it to parse the argument as
    // JSON, so a missing conversion would deliver a number or array as a string.
    const UniValue map = table.dumpArgumentMap(request);
    std::set<std::string> ours(BLOCKCHAIN_ROWS.begin(), BLOCKCHAIN_ROWS.end());
    ours.insert(HIDDEN_ROWS.begin(), HIDDEN_ROWS.end());
    size_t checked = 0;
    for (const UniValue& row : map.getValues()) {
        const std::string method = row[0].get_str();
        // The table can describe commands registered by itself; rows for those are left to other
        // tests.
        if (!ours.count(method)) continue;
        const int position = row[1].getInt<int>();
        const std::string name = row[2].get_str();
        const bool is_string = row[3].get_bool();
        // "hash_or_height" is a string or a number: the client reads it as JSON.
        const bool want = !is_string || name == "hash_or_height";
        // Positional and named calls go through separate lookups in the client, so both have to
        // give the same answer. A string argument must not be converted either, or a plain word
        // would be parsed as JSON and rejected.
        EXPECT_EQ(ConvertsPosition(method, position), want) << method << " " << position;
        EXPECT_EQ(ConvertsName(method, name), want) << method << " " << name;
        ++checked;
    }
    // Keeps the loop from passing without having checked much, as it would if the map came back
    // empty or the method names stopped matching.
    EXPECT_GT(checked, 40u);
}

namespace {

class BlockchainRobustnessTest : public GeneratedChainRpcTest
{
protected:
    int MainHeight() const override { return 120; }

    // Draws one JSON value of a random kind. Cases 9 and 10 nest further values, and from depth 2
    // on the draw is limited to cases 0 to 8, all of them scalars, so the recursion ends.
    UniValue RandomValue(robustness::Rng& rng, int depth = 0)
    {
        // Words that commands here accept, such as scan actions, hash types, descriptors and
        // statistic names, so that some calls get past the first argument check and reach the code
        // behind it.
        static const char* const WORDS[] = {"start", "status", "abort", "muhash", "none", "hash_serialized_2", "basic",
                                            "raw(51)", "addr(x)", "combo(02)", "height", "time", "avgfee", ""};
        switch (rng.Below(depth > 1 ? 9 : 11)) {
        case 0: return UniValue();
        case 1: return UniValue(rng.Below(2) == 0);
        // Gives -20 to 279: negative numbers, heights on the 120-block chain and heights above its
        // tip.
        case 2: return UniValue(int64_t(rng.Below(300)) - 20);
        case 3: {
            // Includes the limits of 64 bits and the values just outside 32 bits, 2147483648 and
            // -2147483649. 4294967296 would turn into 0 if it were cut to 32 bits. The cast comes
            // before the shift because 1 << 31 does not fit an int.
            const int64_t extremes[] = {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(),
                                        int64_t(1) << 31, -(int64_t(1) << 31) - 1, 1000000000, 1000000001, 4294967296};
            return UniValue(extremes[rng.Below(std::size(extremes))]);
        }
        // Mostly fractions, such as 10/7, with a whole number when the draw is a multiple of 7.
        case 4: return UniValue(double(rng.Below(1000)) / 7.0);
        case 5: return UniValue(WORDS[rng.Below(std::size(WORDS))]);
        // The hash of a block that is really stored; the + 1 makes the tip one of the choices.
        case 6: return UniValue(m_gen->blocks[size_t(rng.Below(size_t(m_main_height) + 1))].GetHash().GetHex());
        case 7: {
            std::string text(size_t(rng.Below(80)), 'a');
            // The alphabet has 26 characters, so the index stops short of the literal's
            // terminating zero. It mixes hex digits with descriptor and JSON punctuation.
            for (char& c : text) c = "0123456789abcdefXYZ()#*,[]"[rng.Below(26)];
            return UniValue(text);
        }
        // Lengths of 0, 5000 or 10000: valid hex digits, but not the length of a hash.
        case 8: return UniValue(std::string(size_t(rng.Below(3)) * 5000, 'f'));
        case 9: {
            UniValue array(UniValue::VARR);
            for (uint64_t i = rng.Below(4); i > 0; --i) array.push_back(RandomValue(rng, depth + 1));
            return array;
        }
        default: {
            UniValue object(UniValue::VOBJ);
            // Shaped like a scan object, whose keys are desc and range. Either may be missing, and
            // their values can be of the wrong kind.
            object.pushKV(rng.Below(2) ? "desc" : "range", RandomValue(rng, depth + 1));
            if (rng.Below(2)) object.pushKV("range", RandomValue(rng, depth + 1));
            return object;
        }
        }
    }
};

} // namespace

TEST_F(BlockchainRobustnessTest, RandomParameterArraysGetAnAnswer)
{
    // A fixed seed gives the same draws in each run of a build, so a failure can be repeated.
    robustness::Rng rng(41);
    // The lists are joined unsorted, which puts reconsiderblock directly after invalidateblock.
    // Blocks marked invalid by a lucky hash can thus be taken back before the tip is checked at
    // the end.
    std::vector<std::string> commands = BLOCKCHAIN_ROWS;
    commands.insert(commands.end(), HIDDEN_ROWS.begin(), HIDDEN_ROWS.end());
    for (const std::string& method : commands) {
        // These three work through blocks or the whole coin set when a call gets through, so they
        // get 25 rounds instead of 150.
        const int rounds = method == "verifychain" || method == "dumptxoutset" || method == "gettxoutsetinfo" ? 25 : 150;
        for (int i = 0; i < rounds; ++i) {
            UniValue params(UniValue::VARR);
            // Zero to four parameters, so both missing and surplus arguments occur.
            for (uint64_t n = rng.Below(5); n > 0; --n) params.push_back(RandomValue(rng));
            const RpcOutcome outcome = Call(method, params);
            // Success and failure are both accepted. What counts is that the call returns and that
            // an error has the usual form, a numeric code and a text message; the parameters are
            // printed to reproduce a bad one.
            if (!outcome.ok()) {
                EXPECT_TRUE(outcome.error["code"].isNum()) << method << " " << params.write();
                EXPECT_TRUE(outcome.error["message"].isStr()) << method << " " << params.write();
            }
        }
    }
    // Whatever was sent, the chain and the scan state are as they were.
    EXPECT_EQ(CallOk("getblockcount").getInt<int>(), m_main_height);
    EXPECT_EQ(CallOk("getbestblockhash").get_str(), Hash(m_main_height));
    // The status action answers null when no scan is running, so none of the random scans may have
    // left its reservation behind.
    EXPECT_TRUE(CallOk("scantxoutset", JsonParams("status")).isNull());
}
