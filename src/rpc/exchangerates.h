// The fee exchange-rate commands ("exchangerates"): the whitelist of fee
// assets with their rates, read and replaced over RPC, and the fee-asset
// facts and reference prices beside it.
#ifndef KORVANE_RPC_EXCHANGERATES_H
#define KORVANE_RPC_EXCHANGERATES_H

#include <span>
#include <string>

class CRPCCommand;

class RPCCommandTable;
class RPCHelpMan;
class UniValue;
struct AssetInfo;

/** The help text of one rate entry, ending "1 ZOR or 100000000 reference
 *  fee atoms." */
std::string ExchangeRateHelpText();

/** One asset's fee facts: asset, label, precision, listed, accepted, rate
 *  (when listed), registry_listed, market_price (when quoted). */
UniValue FeeAssetInfoToJson(const AssetInfo& info);

RPCHelpMan getfeeexchangerates();
RPCHelpMan getfeeacceptancepolicy();
RPCHelpMan setfeeexchangerates();
RPCHelpMan getfeeassetinfo();
RPCHelpMan getreferenceprices();

/** Appends getfeeexchangerates, getreferenceprices, setfeeexchangerates,
 *  getfeeacceptancepolicy and getfeeassetinfo, in that order. */
void RegisterExchangeRatesRPCCommands(RPCCommandTable& table);
/** The entries RegisterExchangeRatesRPCCommands appends, in its order. */
std::span<const CRPCCommand> ExchangeRatesRPCCommands();

#endif // KORVANE_RPC_EXCHANGERATES_H
