// korvane-chaintool's block and payment commands, for the functional tests
// of the blockchain, mining and proof-of-stake commands:
//
//   templateblock -template=<file> [-conf=<file>] [-script=<hex>] [-badmerkle]
//       The block a miner makes from a getblocktemplate result (the JSON in
//       <file>): a coinbase at the template's height paying coinbasevalue
//       to <script> (default: bare OP_TRUE) with the template's witness
//       commitment and the zero witness nonce, then the template's
//       transactions in their order, the header from the template (version,
//       previousblockhash, curtime, bits) and a nonce that meets the target.
//       -badmerkle writes a wrong merkle root (and still meets the target).
//       The chain is regtest unless -conf selects another. Prints JSON
//       {hash, hex, header}: header is the header's own serialization.
//   payto -conf=<file> -prevout=<txid>:<n> -amount=<atoms> -script=<hex>
//         -value=<atoms> [-fee=<atoms>] [-bare] [-keyconf=<file>]
//       A transaction, as JSON {txid, hex}, spending one OP_TRUE coin worth
//       amount (P2WSH(OP_TRUE), or a bare OP_TRUE with -bare) into an output
//       of value paying <script>, then the rest less the fee (default
//       10000) to P2WSH(OP_TRUE) at index 1; in the confidential layout the
//       fee is an output of its own. With -keyconf the coin is instead a
//       pay-to-public-key output of the producer key (posproducerkey=) that
//       <file> holds, and the input is signed with that key: the key stays
//       in its owner-only file, never on the command line or the output.
#include <test/util/chain_tool_chain.h>

#include <test/util/chain_tool.h>

#include <chainparams.h>
#include <coins.h>
#include <consensus/amount.h>
#include <consensus/merkle.h>
#include <core_io.h>
#include <crypto/sha256.h>
#include <key.h>
#include <key_io.h>
#include <pos/policy_asset.h>
#include <pow.h>
#include <primitives/block.h>
#include <primitives/chainmode.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <script/sign.h>
#include <script/signingprovider.h>
#include <serialize.h>
#include <streams.h>
#include <support/cleanse.h>
#include <univalue.h>
#include <util/strencodings.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace chaintool {
namespace {

std::string Word(const Words& words, const std::string& name)
{
    auto it = words.find(name);
    return it == words.end() ? std::string() : it->second;
}

int64_t Number(const Words& words, const std::string& name, std::optional<int64_t> fallback, int64_t min, int64_t max)
{
    const std::string text = Word(words, name);
    if (text.empty() && fallback) return *fallback;
    const std::optional<int64_t> value = StrictDecimal<int64_t>(text);
    if (!value || *value < min || *value > max) {
        throw std::runtime_error("-" + name + " must be an integer from " + std::to_string(min) + " to " + std::to_string(max));
    }
    return *value;
}

CScript HexScript(const std::string& text, const std::string& name)
{
    if (!IsHex(text)) throw std::runtime_error("-" + name + " must be hex");
    const std::vector<unsigned char> bytes = ParseHexBytes(text);
    return CScript(bytes.begin(), bytes.end());
}

UniValue ReadJsonFile(const std::string& path)
{
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    UniValue value;
    if (!value.read(text.str())) throw std::runtime_error(path + " is not JSON");
    return value;
}

uint256 HashField(const UniValue& tmpl, const std::string& key)
{
    uint256 hash;
    if (!ParseHashText(tmpl[key].get_str(), hash)) throw std::runtime_error("the template's " + key + " is no hash");
    return hash;
}

/** The producer key that a node's configuration file holds. */
CKey ProducerKeyOf(const std::string& path)
{
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::string line;
    CKey key;
    while (std::getline(in, line)) {
        static const std::string prefix = "posproducerkey=";
        if (line.compare(0, prefix.size(), prefix) == 0) key = DecodeSecret(line.substr(prefix.size()));
        CleanseMemory(line.data(), line.size());
    }
    if (!key.IsValid()) throw std::runtime_error(path + " holds no valid posproducerkey");
    return key;
}

std::string Serialized(const CBlock& block)
{
    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
    stream << block;
    return ToHexString(stream.unread());
}

std::string SerializedHeader(const CBlockHeader& header)
{
    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
    stream << header;
    return ToHexString(stream.unread());
}

int TemplateBlock(const Words& words, const SelectChain& select_chain)
{
    if (Word(words, "conf").empty()) {
        SelectParams("regtest");
    } else {
        select_chain(words);
    }
    const std::string path = Word(words, "template");
    if (path.empty()) throw std::runtime_error("templateblock needs -template");
    const UniValue tmpl = ReadJsonFile(path);
    const CScript payee = Word(words, "script").empty() ? OpTrueScript() : HexScript(Word(words, "script"), "script");
    const Consensus::Params& consensus = Params().GetConsensus();

    CBlock block;
    block.nVersion = tmpl["version"].getInt<int32_t>();
    block.hashPrevBlock = HashField(tmpl, "previousblockhash");
    block.nTime = uint32_t(tmpl["curtime"].getInt<int64_t>());
    const std::string bits = tmpl["bits"].get_str();
    if (bits.size() != 8 || !IsHex(bits)) throw std::runtime_error("the template's bits are not 8 hex digits");
    block.nBits = uint32_t(std::stoul(bits, nullptr, 16));
    const int64_t height = tmpl["height"].getInt<int64_t>();
    if (g_con_blockheightinheader) block.nHeight = uint32_t(height);

    CMutableTransaction coinbase;
    coinbase.vin.emplace_back(COutPoint(), CScript() << height << OP_0);
    const CAsset asset = g_policy_asset;
    coinbase.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(tmpl["coinbasevalue"].getInt<int64_t>()), payee);
    const UniValue& commitment = tmpl["default_witness_commitment"];
    if (commitment.isStr()) {
        coinbase.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(0), HexScript(commitment.get_str(), "default_witness_commitment"));
        coinbase.witness.vtxinwit.resize(1);
        coinbase.witness.vtxinwit[0].scriptWitness.stack = {std::vector<unsigned char>(32, 0)};
    }
    block.vtx.push_back(MakeTransactionRef(std::move(coinbase)));
    for (const UniValue& entry : tmpl["transactions"].getValues()) {
        CMutableTransaction tx;
        if (!DecodeHexTransaction(tx, entry["data"].get_str())) throw std::runtime_error("a template transaction does not decode");
        block.vtx.push_back(MakeTransactionRef(std::move(tx)));
    }
    block.hashMerkleRoot = BlockMerkleRoot(block);
    if (words.count("badmerkle")) block.hashMerkleRoot = uint256S("01");
    while (!CheckProofOfWork(block.GetHash(), block.nBits, consensus)) {
        if (block.nNonce == std::numeric_limits<uint32_t>::max()) throw std::runtime_error("no nonce meets the target");
        ++block.nNonce;
    }
    UniValue result(UniValue::VOBJ);
    result.pushKV("hash", block.GetHash().GetHex());
    result.pushKV("hex", Serialized(block));
    result.pushKV("header", SerializedHeader(block.GetBlockHeader()));
    std::printf("%s\n", result.write(2).c_str());
    return 0;
}

int PayTo(const Words& words, const SelectChain& select_chain)
{
    select_chain(words);
    const COutPoint prevout = PrevoutWord(words);
    const int64_t amount = Number(words, "amount", std::nullopt, 1, MAX_MONEY);
    const int64_t value = Number(words, "value", std::nullopt, 0, amount);
    const int64_t fee = Number(words, "fee", 10000, 0, amount - value);
    const CScript script = HexScript(Word(words, "script"), "script");
    const CAsset asset = Params().GetConsensus().pegged_asset;

    CMutableTransaction mtx;
    mtx.vin.emplace_back(prevout, CScript(), CTxIn::SEQUENCE_FINAL);
    mtx.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(value), script);
    if (amount - value - fee > 0) mtx.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(amount - value - fee), WitnessOpTrueScript());
    AddFeeOutput(mtx, fee);
    const std::string key_conf = Word(words, "keyconf");
    if (!key_conf.empty()) {
        const CKey key = ProducerKeyOf(key_conf);
        const CPubKey pubkey = key.GetPubKey();
        const CScript spent = CScript() << std::vector<unsigned char>(pubkey.begin(), pubkey.end()) << OP_CHECKSIG;
        FillableSigningProvider provider;
        provider.AddKey(key);
        std::map<COutPoint, Coin> coins;
        coins.emplace(mtx.vin[0].prevout, Coin(CTxOut(CBlindableAsset(asset), CBlindableValue(amount), spent), 1, false));
        std::map<int, bilingual_str> errors;
        if (!SignTransactionInputs(mtx, provider, coins, SIGHASH_ALL, Params().GenesisBlock().GetHash(), errors)) {
            throw std::runtime_error("cannot sign the input with the key of " + key_conf);
        }
    } else if (!words.count("bare")) {
        SpendWitnessOpTrue(mtx, 0);
    }
    return PrintTransaction(mtx);
}

} // namespace

std::optional<int> RunChainCommand(const std::string& command, const Words& words, const SelectChain& select_chain)
{
    if (command == "templateblock") return TemplateBlock(words, select_chain);
    if (command == "payto") return PayTo(words, select_chain);
    return std::nullopt;
}

} // namespace chaintool
