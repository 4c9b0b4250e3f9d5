// korvane-chaintool's transaction commands: test keys with the addresses a
// script pays them at, and the signer of partially signed transactions
// that the node itself never is (a wallet is).
//
//   key -conf=<file> [-count=<n>]
//       n (default 1) keys made now from the strong random source, as a
//       JSON array of {wif, pubkey, xonly, address, confidential_address,
//       blinding_pubkey, scriptPubKey}: address is the key's witness
//       key-hash address, confidential_address the same with a fresh
//       blinding key; xonly is the key's 32-byte x-only form. They are test
//       keys: the output carries the private key by design.
//   signpsbt -conf=<file>
//       Reads a Base64 PSBT (first line of standard input) and WIF keys
//       (one per further line; the keys stay off the command line), signs
//       every input the keys can sign with SIGHASH_ALL, leaves finalizing
//       to the finalizer, and prints the PSBT in Base64.
#include <test/util/chain_tool.h>

#include <key.h>
#include <key_io.h>
#include <psbt.h>
#include <pubkey.h>
#include <script/destination_io.h>
#include <script/interpreter.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <support/cleanse.h>
#include <univalue.h>
#include <util/strencodings.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace chaintool {

namespace {

std::string Hex(std::span<const unsigned char> bytes) { return ToHexString(bytes); }

/** Drops a line's trailing carriage return and blanks. */
std::string Trimmed(std::string line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    return line;
}

} // namespace

int NewKeys(const Words& words)
{
    SelectChainOfConfig(words);
    const int64_t count = IntWord(words, "count", 1, 1, 100);
    UniValue keys(UniValue::VARR);
    for (int64_t i = 0; i < count; ++i) {
        CKey key;
        key.MakeNewKey(/*fCompressed=*/true);
        const CPubKey pubkey = key.GetPubKey();
        CKey blinding;
        blinding.MakeNewKey(/*fCompressed=*/true);

        const WitnessV0KeyHash plain{PKHash(pubkey)};
        WitnessV0KeyHash confidential = plain;
        confidential.blinding_pubkey = blinding.GetPubKey();
        const CScript script = GetScriptForDestination(plain);

        UniValue entry(UniValue::VOBJ);
        entry.pushKV("wif", EncodeSecret(key));
        entry.pushKV("pubkey", Hex(std::span<const unsigned char>(pubkey.begin(), pubkey.size())));
        entry.pushKV("xonly", Hex(std::span<const unsigned char>(pubkey.begin() + 1, pubkey.size() - 1)));
        entry.pushKV("address", EncodeDestination(plain));
        entry.pushKV("confidential_address", EncodeDestination(confidential));
        entry.pushKV("blinding_pubkey", Hex(std::span<const unsigned char>(confidential.blinding_pubkey.begin(), confidential.blinding_pubkey.size())));
        entry.pushKV("scriptPubKey", Hex(std::span<const unsigned char>(script.data(), script.size())));
        keys.push_back(entry);
    }
    std::printf("%s\n", keys.write(2).c_str());
    return 0;
}

int SignPsbt(const Words& words)
{
    SelectChainOfConfig(words);
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = Trimmed(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (!line.empty()) lines.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    CleanseMemory(text.data(), text.size());
    if (lines.empty()) throw std::runtime_error("signpsbt reads a Base64 PSBT and WIF keys from standard input");

    FillableSigningProvider provider;
    for (size_t i = 1; i < lines.size(); ++i) {
        const CKey key = DecodeSecret(lines[i]);
        CleanseMemory(lines[i].data(), lines[i].size());
        // The line's number only: the text is a secret.
        if (!key.IsValid()) throw std::runtime_error("line " + std::to_string(i + 1) + " is not a private key of this chain");
        provider.AddKeyPubKey(key, key.GetPubKey());
    }

    PartiallySignedTx psbt;
    std::string error;
    if (!PsbtFromBase64(psbt, lines[0], error)) throw std::runtime_error("PSBT decode failed: " + error);
    const PrecomputedSighashData txdata = PrecomputePsbtSighashData(psbt);
    for (size_t i = 0; i < psbt.inputs.size(); ++i) {
        (void)SignOnePsbtInput(provider, psbt, int(i), &txdata, SIGHASH_ALL, /*out=*/nullptr, /*finalize=*/false);
    }
    std::printf("%s\n", EncodePsbtBase64(psbt).c_str());
    return 0;
}

} // namespace chaintool
