#include <pos/stake_registry.h>

StakeRegistry& StakeRegistry::Instance()
{
    static StakeRegistry registry;
    return registry;
}

void StakeRegistry::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_configured_weight.clear();
    m_configured_bls.clear();
}

void StakeRegistry::SetConfiguredWeight(const CPubKey& key, int64_t weight)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_configured_weight[key] = weight;
}

void StakeRegistry::SetConfiguredBls(const CPubKey& key, const std::vector<unsigned char>& bls_pubkey)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_configured_bls[key] = bls_pubkey;
}

std::map<CPubKey, int64_t> StakeRegistry::GetConfiguredWeights() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_configured_weight;
}

std::map<CPubKey, std::vector<unsigned char>> StakeRegistry::GetConfiguredBls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_configured_bls;
}
