/*
 * Turns the words typed after a command name into JSON-RPC params, an array for positional use or
 * an object for name=value use. The constant rows are indexed once, at start-up, into two lookup
 * sets, one by position and one by name. Each word is looked up together with the command's name:
 * a hit sends it through ParseParamJson, a miss keeps it as a JSON string. The first bad word
 * throws std::runtime_error, so a caller gets the whole parameter list or none of it.
 */
#include <rpc/client.h>

#include <set>
#include <stdexcept>
#include <utility>

namespace {

// The parameters each command declares as JSON rather than text, by the
// command's own names and positions.
const std::vector<CRPCParamConversion> g_rpc_param_conversions{
    {"setmocktime", 0, "timestamp"},
    {"mockscheduler", 0, "delta_time"},
    {"utxoupdatepsbt", 1, "descriptors"},
    {"generatetoaddress", 0, "nblocks"},
    {"generatetoaddress", 2, "maxtries"},
    {"generatetodescriptor", 0, "num_blocks"},
    {"generatetodescriptor", 2, "maxtries"},
    {"generateblock", 1, "transactions"},
    {"getnetworkhashps", 0, "nblocks"},
    {"getnetworkhashps", 1, "height"},
    {"senddrxtoaddress", 1, "amount"},
    {"senddrxtoaddress", 2, "fee_rate"},
    {"senddrxtoaddress", 3, "subtractfeefromamount"},
    {"senddrxtoaddress", 4, "estimate_only"},
    {"listdrxtransactions", 0, "scan"},
    {"sendtoaddress", 1, "amount"},
    {"sendtoaddress", 4, "subtractfeefromamount"},
    {"sendtoaddress", 5, "replaceable"},
    {"sendtoaddress", 6, "conf_target"},
    {"sendtoaddress", 8, "avoid_reuse"},
    {"sendtoaddress", 11, "fee_rate"},
    {"sendtoaddress", 13, "verbose"},
    {"settxfee", 0, "amount"},
    {"sethdseed", 0, "newkeypool"},
    {"getreceivedbyaddress", 1, "minconf"},
    {"getreceivedbyaddress", 3, "include_immature_coinbase"},
    {"getreceivedbylabel", 1, "minconf"},
    {"getreceivedbylabel", 3, "include_immature_coinbase"},
    {"listreceivedbyaddress", 0, "minconf"},
    {"listreceivedbyaddress", 1, "include_empty"},
    {"listreceivedbyaddress", 2, "include_watchonly"},
    {"listreceivedbyaddress", 5, "include_immature_coinbase"},
    {"listreceivedbylabel", 0, "minconf"},
    {"listreceivedbylabel", 1, "include_empty"},
    {"listreceivedbylabel", 2, "include_watchonly"},
    {"listreceivedbylabel", 3, "include_immature_coinbase"},
    {"getbalance", 1, "minconf"},
    {"getbalance", 2, "include_watchonly"},
    {"getbalance", 3, "avoid_reuse"},
    {"getblockfrompeer", 1, "peer_id"},
    {"getblockhash", 0, "height"},
    {"waitforblockheight", 0, "height"},
    {"waitforblockheight", 1, "timeout"},
    {"waitforblock", 1, "timeout"},
    {"waitfornewblock", 0, "timeout"},
    {"listtransactions", 1, "count"},
    {"listtransactions", 2, "skip"},
    {"listtransactions", 3, "include_watchonly"},
    {"walletpassphrase", 1, "timeout"},
    {"getblocktemplate", 0, "template_request"},
    {"listsinceblock", 1, "target_confirmations"},
    {"listsinceblock", 2, "include_watchonly"},
    {"listsinceblock", 3, "include_removed"},
    {"sendmany", 1, "amounts"},
    {"sendmany", 2, "minconf"},
    {"sendmany", 4, "subtractfeefrom"},
    {"sendmany", 5, "replaceable"},
    {"sendmany", 6, "conf_target"},
    {"sendmany", 10, "fee_rate"},
    {"sendmany", 12, "verbose"},
    {"deriveaddresses", 1, "range"},
    {"scantxoutset", 1, "scanobjects"},
    {"addmultisigaddress", 0, "nrequired"},
    {"addmultisigaddress", 1, "keys"},
    {"createmultisig", 0, "nrequired"},
    {"createmultisig", 1, "keys"},
    {"listunspent", 0, "minconf"},
    {"listunspent", 1, "maxconf"},
    {"listunspent", 2, "addresses"},
    {"listunspent", 3, "include_unsafe"},
    {"listunspent", 4, "query_options"},
    {"getblock", 1, "verbosity"},
    {"getblock", 1, "verbose"},
    {"getblockheader", 1, "verbose"},
    {"getchaintxstats", 0, "nblocks"},
    {"gettransaction", 1, "include_watchonly"},
    {"gettransaction", 2, "verbose"},
    {"getrawtransaction", 1, "verbose"},
    {"createrawtransaction", 0, "inputs"},
    {"createrawtransaction", 1, "outputs"},
    {"createrawtransaction", 2, "locktime"},
    {"createrawtransaction", 3, "replaceable"},
    {"decoderawtransaction", 1, "iswitness"},
    {"signrawtransactionwithkey", 1, "privkeys"},
    {"signrawtransactionwithkey", 2, "prevtxs"},
    {"signrawtransactionwithwallet", 1, "prevtxs"},
    {"sendrawtransaction", 1, "maxfeerate"},
    {"testmempoolaccept", 0, "rawtxs"},
    {"testmempoolaccept", 1, "maxfeerate"},
    {"combinerawtransaction", 0, "txs"},
    {"fundrawtransaction", 1, "options"},
    {"fundrawtransaction", 2, "iswitness"},
    {"walletcreatefundedpsbt", 0, "inputs"},
    {"walletcreatefundedpsbt", 1, "outputs"},
    {"walletcreatefundedpsbt", 2, "locktime"},
    {"walletcreatefundedpsbt", 3, "options"},
    {"walletcreatefundedpsbt", 4, "bip32derivs"},
    {"walletcreatefundedpsbt", 5, "psbt_version"},
    {"walletprocesspsbt", 1, "sign"},
    {"walletprocesspsbt", 3, "bip32derivs"},
    {"walletprocesspsbt", 4, "finalize"},
    {"createpsbt", 0, "inputs"},
    {"createpsbt", 1, "outputs"},
    {"createpsbt", 2, "locktime"},
    {"createpsbt", 3, "replaceable"},
    {"createpsbt", 4, "psbt_version"},
    {"combinepsbt", 0, "txs"},
    {"finalizepsbt", 1, "extract"},
    {"converttopsbt", 1, "permitsigdata"},
    {"converttopsbt", 2, "iswitness"},
    {"gettxout", 1, "n"},
    {"gettxout", 2, "include_mempool"},
    {"gettxoutproof", 0, "txids"},
    {"gettxoutsetinfo", 1, "hash_or_height"},
    {"gettxoutsetinfo", 2, "use_index"},
    {"lockunspent", 0, "unlock"},
    {"lockunspent", 1, "transactions"},
    {"lockunspent", 2, "persistent"},
    {"send", 0, "outputs"},
    {"send", 1, "conf_target"},
    {"send", 3, "fee_rate"},
    {"send", 4, "options"},
    {"importprivkey", 2, "rescan"},
    {"importaddress", 2, "rescan"},
    {"importaddress", 3, "p2sh"},
    {"importpubkey", 2, "rescan"},
    {"importmulti", 0, "requests"},
    {"importmulti", 1, "options"},
    {"importdescriptors", 0, "requests"},
    {"listdescriptors", 0, "private"},
    {"verifychain", 0, "checklevel"},
    {"verifychain", 1, "nblocks"},
    {"getblockstats", 0, "hash_or_height"},
    {"getblockstats", 1, "stats"},
    {"pruneblockchain", 0, "height"},
    {"keypoolrefill", 0, "newsize"},
    {"getrawmempool", 0, "verbose"},
    {"getrawmempool", 1, "mempool_sequence"},
    {"estimatesmartfee", 0, "conf_target"},
    {"estimaterawfee", 0, "conf_target"},
    {"estimaterawfee", 1, "threshold"},
    {"prioritisetransaction", 1, "dummy"},
    {"prioritisetransaction", 2, "fee_delta"},
    {"setban", 2, "bantime"},
    {"setban", 3, "absolute"},
    {"setnetworkactive", 0, "state"},
    {"setwalletflag", 1, "value"},
    {"getmempoolancestors", 1, "verbose"},
    {"getmempooldescendants", 1, "verbose"},
    {"bumpfee", 1, "options"},
    {"psbtbumpfee", 1, "options"},
    {"logging", 0, "include"},
    {"logging", 1, "exclude"},
    {"disconnectnode", 1, "nodeid"},
    {"upgradewallet", 0, "version"},
    {"echojson", 0, "arg0"},
    {"echojson", 1, "arg1"},
    {"echojson", 2, "arg2"},
    {"echojson", 3, "arg3"},
    {"echojson", 4, "arg4"},
    {"echojson", 5, "arg5"},
    {"echojson", 6, "arg6"},
    {"echojson", 7, "arg7"},
    {"echojson", 8, "arg8"},
    {"echojson", 9, "arg9"},
    {"rescanblockchain", 0, "start_height"},
    {"rescanblockchain", 1, "stop_height"},
    {"createwallet", 1, "disable_private_keys"},
    {"createwallet", 2, "blank"},
    {"createwallet", 4, "avoid_reuse"},
    {"createwallet", 5, "descriptors"},
    {"createwallet", 6, "load_on_startup"},
    {"createwallet", 7, "external_signer"},
    {"restorewallet", 2, "load_on_startup"},
    {"loadwallet", 1, "load_on_startup"},
    {"unloadwallet", 1, "load_on_startup"},
    {"getnodeaddresses", 0, "count"},
    {"addpeeraddress", 1, "port"},
    {"addpeeraddress", 2, "tried"},
    {"stop", 0, "wait"},
    {"setfeeexchangerates", 0, "rates"},
    {"setfeeexchangerates", 1, "persist"},
    {"generateposblock", 1, "committeekeys"},
    {"getstakescript", 1, "csv_blocks"},
    {"getstakescript", 2, "csv_seconds"},
    {"getstakescript", 5, "marlith_locktime"},
    {"registerstake", 1, "amount"},
    {"registerstake", 2, "csv_blocks"},
    {"registerstake", 3, "csv_seconds"},
    {"registerstake", 6, "marlith_locktime"},
    {"withdrawstake", 1, "amount"},
    {"bumpwithdrawstakefee", 0, "fee_rate"},
    {"registerasset", 1, "contract"},
    {"getstakerinfo", 0, "verbose"},
    {"getstakerinfo", 1, "bycontroller"},
    {"delegatestake", 1, "amount"},
    {"announcepayout", 2, "activation"},
    {"announcepayout", 4, "commission_bp"},
    {"announcepayout", 5, "amount"},
    {"setrewardautoconvert", 0, "enabled"},
    {"setrewardautoconvert", 2, "min_receive"},
    {"setrewardautoconvert", 3, "max_slippage_bp"},
    {"setrewardautoconvert", 4, "exclude"},
    {"convertrewards", 0, "dry_run"},
    {"liststakingrewards", 0, "include_spent"},
    {"liststakingrewards", 2, "count"},
    {"listpools", 1, "window"},
    {"listpools", 2, "include_delegators"},
    {"listpools", 3, "include_undeclared"},
    {"listrewardswaps", 0, "include_finished"},
    {"getdrxfeerate", 0, "conf_target"},
    {"getpayoutscript", 1, "activation"},
    {"getpayoutscript", 4, "commission_bp"},
    {"getposblocktemplate", 1, "members"},
    {"getposrecentblocks", 0, "count"},
    {"getposschedule", 0, "count"},
    {"startposproducer", 0, "keys"},
    {"startstaking", 0, "pubkeys"},
    {"musigaggregatepubkey", 0, "pubkeys"},
    {"musignonce", 2, "pubkeys"},
    {"musigpartialsign", 2, "pubkeys"},
    {"musigpartialsign", 3, "pubnonces"},
    {"musigaggregate", 0, "pubkeys"},
    {"musigaggregate", 1, "pubnonces"},
    {"musigaggregate", 2, "partialsigs"},
    {"musigverify", 0, "pubkeys"},
    {"calcfastmerkleroot", 0, "leaves"},
    {"combineblocksigs", 1, "signatures"},
    {"sendtomainchain", 1, "amount"},
    {"sendtomainchain", 2, "subtractfeefromamount"},
    {"sendtomainchain", 3, "verbose"},
    {"dumpissuanceblindingkey", 1, "vin"},
    {"importissuanceblindingkey", 1, "vin"},
    {"rawissueasset", 1, "issuances"},
    {"rawreissueasset", 1, "reissuances"},
    {"getnewblockhex", 0, "min_tx_age"},
    {"getnewblockhex", 1, "proposed_parameters"},
    {"getnewblockhex", 2, "commit_data"},
    {"testproposedblock", 1, "acceptnonstd"},
    {"issueasset", 0, "assetamount"},
    {"issueasset", 1, "tokenamount"},
    {"issueasset", 2, "blind"},
    {"issueasset", 5, "denomination"},
    {"issueasset", 6, "contract"},
    {"issueasset", 7, "supervision"},
    {"getsupervisedassetid", 1, "vout"},
    {"getsupervisedassetid", 5, "pause"},
    {"getsupervisionrecordhash", 5, "vout"},
    {"signvalmoratransfer", 1, "inputs"},
    {"getvalmoraaccount", 0, "pubkeys"},
    {"getsupervisionunfreezehash", 1, "vout"},
    {"setsupervisionunfreezesig", 1, "vin"},
    {"reissueasset", 1, "assetamount"},
    {"initpegoutwallet", 1, "bip32_counter"},
    {"rawblindrawtransaction", 1, "inputamountblinders"},
    {"rawblindrawtransaction", 2, "inputamounts"},
    {"rawblindrawtransaction", 3, "inputassets"},
    {"rawblindrawtransaction", 4, "inputassetblinders"},
    {"rawblindrawtransaction", 6, "ignoreblindfail"},
    {"blindrawtransaction", 1, "ignoreblindfail"},
    {"blindrawtransaction", 2, "asset_commitments"},
    {"blindrawtransaction", 3, "blind_issuances"},
    {"destroyamount", 1, "amount"},
    {"destroyamount", 3, "verbose"},
    {"calculateasset", 1, "vout"},
    {"calculateasset", 3, "blind_reissuance"},
    {"updatepsbtpegin", 1, "input"},
    {"updatepsbtpegin", 2, "value"},
    {"sendmany", 8, "output_assets"},
    {"sendmany", 9, "ignoreblindfail"},
    {"sendtoaddress", 10, "ignoreblindfail"},
};

// Lookup view of the rows, built once and constant afterwards, so concurrent reads need no lock.
// It copies the method and parameter names into std::string, which makes lookups compare text;
// pairs of the raw const char* would compare addresses.
class CRPCParamConversionTable
{
public:
    CRPCParamConversionTable()
    {
        // Both sets take every row, so a new row covers positional and named use together; a wrong
        // position or name in it breaks just that one way of calling.
        for (const auto& row : g_rpc_param_conversions) {
            // A repeated pair is dropped by the set. getblock lists position 1 twice, as verbosity
            // and as verbose, which leaves one entry here and two in m_by_name, so both spellings
            // are parsed as JSON.
            m_by_position.emplace(row.method, row.position);
            m_by_name.emplace(row.method, row.name);
        }
    }
    // Positions count from 0 after the command name. For sendtoaddress, 1 is listed and gives
    // true, while 0 is not and gives false; an unknown method gives false at every position.
    bool ConvertsPosition(const std::string& method, int position) const
    {
        return m_by_position.count({method, position}) > 0;
    }
    // Exact, case-sensitive match within one method: timeout is listed for waitforblock and hits
    // there, but the same name asked for under getblock misses.
    bool ConvertsName(const std::string& method, const std::string& name) const
    {
        return m_by_name.count({method, name}) > 0;
    }

private:
    std::set<std::pair<std::string, int>> m_by_position;
    std::set<std::pair<std::string, std::string>> m_by_name;
};

// Must come after g_rpc_param_conversions: within one source, globals like these are constructed
// in order of definition, and this constructor reads that vector. For the same reason, a global in
// another source that converts words in its own constructor could run before this one exists.
const CRPCParamConversionTable g_rpc_param_conversion_table;

} // namespace

bool ConvertsPosition(const std::string& method, int position)
{
    return g_rpc_param_conversion_table.ConvertsPosition(method, position);
}

bool ConvertsName(const std::string& method, const std::string& name)
{
    return g_rpc_param_conversion_table.ConvertsName(method, name);
}

// A reference to the constant table itself, not a copy. Rows of one command are not always
// together: sendmany and sendtoaddress have more of them at the very end, so a search for all rows
// of a command has to scan the whole table.
const std::vector<CRPCParamConversion>& RPCParamConversions() { return g_rpc_param_conversions; }

UniValue ParseParamJson(const std::string& word)
{
    UniValue value;
    // The brackets make any single value the sole element of an array, and the size test then
    // rejects words that hold more or less than one. The word 1000 becomes [1000] and yields the
    // number; 1,2 becomes [1,2], size 2, and throws; an empty word becomes [], size 0, and throws.
    // A word that is itself [1,2] becomes [[1,2]], size 1, and yields the inner array.
    if (!value.read("[" + word + "]") || !value.isArray() || value.size() != 1) {
        // Unquoted text such as abc fails in read and ends here, because a JSON string needs its
        // quotes.
        throw std::runtime_error("Error parsing JSON: " + word);
    }
    return value[0];
}

// Order is kept, so an index in the result equals the word's position. For getblockhash the word
// 1000 becomes the number 1000; for waitforblock the hash at position 0 stays a string even if it
// were all digits, and the timeout at position 1 becomes a number.
UniValue ConvertParamsByPosition(const std::string& method, const std::vector<std::string>& words)
{
    UniValue params(UniValue::VARR);
    for (size_t i = 0; i < words.size(); ++i) {
        // The hash_or_height of getblockstats is a listed position, so a height can be typed bare,
        // but a hash with hex letters needs its own JSON quotes or ParseParamJson throws. At a
        // position the table does not list, the word is passed on untouched, and quote characters
        // typed there become part of the string.
        params.push_back(ConvertsPosition(method, int(i)) ? ParseParamJson(words[i]) : UniValue(words[i]));
    }
    return params;
}

// Every word must be name=value, so positional words cannot be mixed in. With waitforblockheight,
// height=100 timeout=1000 gives an object holding two numbers. Names are not checked against the
// command: an unlisted or misspelt one goes into the object with its value as a string.
UniValue ConvertParamsByName(const std::string& method, const std::vector<std::string>& words)
{
    UniValue params(UniValue::VOBJ);
    for (const std::string& word : words) {
        // Splits at the first '=', so a value may contain more of them: label=a=b gives the name
        // label and the value a=b.
        const size_t eq = word.find('=');
        if (eq == std::string::npos) {
            throw std::runtime_error("No '=' in named argument '" + word +
                                     "', this needs to be present for every argument (even if it is empty)");
        }
        const std::string name = word.substr(0, eq);
        // With '=' as the last character, substr starts at the end of the word, which is allowed
        // and gives an empty value. A text parameter takes that as an empty string, but a listed
        // one goes to ParseParamJson, which throws: for waitforblock, blockhash= is accepted here
        // and timeout= is not.
        const std::string value = word.substr(eq + 1);
        // Each occurrence is parsed before it is stored, so a malformed first minconf= throws even
        // if a later one would have replaced it.
        params.pushKV(name, ConvertsName(method, name) ? ParseParamJson(value) : UniValue(value));
    }
    return params;
}
