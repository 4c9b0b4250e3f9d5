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
//   schnorrsign -conf=<file>
//       Reads a 32-byte message in hex (first line of standard input) and a
//       WIF key (second line; off the command line), and prints the BIP340
//       signature of the message under the key's x-only form, 64 bytes in
//       hex (fresh auxiliary randomness for each signature).
#include <test/util/chain_tool.h>

#include <key.h>
#include <key_io.h>
#include <psbt.h>
#include <random.h>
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

/** Standard input's non-empty lines, trimmed; the read buffer is wiped
 *  (it may hold keys). */
std::vector<std::string> InputLines()
{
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
    return lines;
}

/** line (numbered for errors by number only: its text is a secret) as a
 *  private key, the line wiped. */
CKey SecretLine(std::string& line, size_t number)
{
    const CKey key = DecodeSecret(line);
    CleanseMemory(line.data(), line.size());
    if (!key.IsValid()) throw std::runtime_error("line " + std::to_string(number) + " is not a private key of this chain");
    return key;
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
    std::vector<std::string> lines = InputLines();
    if (lines.empty()) throw std::runtime_error("signpsbt reads a Base64 PSBT and WIF keys from standard input");

    FillableSigningProvider provider;
    for (size_t i = 1; i < lines.size(); ++i) {
        const CKey key = SecretLine(lines[i], i + 1);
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

int SchnorrSign(const Words& words)
{
    SelectChainOfConfig(words);
    std::vector<std::string> lines = InputLines();
    if (lines.size() != 2) {
        for (std::string& line : lines) CleanseMemory(line.data(), line.size());
        throw std::runtime_error("schnorrsign reads a 32-byte message in hex and a WIF key from standard input");
    }
    const CKey key = SecretLine(lines[1], 2);
    if (lines[0].size() != 64 || !IsHex(lines[0])) throw std::runtime_error("the message must be 32 bytes in hex");
    const std::vector<unsigned char> message = ParseHexBytes(lines[0]);
    uint256 aux;
    GetStrongRandBytes(aux.begin(), int(aux.size()));
    std::vector<unsigned char> sig(64);
    if (!key.SignSchnorr(uint256(std::span<const unsigned char>(message)), sig, /*merkle_root=*/nullptr, aux)) {
        throw std::runtime_error("cannot sign with the key");
    }
    std::printf("%s\n", Hex(sig).c_str());
    return 0;
}

} // namespace chaintool
