// Genesis block construction shared by every chain.
#include <chainparams.h>
#include <chainparams_internal.h>

#include <consensus/merkle.h>
#include <crypto/sha256.h>
#include <primitives/confidential.h>
#include <tinyformat.h>
#include <util/strencodings.h>

#include <string_view>

namespace {

// The parent-style genesis coinbase: its 69-byte text and the 65-byte
// uncompressed key it pays. The key's x is the first SHA-256 of
// "korvane parent-style genesis key:<n>" that lies on the curve (even y),
// so its output can never be spent.
constexpr std::string_view PARENT_GENESIS_TEXT = "Korvane 2026: one coinbase for parent-style main, signet and regtest.";
// Guards the genesis hash, which covers this text. 69 bytes also stay under 76, so the push in the
// input script needs a single length byte.
static_assert(PARENT_GENESIS_TEXT.size() == 69);
constexpr const char* PARENT_GENESIS_KEY =
    "045ade29d8df30eddc31adb1513916a6a1d804002c0d73b9e750ac578b414dd21f"
    "dfa15ad7915132ed76ec048c665fc66b2ec5f44d555058728eb0ed94d4f7e306";

std::string LowerHex(const CScript& script)
{
    return ToHexString(std::span<const uint8_t>(script.data(), script.size()));
}

} // namespace

// Builds a block with one coinbase transaction. g_signed_blocks and consensus.signblockscript have
// to be set before the call, because the proof depends on them.
CBlock CreateGenesisBlock(const Consensus::Params& consensus, const CScript& input_script, const CScript& output_script,
                          uint32_t time, uint32_t nonce, uint32_t bits, CAmount reward)
{
    CMutableTransaction tx;
    tx.nVersion = 1;
    tx.vin.resize(1);
    tx.vin[0].scriptSig = input_script;
    tx.vout.emplace_back(CBlindableAsset(CAsset()), CBlindableValue(reward), output_script);

    CBlock genesis;
    genesis.nVersion = 1;
    genesis.nTime = time;
    genesis.nBits = bits;
    genesis.nNonce = nonce;
    genesis.vtx.push_back(MakeTransactionRef(std::move(tx)));
    genesis.hashPrevBlock.SetNull();
    // Covers vtx as it stands here, so it has to follow the push; whoever adds a transaction later
    // needs a new root.
    genesis.hashMerkleRoot = BlockMerkleRoot(genesis);
    if (g_signed_blocks) genesis.proof = CProof(consensus.signblockscript, CScript());
    return genesis;
}

CBlock CreateParentStyleGenesisBlock(uint32_t time, uint32_t nonce, uint32_t bits, CAmount reward,
                                     const Consensus::Params& consensus)
{
    // The first push is 486604799 as a script number whatever bits the header carries.
    const std::vector<unsigned char> first{0xff, 0xff, 0x00, 0x1d};
    // Pushed as a one-byte vector to get the bytes 01 04; streaming the integer 4 would give the
    // opcode OP_4 and another hash. The first push is little-endian: ff ff 00 1d reads as
    // 0x1d00ffff, which is 486604799.
    const std::vector<unsigned char> second{0x04};
    const std::vector<unsigned char> text(PARENT_GENESIS_TEXT.begin(), PARENT_GENESIS_TEXT.end());
    const CScript input_script = CScript() << first << second << text;
    const CScript output_script = CScript() << ParseHexBytes(PARENT_GENESIS_KEY) << OP_CHECKSIG;
    return CreateGenesisBlock(consensus, input_script, output_script, time, nonce, bits, reward);
}

std::optional<uint256> chainparams_internal::BuildArgumentGenesis(CBlock& genesis, const Consensus::Params& consensus,
                                                                   const std::string& network_id)
{
    constexpr uint32_t time = REGTEST_GENESIS_TIME;
    constexpr uint32_t nonce = REGTEST_GENESIS_NONCE;
    constexpr uint32_t bits = REGTEST_GENESIS_BITS;
    // The parent-style transaction does not depend on the arguments, so there is no commitment to
    // return and nothing for an issuance to spend.
    if (consensus.genesis_style == "rudezu") {
        genesis = CreateParentStyleGenesisBlock(time, nonce, bits, 50 * COIN, consensus);
        return std::nullopt;
    }
    Require(consensus.genesis_style == "quillon", tinyformat::format("Invalid -genesis_style (%s)", consensus.genesis_style));
    const uint256 commitment = CommitToArguments(consensus, network_id);
    const CScript input_script = CScript() << std::vector<unsigned char>(commitment.begin(), commitment.end());
    // The coinbase pays 0 to OP_RETURN, so it creates no money; the commitment in its input is
    // what sets one argument set's transaction apart from another's.
    genesis = CreateGenesisBlock(consensus, input_script, CScript() << OP_RETURN, time, nonce, bits, 0);
    return commitment;
}

// Hashes name, fedpeg hex and signblock hex in this order with no separators. The hex text is
// hashed, not the raw bytes: a signblockscript of OP_TRUE, byte 51, adds the two characters 51.
// Changing the order or the text changes the commitment, and with it the genesis and the assets
// derived from it.
uint256 CommitToArguments(const Consensus::Params& consensus, const std::string& chain_name)
{
    const std::string fedpeg_hex = LowerHex(consensus.fedpeg_script);
    const std::string signblock_hex = LowerHex(consensus.signblockscript);
    CSHA256 sha;
    sha.Write(reinterpret_cast<const unsigned char*>(chain_name.data()), chain_name.size());
    sha.Write(reinterpret_cast<const unsigned char*>(fedpeg_hex.data()), fedpeg_hex.size());
    sha.Write(reinterpret_cast<const unsigned char*>(signblock_hex.data()), signblock_hex.size());
    uint256 commitment;
    sha.Finalize(commitment.begin());
    return commitment;
}
