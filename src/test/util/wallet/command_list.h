// Every wallet command in the order of the wallet command table, with its
// category: the one list the table tests of the wallet RPC and of the reward
// conversion commands compare the table with, row by row.
#ifndef KORVANE_TEST_UTIL_WALLET_COMMAND_LIST_H
#define KORVANE_TEST_UTIL_WALLET_COMMAND_LIST_H

#include <string>
#include <utility>
#include <vector>

namespace wallet_test {

/** Name and category of each row, in table order (111 rows). */
inline const std::vector<std::pair<std::string, std::string>>& WalletCommandRows()
{
    // Built once, on the first call, and shared by later callers. The comparison goes row by row,
    // so the position counts as much as the name: a command added to or moved in the command table
    // needs the same change at the same place here, or the rows from there on no longer match. The
    // category is part of the row as well: most are "wallet", but fundrawtransaction has
    // "rawtransactions", signsupervisionhash has "supervision", and the last two rows have
    // "hidden". A new row also changes the count given above the function.
    static const std::vector<std::pair<std::string, std::string>> rows{
        {"fundrawtransaction", "rawtransactions"},
        {"abandontransaction", "wallet"},
        {"abortrescan", "wallet"},
        {"addmultisigaddress", "wallet"},
        {"backupwallet", "wallet"},
        {"bumpfee", "wallet"},
        {"psbtbumpfee", "wallet"},
        {"createwallet", "wallet"},
        {"restorewallet", "wallet"},
        {"dumpprivkey", "wallet"},
        {"dumpwallet", "wallet"},
        {"encryptwallet", "wallet"},
        {"getaddressesbylabel", "wallet"},
        {"getaddressinfo", "wallet"},
        {"getbalance", "wallet"},
        {"getnewaddress", "wallet"},
        {"getrawchangeaddress", "wallet"},
        {"getreceivedbyaddress", "wallet"},
        {"getreceivedbylabel", "wallet"},
        {"gettransaction", "wallet"},
        {"getunconfirmedbalance", "wallet"},
        {"getbalances", "wallet"},
        {"getwalletinfo", "wallet"},
        {"importaddress", "wallet"},
        {"importdescriptors", "wallet"},
        {"importmulti", "wallet"},
        {"importprivkey", "wallet"},
        {"importprunedfunds", "wallet"},
        {"importpubkey", "wallet"},
        {"importwallet", "wallet"},
        {"keypoolrefill", "wallet"},
        {"listaddressgroupings", "wallet"},
        {"listdescriptors", "wallet"},
        {"listlabels", "wallet"},
        {"listlockunspent", "wallet"},
        {"listreceivedbyaddress", "wallet"},
        {"listreceivedbylabel", "wallet"},
        {"listsinceblock", "wallet"},
        {"listtransactions", "wallet"},
        {"listunspent", "wallet"},
        {"listwalletdir", "wallet"},
        {"listwallets", "wallet"},
        {"loadwallet", "wallet"},
        {"lockunspent", "wallet"},
        {"newkeypool", "wallet"},
        {"removeprunedfunds", "wallet"},
        {"rescanblockchain", "wallet"},
        {"send", "wallet"},
        {"sendmany", "wallet"},
        {"sendtoaddress", "wallet"},
        {"registerstake", "wallet"},
        {"startstaking", "wallet"},
        {"liststakeutxos", "wallet"},
        {"withdrawstake", "wallet"},
        {"claimunbonded", "wallet"},
        {"listunbonding", "wallet"},
        {"bumpwithdrawstakefee", "wallet"},
        {"delegatestake", "wallet"},
        {"undelegatestake", "wallet"},
        {"listdelegations", "wallet"},
        {"announcepayout", "wallet"},
        {"claimpoolrewards", "wallet"},
        {"liststakingrewards", "wallet"},
        {"getrewardautoconvert", "wallet"},
        {"setrewardautoconvert", "wallet"},
        {"convertrewards", "wallet"},
        {"listrewardswaps", "wallet"},
        {"resumerewardswaps", "wallet"},
        {"getkrvdexstatus", "wallet"},
        {"getdrxbalance", "wallet"},
        {"getdrxscanprogress", "wallet"},
        {"senddrxtoaddress", "wallet"},
        {"getdrxfeerate", "wallet"},
        {"listdrxtransactions", "wallet"},
        {"sethdseed", "wallet"},
        {"setlabel", "wallet"},
        {"settxfee", "wallet"},
        {"setwalletflag", "wallet"},
        {"signmessage", "wallet"},
        {"signrawtransactionwithwallet", "wallet"},
        {"unloadwallet", "wallet"},
        {"upgradewallet", "wallet"},
        {"walletcreatefundedpsbt", "wallet"},
        {"walletlock", "wallet"},
        {"walletpassphrase", "wallet"},
        {"walletpassphrasechange", "wallet"},
        {"walletprocesspsbt", "wallet"},
        {"getpeginaddress", "wallet"},
        {"claimpegin", "wallet"},
        {"createrawpegin", "wallet"},
        {"blindrawtransaction", "wallet"},
        {"unblindrawtransaction", "wallet"},
        {"sendtomainchain", "wallet"},
        {"initpegoutwallet", "wallet"},
        {"getwalletpakinfo", "wallet"},
        {"importblindingkey", "wallet"},
        {"importmasterblindingkey", "wallet"},
        {"importissuanceblindingkey", "wallet"},
        {"dumpblindingkey", "wallet"},
        {"dumpmasterblindingkey", "wallet"},
        {"dumpissuanceblindingkey", "wallet"},
        {"signblock", "wallet"},
        {"listissuances", "wallet"},
        {"issueasset", "wallet"},
        {"registerasset", "wallet"},
        {"signsupervisionhash", "supervision"},
        {"signvalmoratransfer", "wallet"},
        {"reissueasset", "wallet"},
        {"destroyamount", "wallet"},
        {"generatepegoutproof", "hidden"},
        {"getpegoutkeys", "hidden"},
        };
    // The reference stays valid until the program's static objects are destroyed, so a caller may
    // keep it during a test. The list is const: a program without the reward conversion layer has
    // to skip those rows or filter a copy, which leaves 111 - 6 = 105 rows.
    return rows;
}

/** The rows the reward conversion layer adds, in their place after
 *  liststakingrewards; a program that does not link that layer lacks them. */
inline const std::vector<std::string>& RewardCommandNames()
{
    // These six names repeat rows 64 to 69 of WalletCommandRows, in the same order and without
    // their category, which is "wallet" for each. The two lists are written out separately and
    // nothing here ties them together: a command of that layer that is added, renamed or dropped
    // must change in both. A name found only here would match no row when rows are left out by
    // name, and one found only there would still be expected of a program that lacks the layer.
    static const std::vector<std::string> names{"getrewardautoconvert", "setrewardautoconvert", "convertrewards",
                                                "listrewardswaps", "resumerewardswaps", "getkrvdexstatus"};
    // Shared and const like the rows above, and initialized on first use, so it can be called from
    // another static object's initializer without depending on the order in which source files are
    // initialized.
    return names;
}

} // namespace wallet_test

#endif // KORVANE_TEST_UTIL_WALLET_COMMAND_LIST_H
