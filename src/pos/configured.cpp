/*
 * Puts configured stakers, genesis stakes and fixed checkpoints in place. Staker specs and genesis
 * outputs go into the registry that the caller passes in, while checkpoints live in one
 * process-wide map that is read and written under its mutex. A spec passes through splitting, hex,
 * key, weight and BLS checks in turn, and the first failure sets the error text and stops.
 */
#include <pos/configured.h>

#include <bls/bls.h>
#include <pos/stake_registry.h>
#include <pos/staking_script.h>
#include <primitives/block.h>
#include <pubkey.h>
#include <tinyformat.h>
#include <util/strencodings.h>

#include <mutex>
#include <vector>

namespace {


std::mutex g_checkpoint_mutex;
std::map<int, uint256> g_static_checkpoints;

// Splits at each colon and keeps empty fields: "ab:5:" gives "ab", "5" and "". A stray colon thus
// changes the field count, and the caller refuses the spec instead of ignoring it.
std::vector<std::string> SplitAll(const std::string& text)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t pos = text.find(':', start);
        if (pos == std::string::npos) break;
        fields.push_back(text.substr(start, pos - start));
        start = pos + 1;
    }
    fields.push_back(text.substr(start));
    return fields;
}

} // namespace

bool AddConfiguredStaker(StakeRegistry& registry, const std::string& spec, std::string& error)
{
    const std::vector<std::string> fields = SplitAll(spec);
    if (fields.size() != 2 && fields.size() != 4) {
        error = tinyformat::format("staker spec '%s' must be <pubkeyhex>:<weight> or <pubkeyhex>:<weight>:<blspubkeyhex>:<pophex>", spec);
        return false;
    }
    if (!IsHex(fields[0])) {
        error = tinyformat::format("staker pubkey '%s' is not valid hex", fields[0]);
        return false;
    }
    const std::vector<unsigned char> key_bytes = ParseHexBytes(fields[0]);
    const CPubKey key(key_bytes);
    if (!key.IsValid()) {
        error = tinyformat::format("staker pubkey '%s' is not a structurally valid public key", fields[0]);
        return false;
    }
    int64_t weight;
    if (!ParseDecimalInt64(fields[1], &weight) || weight <= 0) {
        error = tinyformat::format("staker weight '%s' must be a positive integer", fields[1]);
        return false;
    }
    if (fields.size() == 4) {
        if (!IsHex(fields[2]) || !IsHex(fields[3])) {
            error = tinyformat::format("staker BLS registration for '%s' is not valid hex", fields[0]);
            return false;
        }
        const std::vector<unsigned char> bls = ParseHexBytes(fields[2]);
        const std::vector<unsigned char> pop = ParseHexBytes(fields[3]);
        // Both sizes are checked before the proof is verified, so BlsVerify gets inputs of the
        // expected lengths.
        if (bls.size() != STAKING_BLS_PUBKEY_SIZE || pop.size() != STAKING_BLS_POP_SIZE) {
            error = tinyformat::format("staker BLS key/pop for '%s' have wrong sizes (want %d/%d bytes)", fields[0],
                                       int(STAKING_BLS_PUBKEY_SIZE), int(STAKING_BLS_POP_SIZE));
            return false;
        }
        if (!BlsVerify(bls, pop)) {
            error = tinyformat::format("staker BLS proof of possession for '%s' does not verify", fields[0]);
            return false;
        }
        // The registry is first written here, after the weight and the proof have passed; moving a
        // write above a check would leave a half-registered staker on failure.
        registry.SetConfiguredBls(key, bls);
    }
    registry.SetConfiguredWeight(key, weight);
    return true;
}

bool AddStaticCheckpoint(int height, const uint256& hash, std::string& error)
{
    if (height < 0) {
        error = "checkpoint height must be non-negative";
        return false;
    }
    std::lock_guard<std::mutex> lock(g_checkpoint_mutex);
    const auto it = g_static_checkpoints.find(height);
    // The lookup and the write share one lock, so two threads cannot both find a height free and
    // store different hashes. On conflict the earlier hash stays.
    if (it != g_static_checkpoints.end() && it->second != hash) {
        error = tinyformat::format("conflicting checkpoint at height %d", height);
        return false;
    }
    g_static_checkpoints[height] = hash;
    return true;
}

void ClearStaticCheckpoints()
{
    std::lock_guard<std::mutex> lock(g_checkpoint_mutex);
    g_static_checkpoints.clear();
}

std::map<int, uint256> GetStaticCheckpoints()
{
    std::lock_guard<std::mutex> lock(g_checkpoint_mutex);
    // The copy is made while the lock is held, so the caller can walk it without locking, but it
    // does not see later additions.
    return g_static_checkpoints;
}

void RegisterGenesisStakes(StakeRegistry& registry, const CBlock& genesis)
{
    for (const auto& tx : genesis.vtx) {
        for (const CTxOut& out : tx->vout) {
            const std::optional<StakingOutput> stake = ParseStakingOutput(out);
            if (!stake) continue;
            // The registration is read from the same output script as the stake. An empty key
            // vector stands for a stake without one.
            const std::optional<StakingBlsRegistration> bls = ParseStakingBlsRegistration(out.scriptPubKey);
            registry.AddStake(stake->staker_key, stake->amount, bls ? bls->bls_pubkey : std::vector<unsigned char>{}, 0);
        }
    }
}
