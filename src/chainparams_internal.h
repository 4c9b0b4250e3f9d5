// Helpers shared by the chain constructors; not for use outside them.
#ifndef KORVANE_CHAINPARAMS_INTERNAL_H
#define KORVANE_CHAINPARAMS_INTERNAL_H

#include <chainparams.h>

#include <optional>
#include <string>
#include <vector>

namespace chainparams_internal {

/** The parent-style genesis header values of the regression-test chain. */
inline constexpr uint32_t REGTEST_GENESIS_TIME = 1296688602;
inline constexpr uint32_t REGTEST_GENESIS_NONCE = 2;
inline constexpr uint32_t REGTEST_GENESIS_BITS = 0x207fffff;

/** The genesis hashes of the parent-style "regtest" and "main" chains: the
 *  parent genesis that custom chains and the Marlith chains name. */
extern const char* const REGTEST_GENESIS_HASH;
extern const char* const MAIN_GENESIS_HASH;

/** The proof-of-stake values of a chain without proof of stake, and MAX_MONEY
 *  of 21,000,000 coins. */
void SetNoStakeGlobals();

/** Exactly 8 hex digits as 4 bytes in text order; none otherwise. */
std::optional<MessageStartChars> ParseHex4(const std::string& text);

/** A copy of bytes as a one-push script of them. */
CScript PushScript(const std::vector<unsigned char>& bytes);

/** The 66-byte extension-space entry of the key whose secret nobody holds:
 *  its compressed form written twice (online and offline key). */
std::vector<unsigned char> UnspendablePakEntry();

/** Throws std::runtime_error(message) unless condition holds. */
void Require(bool condition, const std::string& message);

/** Builds into genesis the genesis block of a chain defined by its
 *  arguments, at the regression-test header values. Genesis style "rudezu":
 *  the parent-style block, and none is returned (nothing is issued in it).
 *  Style "quillon": the block whose coinbase input pushes the commitment to
 *  the arguments and network_id, and that commitment is returned: output 0
 *  of it is what a genesis issuance spends. Any other style throws
 *  std::runtime_error "Invalid -genesis_style (<style>)". */
std::optional<uint256> BuildArgumentGenesis(CBlock& genesis, const Consensus::Params& consensus, const std::string& network_id);

} // namespace chainparams_internal

#endif // KORVANE_CHAINPARAMS_INTERNAL_H
