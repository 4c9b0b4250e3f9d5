// The reward-conversion commands: the standing instruction
// (getrewardautoconvert, setrewardautoconvert), one pass on demand
// (convertrewards), the cross-chain swaps (listrewardswaps,
// resumerewardswaps) and the relay probe (getkrvdexstatus), with the JSON
// forms of a pass and of one swap record that they share. They read and
// write the reward-conversion files only through that library; none of them
// sells anything outside a pass.
#ifndef KORVANE_WALLET_RPC_REWARDCONVERT_H
#define KORVANE_WALLET_RPC_REWARDCONVERT_H

#include <rpc/server.h>
#include <rpc/util.h>
#include <univalue.h>

#include <cstdint>
#include <vector>

namespace wallet {

struct RewardConvertSettings;
struct RewardPassResult;
struct XchainSwap;

/** The pass as both pass-reporting commands return it; only enabled and
 *  target are read of the settings. */
UniValue ConversionPassToJson(const RewardPassResult& pass, const RewardConvertSettings& settings);
/** One swap record; height is the wallet's last block height, parent_height
 *  the parent chain's (0 when it could not be read). */
UniValue SwapRecordToJson(const XchainSwap& swap, int32_t height, int32_t parent_height);

RPCHelpMan getrewardautoconvert();
RPCHelpMan setrewardautoconvert();
RPCHelpMan convertrewards();
RPCHelpMan listrewardswaps();
RPCHelpMan resumerewardswaps();
RPCHelpMan getkrvdexstatus();

/** The six factories in their table order. */
std::vector<RPCHelpManFactory> RewardCommandFactories();

} // namespace wallet

#endif // KORVANE_WALLET_RPC_REWARDCONVERT_H
