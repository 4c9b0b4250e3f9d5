// The peg-out key derivation the PAK form of sendtomainchain signs with:
// the summed BIP32 public-derivation tweak along a key path, so the wallet's
// offline master key plus that tweak is the parent-chain destination key.
// Pure functions, any thread.
#ifndef KORVANE_WALLET_RPC_PEGS_H
#define KORVANE_WALLET_RPC_PEGS_H

#include <pubkey.h>

#include <cstdint>
#include <string>
#include <vector>

namespace wallet {

/** tweak_sum becomes 32 bytes: the sum, modulo the group order, of the
 *  BIP32 tweaks of every step of path from (master_key, master_chain_code);
 *  32 zero bytes for an empty path. False for a hardened step (tested
 *  before deriving it) or a sum the curve refuses. */
[[nodiscard]] bool DerivePubTweak(const std::vector<uint32_t>& path, const CPubKey& master_key, const ChainCode& master_chain_code,
                                  std::vector<unsigned char>& tweak_sum);

/** The steps of a stored ranged peg-out descriptor (pkh of K/0/star gives [0]):
 *  every ")" removed, the trailing range step dropped, the pieces after the key
 *  parsed. False when a piece is no step. */
[[nodiscard]] bool PegoutPathFromDescriptor(const std::string& descriptor, std::vector<uint32_t>& path);

} // namespace wallet

#endif // KORVANE_WALLET_RPC_PEGS_H
