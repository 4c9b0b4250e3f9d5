// The wallet's JSON-RPC commands: one factory per command (each returns a
// fresh RPCHelpMan) and the table of every row the wallet contributes to the
// node, in its fixed order. The loader registers each row with a handler
// that puts its wallet::WalletContext into the request first.
#ifndef KORVANE_WALLET_RPC_WALLET_H
#define KORVANE_WALLET_RPC_WALLET_H

#include <rpc/server.h>
#include <rpc/util.h>

#include <span>
#include <string>
#include <vector>

namespace wallet {

/** The rows, built once on the first call (a failed build is retried by the
 *  next call) and kept for the life of the process. */
std::span<const CRPCCommand> GetWalletCommandTable();
/** The reward-conversion commands are built in the layer above this one
 *  (wallet/rewardconv/, which reads this layer's staking-reward list); node
 *  start-up hands in their factories, in table order, before the table is
 *  first read. Without them their rows are absent. */
void SetRewardCommandFactories(std::vector<RPCHelpManFactory> factories);

// The command factories, in table order. bumpfee and psbtbumpfee are
// bumpfee_helper under their names; sendtomainchain is sendtomainchain_pak
// on a chain enforcing peg-out authorisation keys, else sendtomainchain_base.
RPCHelpMan bumpfee_helper(std::string method_name);
RPCHelpMan sendtomainchain_pak();
RPCHelpMan sendtomainchain_base();
RPCHelpMan fundrawtransaction();
RPCHelpMan abandontransaction();
RPCHelpMan abortrescan();
RPCHelpMan addmultisigaddress();
RPCHelpMan backupwallet();
RPCHelpMan bumpfee();
RPCHelpMan psbtbumpfee();
RPCHelpMan createwallet();
RPCHelpMan restorewallet();
RPCHelpMan dumpprivkey();
RPCHelpMan dumpwallet();
RPCHelpMan encryptwallet();
RPCHelpMan getaddressesbylabel();
RPCHelpMan getaddressinfo();
RPCHelpMan getbalance();
RPCHelpMan getnewaddress();
RPCHelpMan getrawchangeaddress();
RPCHelpMan getreceivedbyaddress();
RPCHelpMan getreceivedbylabel();
RPCHelpMan gettransaction();
RPCHelpMan getunconfirmedbalance();
RPCHelpMan getbalances();
RPCHelpMan getwalletinfo();
RPCHelpMan importaddress();
RPCHelpMan importdescriptors();
RPCHelpMan importmulti();
RPCHelpMan importprivkey();
RPCHelpMan importprunedfunds();
RPCHelpMan importpubkey();
RPCHelpMan importwallet();
RPCHelpMan keypoolrefill();
RPCHelpMan listaddressgroupings();
RPCHelpMan listdescriptors();
RPCHelpMan listlabels();
RPCHelpMan listlockunspent();
RPCHelpMan listreceivedbyaddress();
RPCHelpMan listreceivedbylabel();
RPCHelpMan listsinceblock();
RPCHelpMan listtransactions();
RPCHelpMan listunspent();
RPCHelpMan listwalletdir();
RPCHelpMan listwallets();
RPCHelpMan loadwallet();
RPCHelpMan lockunspent();
RPCHelpMan newkeypool();
RPCHelpMan removeprunedfunds();
RPCHelpMan rescanblockchain();
RPCHelpMan send();
RPCHelpMan sendmany();
RPCHelpMan sendtoaddress();
RPCHelpMan registerstake();
RPCHelpMan startstaking();
RPCHelpMan liststakeutxos();
RPCHelpMan withdrawstake();
RPCHelpMan claimunbonded();
RPCHelpMan listunbonding();
RPCHelpMan bumpwithdrawstakefee();
RPCHelpMan delegatestake();
RPCHelpMan undelegatestake();
RPCHelpMan listdelegations();
RPCHelpMan announcepayout();
RPCHelpMan claimpoolrewards();
RPCHelpMan liststakingrewards();
RPCHelpMan getdrxbalance();
RPCHelpMan getdrxscanprogress();
RPCHelpMan senddrxtoaddress();
RPCHelpMan getdrxfeerate();
RPCHelpMan listdrxtransactions();
RPCHelpMan sethdseed();
RPCHelpMan setlabel();
RPCHelpMan settxfee();
RPCHelpMan setwalletflag();
RPCHelpMan signmessage();
RPCHelpMan signrawtransactionwithwallet();
RPCHelpMan unloadwallet();
RPCHelpMan upgradewallet();
RPCHelpMan walletcreatefundedpsbt();
RPCHelpMan walletlock();
RPCHelpMan walletpassphrase();
RPCHelpMan walletpassphrasechange();
RPCHelpMan walletprocesspsbt();
RPCHelpMan getpeginaddress();
RPCHelpMan claimpegin();
RPCHelpMan createrawpegin();
RPCHelpMan blindrawtransaction();
RPCHelpMan unblindrawtransaction();
RPCHelpMan sendtomainchain();
RPCHelpMan initpegoutwallet();
RPCHelpMan getwalletpakinfo();
RPCHelpMan importblindingkey();
RPCHelpMan importmasterblindingkey();
RPCHelpMan importissuanceblindingkey();
RPCHelpMan dumpblindingkey();
RPCHelpMan dumpmasterblindingkey();
RPCHelpMan dumpissuanceblindingkey();
RPCHelpMan signblock();
RPCHelpMan listissuances();
RPCHelpMan issueasset();
RPCHelpMan registerasset();
RPCHelpMan signsupervisionhash();
RPCHelpMan signvalmoratransfer();
RPCHelpMan reissueasset();
RPCHelpMan destroyamount();
RPCHelpMan generatepegoutproof();
RPCHelpMan getpegoutkeys();

} // namespace wallet

#endif // KORVANE_WALLET_RPC_WALLET_H
