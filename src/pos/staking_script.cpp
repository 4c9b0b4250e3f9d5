#include <pos/staking_script.h>

CScript MakeStakingScript(const CPubKey& key, uint32_t relative_lock, const std::vector<unsigned char>& bls_pubkey,
                          const std::vector<unsigned char>& bls_pop, int64_t absolute_lock)
{
    CScript script;
    script << int64_t(relative_lock) << OP_CHECKSEQUENCEVERIFY << OP_DROP;
    if (!bls_pubkey.empty()) script << bls_pubkey << OP_DROP << bls_pop << OP_DROP;
    if (absolute_lock > 0) script << absolute_lock << OP_CHECKLOCKTIMEVERIFY << OP_DROP;
    script << std::vector<unsigned char>(key.begin(), key.end()) << OP_CHECKSIG;
    return script;
}
