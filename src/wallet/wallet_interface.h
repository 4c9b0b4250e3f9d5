// The builders of the records the wallet interface hands out (summary,
// status and output of a wallet transaction). Each takes the wallet lock
// (recursive, so a caller may hold it already); the output builder requires
// the caller to hold it and n to be below the transaction's output count.
#ifndef KORVANE_WALLET_WALLET_INTERFACE_H
#define KORVANE_WALLET_WALLET_INTERFACE_H

#include <interfaces/wallet.h>

namespace wallet {

class CWallet;
class CWalletTx;

interfaces::WalletTxSummary MakeWalletTxSummary(const CWallet& wallet, const CWalletTx& wtx);
interfaces::WalletTxStatus MakeWalletTxStatus(const CWallet& wallet, const CWalletTx& wtx);
interfaces::WalletTxOut MakeWalletTxOut(const CWallet& wallet, const CWalletTx& wtx, int n, int depth);

} // namespace wallet

#endif // KORVANE_WALLET_WALLET_INTERFACE_H
