// korvane-chaintool: what the functional tests and contrib/run-regtest.sh
// need made in C++, so that no script holds curve or serialization code.
//
//   posnet -dir=<d> -nodes=<n> [-stakers=<k>] [-committee=<c>] [-weight=<w>]
//          [-chain=<name>] [-parentport=<p>] [-freecoins=<atoms>]
//          [-slotinterval=<seconds>]
//       A proof-of-stake custom chain of k stakers (default: n) whose keys
//       are made now from the strong random source: <d>/node<i>/quillon.conf
//       for i < n, each with the chain's options, every staker, and for
//       i < k this node's producer key. The files are created owner-only
//       (0600) and never overwritten; the keys appear nowhere else (not on
//       the command line, not on the output). With -parentport the chain is
//       anchored to the stand-in parent daemon on 127.0.0.1 at that port.
//       Prints the chain name.
//   spend -conf=<file> -prevout=<txid>:<n> -amount=<atoms> [-fee=<atoms>]
//         [-outputs=<m>] [-bare]
//       A transaction, as JSON {txid, hex}, spending one OP_TRUE coin worth
//       amount into m P2WSH(OP_TRUE) outputs of equal value (the fee, default
//       10000, is left over; an output of its own in the confidential
//       layout), on the chain the configuration file selects. The coin is
//       P2WSH(OP_TRUE), or with -bare a bare OP_TRUE output, as the free
//       coins (-initialfreecoins) of a chain's genesis block are.
//   blocks -out=<file> -blocks=<n>
//       Blocks 1 to n of the generated regtest chain (real keys and spends)
//       as a block file that korvaned -regtest -loadblock=<file> imports:
//       each block after the chain's message start and its size. Prints the
//       tip's hash. A regtest data directory of n blocks, pruned or not, is
//       one such import away.
//   genesis -conf=<file>
//       The chain's genesis block as JSON: its hash, the parent chain's
//       genesis hash the chain expects, and every output with
//       txid, index, value, script (hex) and whether it is a bare OP_TRUE.
//   key -conf=<file> [-count=<n>], signpsbt -conf=<file>, schnorrsign -conf=<file>
//       Test keys with their addresses, a PSBT signer and a BIP340 signer
//       (chain_tool_tx.cpp).
//   keyfile -conf=<file> -out=<file> [-count=<n>]
//       Fresh signing keys written to an owner-only file (chain_tool_net.h).
#include <test/util/chain_tool.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <common/args.h>
#include <consensus/amount.h>
#include <core_io.h>
#include <crypto/sha256.h>
#include <key.h>
#include <key_io.h>
#include <pos_producer_keys.h>
#include <primitives/chainmode.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <script/script.h>
#include <serialize.h>
#include <streams.h>
#include <test/util/chain/generated_chain.h>
#include <test/util/chain_tool_net.h>
#include <test/util/chain_tool_chain.h>
#include <bls/bls.h>
#include <tinyformat.h>
#include <univalue.h>
#include <support/cleanse.h>
#include <util/strencodings.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

/** -name=value words after the command. */
std::map<std::string, std::string> ParseWords(int argc, char* argv[])
{
    std::map<std::string, std::string> words;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.size() < 2 || arg[0] != '-') throw std::runtime_error("unexpected word " + arg);
        const size_t eq = arg.find('=');
        words[arg.substr(1, eq == std::string::npos ? std::string::npos : eq - 1)] = eq == std::string::npos ? "1" : arg.substr(eq + 1);
    }
    return words;
}

} // namespace

namespace chaintool {

std::string Word(const Words& words, const std::string& name, const std::string& fallback)
{
    auto it = words.find(name);
    return it == words.end() ? fallback : it->second;
}

int64_t IntWord(const Words& words, const std::string& name, int64_t fallback, int64_t min, int64_t max)
{
    const std::string text = Word(words, name, "");
    if (text.empty()) return fallback;
    const std::optional<int64_t> value = StrictDecimal<int64_t>(text);
    if (!value || *value < min || *value > max) {
        throw std::runtime_error(tinyformat::format("-%s must be an integer from %d to %d", name, min, max));
    }
    return *value;
}

} // namespace chaintool

namespace {

using chaintool::IntWord;
using chaintool::Word;

/** Creates path owner-only with text; refuses to replace a file. */
void WriteOwnerOnly(const std::filesystem::path& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + path.string() + " (it may exist already)");
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write " + path.string());
        }
        done += size_t(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) throw std::runtime_error("cannot write " + path.string());
}

struct Staker {
    CKey key;
    std::string spec;
};

Staker MakeStaker(int64_t weight)
{
    Staker staker;
    staker.key.MakeNewKey(/*fCompressed=*/true);
    const CPubKey pubkey = staker.key.GetPubKey();
    const SecureByteVector secret = DeriveCommitteeBlsSecret(staker.key);
    const std::vector<unsigned char> bls_pubkey = BlsPublicKeyFromSecret(secret);
    const std::vector<unsigned char> bls_pop = BlsProvePossession(secret);
    if (bls_pubkey.empty() || bls_pop.empty()) throw std::runtime_error("cannot derive a committee key");
    staker.spec = ToHexString(std::span<const unsigned char>(pubkey.begin(), pubkey.size())) + ":" + std::to_string(weight) + ":" +
                  ToHexString(bls_pubkey) + ":" + ToHexString(bls_pop);
    return staker;
}

int PosNet(const std::map<std::string, std::string>& words)
{
    const std::string dir = Word(words, "dir", "");
    if (dir.empty()) throw std::runtime_error("posnet needs -dir");
    const int64_t nodes = IntWord(words, "nodes", 1, 1, 64);
    const int64_t stakers = IntWord(words, "stakers", nodes, 1, nodes);
    const int64_t committee = IntWord(words, "committee", stakers, 1, 64);
    const int64_t weight = IntWord(words, "weight", 1000, 1, int64_t{1} << 40);
    const int64_t parent_port = IntWord(words, "parentport", 0, 0, 65535);
    const int64_t free_coins = IntWord(words, "freecoins", 0, 0, MAX_MONEY);
    const int64_t slot_interval = IntWord(words, "slotinterval", 0, 0, 3600);
    const std::string chain = Word(words, "chain", "korvaneposnet");
    for (char c : chain) {
        if (!IsDecimalDigit(c) && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z')) throw std::runtime_error("-chain must be letters and digits");
    }

    std::vector<Staker> keys;
    for (int64_t i = 0; i < stakers; ++i) keys.push_back(MakeStaker(weight));

    std::string section = "chain=" + chain + "\n\n[" + chain + "]\n";
    section += "con_pos=1\nposvrf=1\nposbls=1\npospubliccommittee=1\n";
    section += tinyformat::format("poscommitteesize=%d\n", committee);
    if (free_coins > 0) section += tinyformat::format("initialfreecoins=%d\n", free_coins);
    if (slot_interval > 0) section += tinyformat::format("posslotinterval=%d\n", slot_interval);
    if (parent_port > 0) {
        section += "con_rudezu_anchor=1\nvalidateanchor=1\n";
        section += tinyformat::format("mainchainrpchost=127.0.0.1\nmainchainrpcport=%d\n", parent_port);
        section += "mainchainrpcuser=korvane\nmainchainrpcpassword=standin\n";
    } else {
        section += "validateanchor=0\n";
    }
    for (const Staker& staker : keys) section += "staker=" + staker.spec + "\n";

    for (int64_t i = 0; i < nodes; ++i) {
        const std::filesystem::path node_dir = std::filesystem::path(dir) / ("node" + std::to_string(i));
        std::filesystem::create_directories(node_dir);
        std::filesystem::permissions(node_dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
        std::string text = section;
        if (i < stakers) text += "posproducer=1\nposproducerkey=" + EncodeSecret(keys[size_t(i)].key) + "\n";
        WriteOwnerOnly(node_dir / "quillon.conf", text);
        CleanseMemory(text.data(), text.size());
    }
    std::printf("%s\n", chain.c_str());
    return 0;
}

} // namespace

namespace chaintool {

void SelectChainOfConfig(const Words& words)
{
    const std::string conf = Word(words, "conf", "");
    if (conf.empty()) throw std::runtime_error("needs -conf");
    std::ifstream in(conf);
    if (!in) throw std::runtime_error("cannot read " + conf);
    std::map<std::string, std::map<std::string, std::vector<std::string>>> sections;
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) throw std::runtime_error("not key=value: " + line);
        sections[section][line.substr(0, eq)].push_back(line.substr(eq + 1));
    }
    using Values = std::map<std::string, std::vector<std::string>>;
    const Values& top = sections[""];
    const std::string chain = top.count("chain") ? top.at("chain").back() : "regtest";
    const Values* lists[] = {&top, &sections[chain]};
    g_args.LockSettings([&](util::Settings& settings) {
        for (const Values* values : lists) {
            for (const auto& [key, list] : *values) {
                auto& stored = settings.command_line_values[key];
                stored.clear();
                for (const std::string& value : list) stored.emplace_back(value);
            }
        }
    });
    SelectParams(chain);
}

COutPoint PrevoutWord(const Words& words)
{
    const std::string prevout = Word(words, "prevout", "");
    const size_t colon = prevout.find(':');
    const std::optional<uint32_t> n = colon == 64 ? StrictDecimal<uint32_t>(prevout.substr(65)) : std::nullopt;
    if (!n || !IsHex(prevout.substr(0, 64))) throw std::runtime_error("-prevout must be <txid>:<n>");
    return COutPoint(uint256S(prevout.substr(0, 64)), *n);
}

int PrintTransaction(const CMutableTransaction& mtx)
{
    const CTransaction tx(mtx);
    UniValue result(UniValue::VOBJ);
    result.pushKV("txid", tx.GetHash().GetHex());
    result.pushKV("hex", TransactionToHex(tx));
    std::printf("%s\n", result.write(2).c_str());
    return 0;
}

} // namespace chaintool

namespace {

using chaintool::SelectChainOfConfig;

int Spend(const std::map<std::string, std::string>& words)
{
    SelectChainOfConfig(words);
    const COutPoint prevout = chaintool::PrevoutWord(words);
    const int64_t amount = IntWord(words, "amount", 0, 1, MAX_MONEY);
    const int64_t fee = IntWord(words, "fee", 10000, 0, amount);
    const int64_t outputs = IntWord(words, "outputs", 1, 1, 1000);
    const CAsset asset = Params().GetConsensus().pegged_asset;

    CMutableTransaction mtx;
    mtx.vin.emplace_back(prevout, CScript(), CTxIn::SEQUENCE_FINAL);
    const CAmount each = (amount - fee) / outputs;
    if (each <= 0) throw std::runtime_error("the amount does not cover the fee and the outputs");
    CAmount paid = 0;
    for (int64_t i = 0; i < outputs; ++i) {
        const CAmount value = i + 1 == outputs ? amount - fee - paid : each;
        mtx.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(value), chaintool::WitnessOpTrueScript());
        paid += value;
    }
    chaintool::AddFeeOutput(mtx, fee);
    if (!words.count("bare")) chaintool::SpendWitnessOpTrue(mtx, 0);
    return chaintool::PrintTransaction(mtx);
}

int Blocks(const std::map<std::string, std::string>& words)
{
    const std::string out = Word(words, "out", "");
    if (out.empty()) throw std::runtime_error("blocks needs -out");
    GeneratedChainOptions options;
    options.height = int(IntWord(words, "blocks", 200, 1, 100000));
    options.big_block_height = options.height >= 150 ? 150 : 0;
    options.fork_height = options.height;
    options.side_branch_length = 0;
    SelectParams("regtest");
    const GeneratedChain chain = BuildGeneratedChain(options);
    std::FILE* file = std::fopen(out.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot create " + out);
    CAutoFile fileout(file, SER_STORAGE, DISK_CLIENT_VERSION);
    for (size_t h = 1; h < chain.blocks.size(); ++h) {
        const CBlock& block = chain.blocks[h];
        fileout.write(std::as_bytes(std::span(Params().MessageStart())));
        fileout << uint32_t(GetSerializeSize(block, DISK_CLIENT_VERSION));
        fileout << block;
    }
    if (std::fflush(fileout.Get()) != 0) throw std::runtime_error("cannot write " + out);
    std::printf("%s\n", chain.blocks.back().GetHash().GetHex().c_str());
    return 0;
}

int Genesis(const std::map<std::string, std::string>& words)
{
    SelectChainOfConfig(words);
    const CBlock& genesis = Params().GenesisBlock();
    UniValue result(UniValue::VOBJ);
    result.pushKV("hash", genesis.GetHash().GetHex());
    result.pushKV("parent_genesis", Params().ParentGenesisBlockHash().GetHex());
    UniValue outs(UniValue::VARR);
    for (const SharedTransaction& tx : genesis.vtx) {
        for (size_t i = 0; i < tx->vout.size(); ++i) {
            const CTxOut& out = tx->vout[i];
            UniValue o(UniValue::VOBJ);
            o.pushKV("txid", tx->GetHash().GetHex());
            o.pushKV("n", uint64_t(i));
            o.pushKV("value", out.nValue.IsExplicit() ? UniValue(out.nValue.GetAmount()) : UniValue());
            o.pushKV("script", ToHexString(std::span<const unsigned char>(out.scriptPubKey.data(), out.scriptPubKey.size())));
            o.pushKV("optrue", out.scriptPubKey == chaintool::OpTrueScript());
            outs.push_back(o);
        }
    }
    result.pushKV("outputs", outs);
    std::printf("%s\n", result.write(2).c_str());
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    umask(077);
    if (argc < 2) {
        std::fprintf(stderr, "usage: korvane-chaintool posnet|spend|blocks|genesis|key|keyfile|signpsbt|schnorrsign|templateblock|payto -option=value ...\n");
        return 1;
    }
    const std::string command = argv[1];
    try {
        const auto words = ParseWords(argc, argv);
        ECC_Start();
        std::optional<ECCVerifyHandle> verify;
        verify.emplace();
        int ret = 1;
        if (command == "posnet") {
            ret = PosNet(words);
        } else if (command == "spend") {
            ret = Spend(words);
        } else if (command == "blocks") {
            ret = Blocks(words);
        } else if (command == "genesis") {
            ret = Genesis(words);
        } else if (command == "key") {
            ret = chaintool::NewKeys(words);
        } else if (command == "signpsbt") {
            ret = chaintool::SignPsbt(words);
        } else if (command == "schnorrsign") {
            ret = chaintool::SchnorrSign(words);
        } else if (command == "keyfile") {
            SelectChainOfConfig(words);
            ret = ChainToolKeys(words, &WriteOwnerOnly);
        } else if (auto chain_ret = chaintool::RunChainCommand(command, words, SelectChainOfConfig)) {
            ret = *chain_ret;
        } else {
            std::fprintf(stderr, "Error: unknown command %s\n", command.c_str());
        }
        verify.reset();
        ECC_Stop();
        return ret;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        return 1;
    }
}
