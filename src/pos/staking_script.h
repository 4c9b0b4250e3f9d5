// The staking-output script and the committee quorum.
#ifndef KORVANE_POS_STAKING_SCRIPT_H
#define KORVANE_POS_STAKING_SCRIPT_H

#include <pubkey.h>
#include <script/script.h>

#include <cstdint>
#include <vector>

/** <relative_lock> OP_CHECKSEQUENCEVERIFY OP_DROP, then with BLS data
 *  <bls_pubkey> OP_DROP <bls_pop> OP_DROP, then with an absolute lock above
 *  0 <absolute_lock> OP_CHECKLOCKTIMEVERIFY OP_DROP, then <key> OP_CHECKSIG.
 *  BLS data is given when bls_pubkey is non-empty (48 bytes, with a 96-byte
 *  proof of possession). */
CScript MakeStakingScript(const CPubKey& key, uint32_t relative_lock, const std::vector<unsigned char>& bls_pubkey = {},
                          const std::vector<unsigned char>& bls_pop = {}, int64_t absolute_lock = 0);

/** The certification quorum of a committee of n: n / 2 + 1, 0 for n = 0. */
constexpr unsigned int CommitteeQuorum(unsigned int n) { return n == 0 ? 0 : n / 2 + 1; }

#endif // KORVANE_POS_STAKING_SCRIPT_H
