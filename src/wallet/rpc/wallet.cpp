/*
 * Assembles the wallet's RPC rows into one constant table and hands out a view of it. The fixed
 * rows are written out in the table getter, and the reward-conversion rows are made from factories
 * kept in a static list that the setter fills. The first call of the getter reads that list,
 * splices its rows into the fixed ones and keeps the result. The setter therefore has to run
 * before that call: factories handed in later are stored, but the finished table does not change.
 */
#include <wallet/rpc/wallet.h>

#include <algorithm>
#include <vector>

namespace wallet {

namespace {

// Returns a reference, so the setter writes to the same list that the table build reads. There is
// no lock here, so a call of the setter must not overlap the first build of the table.
std::vector<RPCHelpManFactory>& RewardFactories()
{
    // Constructed on first use, so a caller running during static initialisation still finds a
    // usable list.
    static std::vector<RPCHelpManFactory> factories;
    return factories;
}

/** The rows with the reward-conversion rows in their place, right after
 *  liststakingrewards. */
std::vector<CRPCCommand> WithRewardRows(std::vector<CRPCCommand> rows)
{
    // The position is found by command name, not by index, so fixed rows can be added or removed
    // above it without a change here.
    auto place = std::find_if(rows.begin(), rows.end(), [](const CRPCCommand& row) { return row.m_name == "liststakingrewards"; });
    // Steps past the match because insert places rows before its iterator. Without a match, place
    // stays at the end and the reward rows are appended there with no error, which is what
    // renaming the command would cause.
    if (place != rows.end()) ++place;
    // Collected separately and inserted in one go: an insert into rows can invalidate place, and
    // repeated inserts at one spot would reverse the order. With factories A and B the result is
    // liststakingrewards, A, B, getdrxbalance; with none, the rows come back unchanged.
    std::vector<CRPCCommand> reward_rows;
    for (const RPCHelpManFactory factory : RewardFactories()) reward_rows.emplace_back("wallet", factory);
    rows.insert(place, reward_rows.begin(), reward_rows.end());
    return rows;
}

} // namespace

void SetRewardCommandFactories(std::vector<RPCHelpManFactory> factories)
{
    // Replaces the whole list, so a second call drops the factories of the first instead of adding
    // to them.
    RewardFactories() = std::move(factories);
}

std::span<const CRPCCommand> GetWalletCommandTable()
{
    // A row added directly below liststakingrewards ends up after the reward rows, since those are
    // spliced in immediately behind that name.
    static const std::vector<CRPCCommand> commands = WithRewardRows({
        {"rawtransactions", &fundrawtransaction},
        {"wallet", &abandontransaction},
        {"wallet", &abortrescan},
        {"wallet", &addmultisigaddress},
        {"wallet", &backupwallet},
        {"wallet", &bumpfee},
        {"wallet", &psbtbumpfee},
        {"wallet", &createwallet},
        {"wallet", &restorewallet},
        {"wallet", &dumpprivkey},
        {"wallet", &dumpwallet},
        {"wallet", &encryptwallet},
        {"wallet", &getaddressesbylabel},
        {"wallet", &getaddressinfo},
        {"wallet", &getbalance},
        {"wallet", &getnewaddress},
        {"wallet", &getrawchangeaddress},
        {"wallet", &getreceivedbyaddress},
        {"wallet", &getreceivedbylabel},
        {"wallet", &gettransaction},
        {"wallet", &getunconfirmedbalance},
        {"wallet", &getbalances},
        {"wallet", &getwalletinfo},
        {"wallet", &importaddress},
        {"wallet", &importdescriptors},
        {"wallet", &importmulti},
        {"wallet", &importprivkey},
        {"wallet", &importprunedfunds},
        {"wallet", &importpubkey},
        {"wallet", &importwallet},
        {"wallet", &keypoolrefill},
        {"wallet", &listaddressgroupings},
        {"wallet", &listdescriptors},
        {"wallet", &listlabels},
        {"wallet", &listlockunspent},
        {"wallet", &listreceivedbyaddress},
        {"wallet", &listreceivedbylabel},
        {"wallet", &listsinceblock},
        {"wallet", &listtransactions},
        {"wallet", &listunspent},
        {"wallet", &listwalletdir},
        {"wallet", &listwallets},
        {"wallet", &loadwallet},
        {"wallet", &lockunspent},
        {"wallet", &newkeypool},
        {"wallet", &removeprunedfunds},
        {"wallet", &rescanblockchain},
        {"wallet", &send},
        {"wallet", &sendmany},
        {"wallet", &sendtoaddress},
        {"wallet", &registerstake},
        {"wallet", &startstaking},
        {"wallet", &liststakeutxos},
        {"wallet", &withdrawstake},
        {"wallet", &claimunbonded},
        {"wallet", &listunbonding},
        {"wallet", &bumpwithdrawstakefee},
        {"wallet", &delegatestake},
        {"wallet", &undelegatestake},
        {"wallet", &listdelegations},
        {"wallet", &announcepayout},
        {"wallet", &claimpoolrewards},
        {"wallet", &liststakingrewards},
        // The reward-conversion rows follow here (WithRewardRows puts them in).
        {"wallet", &getdrxbalance},
        {"wallet", &getdrxscanprogress},
        {"wallet", &senddrxtoaddress},
        {"wallet", &getdrxfeerate},
        {"wallet", &listdrxtransactions},
        {"wallet", &sethdseed},
        {"wallet", &setlabel},
        {"wallet", &settxfee},
        {"wallet", &setwalletflag},
        {"wallet", &signmessage},
        {"wallet", &signrawtransactionwithwallet},
        {"wallet", &unloadwallet},
        {"wallet", &upgradewallet},
        {"wallet", &walletcreatefundedpsbt},
        {"wallet", &walletlock},
        {"wallet", &walletpassphrase},
        {"wallet", &walletpassphrasechange},
        {"wallet", &walletprocesspsbt},
        {"wallet", &getpeginaddress},
        {"wallet", &claimpegin},
        {"wallet", &createrawpegin},
        {"wallet", &blindrawtransaction},
        {"wallet", &unblindrawtransaction},
        {"wallet", &sendtomainchain},
        {"wallet", &initpegoutwallet},
        {"wallet", &getwalletpakinfo},
        {"wallet", &importblindingkey},
        {"wallet", &importmasterblindingkey},
        {"wallet", &importissuanceblindingkey},
        {"wallet", &dumpblindingkey},
        {"wallet", &dumpmasterblindingkey},
        {"wallet", &dumpissuanceblindingkey},
        {"wallet", &signblock},
        {"wallet", &listissuances},
        {"wallet", &issueasset},
        {"wallet", &registerasset},
        {"supervision", &signsupervisionhash},
        {"wallet", &signvalmoratransfer},
        {"wallet", &reissueasset},
        {"wallet", &destroyamount},
        {"hidden", &generatepegoutproof},
        {"hidden", &getpegoutkeys},
    });
    // The span points into the static vector, which is const and so never reallocates: the view
    // and pointers to its rows stay good between calls.
    return commands;
}

} // namespace wallet
