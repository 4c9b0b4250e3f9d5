#include <test/util/chain_tool_net.h>

#include <key.h>
#include <key_io.h>
#include <pubkey.h>
#include <random.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <support/cleanse.h>
#include <tinyformat.h>
#include <univalue.h>
#include <util/strencodings.h>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

/** Writes a secret text owner-only and wipes it, whatever happens. */
void WriteSecret(OwnerOnlyFileWriter write_owner_only, const std::string& path, std::string text)
{
    try {
        write_owner_only(path, text);
    } catch (...) {
        CleanseMemory(text.data(), text.size());
        throw;
    }
    CleanseMemory(text.data(), text.size());
}

} // namespace

int ChainToolKeys(const ChainToolWords& words, OwnerOnlyFileWriter write_owner_only)
{
    const auto out = words.find("out");
    if (out == words.end() || out->second.empty()) throw std::runtime_error("keyfile needs -out");
    const auto xprv_file = words.find("xprv");
    if (xprv_file != words.end() && (xprv_file->second.empty() || xprv_file->second == out->second)) {
        throw std::runtime_error("-xprv needs a file of its own");
    }
    int64_t count = 1;
    if (const auto it = words.find("count"); it != words.end()) {
        const std::optional<int64_t> value = StrictDecimal<int64_t>(it->second);
        if (!value || *value < 1 || *value > 20) throw std::runtime_error("-count must be an integer from 1 to 20");
        count = *value;
    }

    UniValue secrets(UniValue::VARR);
    UniValue described(UniValue::VARR);
    for (int64_t i = 0; i < count; ++i) {
        CKey key;
        key.MakeNewKey(/*fCompressed=*/true);
        const CPubKey pubkey = key.GetPubKey();
        const PKHash key_hash(pubkey);
        const WitnessV0KeyHash witness_hash(key_hash);
        const CScript witness_script = GetScriptForDestination(witness_hash);
        UniValue entry(UniValue::VOBJ);
        entry.pushKV("pubkey", ToHexString(std::span<const unsigned char>(pubkey.begin(), pubkey.size())));
        entry.pushKV("p2pkh", EncodeDestination(key_hash));
        entry.pushKV("p2wpkh", EncodeDestination(witness_hash));
        entry.pushKV("p2wpkh_script", ToHexString(std::span<const unsigned char>(witness_script.data(), witness_script.size())));
        described.push_back(entry);
        secrets.push_back(EncodeSecret(key));
    }
    WriteSecret(write_owner_only, out->second, secrets.write() + "\n");
    if (xprv_file == words.end()) {
        std::printf("%s\n", described.write(2).c_str());
        return 0;
    }

    unsigned char seed[32];
    GetStrongRandBytes(seed, sizeof(seed));
    CExtendedKey master;
    master.SetSeed(std::as_bytes(std::span<const unsigned char>(seed, sizeof(seed))));
    CleanseMemory(seed, sizeof(seed));
    WriteSecret(write_owner_only, xprv_file->second, EncodeExtKey(master) + "\n");
    UniValue result(UniValue::VOBJ);
    result.pushKV("keys", described);
    result.pushKV("xpub", EncodeExtPubKey(master.Neuter()));
    std::printf("%s\n", result.write(2).c_str());
    return 0;
}
