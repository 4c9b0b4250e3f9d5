// Block and header JSON, shared by getblock, getblockheader and REST, and
// the two commands. g_chain_lock is held only for the index reads, the
// reload of a trimmed entry into a scratch copy and the disk reads; the
// JSON is built on copies with the lock released.
#include <rpc/blockchain.h>

#include <chain.h>
#include <chainparams_globals.h>
#include <core_io.h>
#include <node/blockstorage.h>
#include <primitives/block.h>
#include <primitives/chainmode.h>
#include <rpc/blockchain_commands.h>
#include <rpc/server.h>
#include <rpc/server_util.h>
#include <serialize.h>
#include <streams.h>
#include <tinyformat.h>
#include <undo.h>
#include <util/strencodings.h>
#include <validation_chainstate.h>

#include <algorithm>
#include <optional>

using namespace rpc_blockchain;

namespace {

/** The figures of an entry that validation may change, read together. */
struct HeaderCopy {
    // These three are filled from the full entry and keep their default value when it lacks that
    // part. BlockHeaderToJson therefore tests the value itself, as in dynafed.IsNull(), and has no
    // pointer to follow once the lock is gone.
    CProof proof;
    DynamicFederationParams dynafed;
    CWitnessStack witness;
    // Tells an unknown certification state from a negative one. certified is true only if this is
    // true too, and both stay false when g_con_pos is off.
    bool certified_known{false};
    bool certified{false};
    // Negative means that no quorum figure exists for the block; BlockHeaderToJson then leaves out
    // the posquorum key instead of printing -1.
    int32_t quorum{-1};
};

// Gathers these figures under one hold of the lock and returns them by value, so the caller gets a
// matching set and can format it at leisure. It takes the lock itself, which is why
// BlockHeaderToJson calls it before doing anything else.
HeaderCopy CopyFullHeader(node::BlockManager& blockman, const CBlockIndex& entry)
{
    ChainLock lock(g_chain_lock);
    HeaderCopy copy;
    // A trimmed entry is read back into a scratch entry that lives for this
    // call only, so old headers never grow the in-memory index.
    CBlockIndex scratch;
    // The result may point at scratch, so it is good only until this function returns. The parts
    // are copied out below for that reason; keeping a pointer to one of them would leave it
    // dangling.
    const CBlockIndex* full = entry.untrim_to(blockman, scratch);
    // Each part is tested first because an entry need not have it: a header carrying dynamic
    // parameters and one carrying a proof fill different members.
    if (full->proof) copy.proof = *full->proof;
    if (full->m_dynafed_params) copy.dynafed = *full->m_dynafed_params;
    if (full->m_signblock_witness) copy.witness = *full->m_signblock_witness;
    if (g_con_pos) {
        // The certification flags are read from the entry itself, not from the copy that was read
        // back, and both under the same lock so that they agree with each other.
        copy.certified_known = entry.m_pos_certified_known;
        // The flag counts for nothing until it is known, so an unknown state gives false. A reader
        // of the JSON has to look at poscertifiedknown before taking poscertified=false as an
        // answer.
        copy.certified = entry.m_pos_certified_known && entry.m_pos_certified;
        if (g_pos_public_committee) {
            // With a public committee the quorum that applies to a block is stored on its parent,
            // as the parent's next quorum. The first block has no parent and gets -1.
            copy.quorum = entry.pprev ? entry.pprev->m_next_quorum : -1;
        } else {
            // A strict majority of the fixed committee: size 4 gives 4 / 2 + 1 = 3 and size 5 also
            // gives 3. The lower bound of 1 turns a zero or negative size into a quorum of 1.
            copy.quorum = std::max(1, g_pos_committee_size) / 2 + 1;
        }
    }
    return copy;
}

// Keeps the order of the items. An empty list gives an empty array, so extension_space is still
// present in the output with nothing in it.
UniValue HexArray(const std::vector<std::vector<unsigned char>>& items)
{
    UniValue out(UniValue::VARR);
    for (const auto& item : items) out.push_back(ToHex(item));
    return out;
}

// Builds help text for getblock (block true) and getblockheader (block false). It emits no values:
// those come from BlockHeaderToJson and BlockToJson, so a key added there shows up in the help
// only if it is described here as well.
std::vector<RPCResult> HeaderResultFields(bool block)
{
    std::vector<RPCResult> fields{
        {RPCResult::Type::STR_HEX, "hash", "the block hash (same as provided)"},
        {RPCResult::Type::NUM, "confirmations", "The number of confirmations, or -1 if the block is not on the main chain"},
    };
    // These three need the transactions, so BlockToJson adds them and a header query does not have
    // them.
    if (block) {
        fields.push_back({RPCResult::Type::NUM, "size", "The block size"});
        fields.push_back({RPCResult::Type::NUM, "strippedsize", "The block size excluding witness data"});
        fields.push_back({RPCResult::Type::NUM, "weight", "The block weight as defined in BIP 141"});
    }
    fields.push_back({RPCResult::Type::NUM, "height", "The block height or index"});
    fields.push_back({RPCResult::Type::NUM, "version", "The block version"});
    fields.push_back({RPCResult::Type::STR_HEX, "versionHex", "The block version formatted in hexadecimal"});
    fields.push_back({RPCResult::Type::STR_HEX, "merkleroot", "The merkle root"});
    if (block) {
        // This is the shape for verbosity 1. The higher levels return objects under the same key,
        // and getblock describes those separately.
        fields.push_back({RPCResult::Type::ARR, "tx", "The transaction ids", {{RPCResult::Type::STR_HEX, "", "The transaction id"}}});
    }
    fields.push_back({RPCResult::Type::TIMESTAMP, "time", "The block time expressed in " + UNIX_EPOCH_TIME});
    fields.push_back({RPCResult::Type::TIMESTAMP, "mediantime", "The median block time expressed in " + UNIX_EPOCH_TIME});
    fields.push_back({RPCResult::Type::NUM, "nonce", "The nonce"});
    fields.push_back({RPCResult::Type::STR_HEX, "bits", "The bits"});
    fields.push_back({RPCResult::Type::NUM, "difficulty", "The difficulty"});
    fields.push_back({RPCResult::Type::STR_HEX, "chainwork", block ? "Expected number of hashes required to produce the chain up to this block (in hex)"
                                                                    : "Expected number of hashes required to produce the current chain"});
    fields.push_back({RPCResult::Type::NUM, "nTx", "The number of transactions in the block"});
    fields.push_back({RPCResult::Type::STR, "signblock_witness_asm", "ASM of sign block witness data"});
    fields.push_back({RPCResult::Type::STR_HEX, "signblock_witness_hex", "Hex of sign block witness data"});
    fields.push_back({RPCResult::Type::OBJ, "dynamic_parameters", "Dynamic federation parameters in the block, if any",
        {
            {RPCResult::Type::OBJ, "current", "enforced dynamic federation parameters. The signblockscript is published for each block, while others are published only at epoch start",
                {
                    {RPCResult::Type::STR_HEX, "signblockscript", "signblock script"},
                    {RPCResult::Type::NUM, "max_block_witness", "Maximum serialized size of the block witness stack"},
                    {RPCResult::Type::STR_HEX, "fedpegscript", "fedpeg script"},
                    {RPCResult::Type::ARR, "extension_space", "array of hex-encoded strings", {{RPCResult::Type::ELLIPSIS, "", ""}}},
                }},
            {RPCResult::Type::OBJ, "proposed", "Proposed parameters. Uninforced. Must be published in full",
                {{RPCResult::Type::ELLIPSIS, "", "same entries as current"}}},
        }});
    // Both links are optional: the first block has no predecessor, while the tip and blocks off
    // the main chain have no successor to report.
    fields.push_back({RPCResult::Type::STR_HEX, "previousblockhash", /*optional=*/true, "The hash of the previous block (if available)"});
    fields.push_back({RPCResult::Type::STR_HEX, "nextblockhash", /*optional=*/true, "The hash of the next block (if available)"});
    return fields;
}

} // namespace

// The set of keys grows with the type: a null entry has just its type, a compact one adds the
// roots and the signing fields, and a full one adds the fedpeg fields and the extension space.
// Callers should look at "type" before reading the rest.
UniValue DynaFedParamEntryToJson(const ConsensusParamEntry& entry)
{
    UniValue ret(UniValue::VOBJ);
    switch (entry.m_type) {
    // Returns before a root is calculated, as a null entry has no parameters to show.
    case ConsensusParamEntry::NULL_PARAMS: ret.pushKV("type", "null"); return ret;
    case ConsensusParamEntry::COMPACT_PARAMS: ret.pushKV("type", "compact"); break;
    // Whatever is neither null nor compact is printed as full.
    default: ret.pushKV("type", "full"); break;
    }
    ret.pushKV("root", entry.CalculateRoot().GetHex());
    ret.pushKV("signblockscript", ToHex(entry.m_signblockscript));
    ret.pushKV("max_block_witness", uint64_t(entry.m_max_block_witness));
    if (entry.m_type == ConsensusParamEntry::COMPACT_PARAMS) {
        // A compact entry reports the extra root it has stored and stops here, without the fedpeg
        // and extension fields. A full entry takes the other path and calculates that root
        // instead.
        ret.pushKV("extra_root", entry.m_extra_root.GetHex());
        return ret;
    }
    ret.pushKV("extra_root", entry.CalculateExtraRoot().GetHex());
    ret.pushKV("fedpeg_program", ToHex(entry.m_fedpeg_program));
    ret.pushKV("fedpegscript", ToHex(entry.m_fedpegscript));
    ret.pushKV("extension_space", HexArray(entry.m_extension_space));
    return ret;
}

// The two halves are converted independently, so their types can differ, for example a compact
// current entry beside a null proposed one.
UniValue DynaFedParamsToJson(const DynamicFederationParams& params)
{
    UniValue ret(UniValue::VOBJ);
    ret.pushKV("current", DynaFedParamEntryToJson(params.m_current));
    ret.pushKV("proposed", DynaFedParamEntryToJson(params.m_proposed));
    return ret;
}

// tip may be null, in which case the block shows -1 confirmations and no next block. The caller
// should take tip and entry under a single hold of the lock, so that the position reported belongs
// to one state of the chain.
UniValue BlockHeaderToJson(node::BlockManager& blockman, const CBlockIndex* tip, const CBlockIndex& entry)
{
    const HeaderCopy full = CopyFullHeader(blockman, entry);

    int confirmations = -1;
    // Main chain membership is tested through the successor: the tip's ancestor one height up must
    // have this very entry as its parent. With the tip at 110 and the entry at 100, block 101
    // points back to it and the count is 110 - 100 + 1 = 11. A side block at height 100 fails the
    // pointer comparison and keeps -1.
    const CBlockIndex* next = tip ? tip->GetAncestor(entry.nHeight + 1) : nullptr;
    if (next && next->pprev == &entry) {
        confirmations = tip->nHeight - entry.nHeight + 1;
    } else {
        // The ancestor found belongs to another branch, so it is dropped; otherwise nextblockhash
        // would name a block that does not build on this one. The tip has no ancestor above itself
        // and also lands here, where it gets its count of 1.
        next = nullptr;
        if (tip == &entry) confirmations = 1;
    }

    UniValue result(UniValue::VOBJ);
    result.pushKV("hash", entry.GetBlockHash().GetHex());
    result.pushKV("confirmations", confirmations);
    result.pushKV("height", entry.nHeight);
    result.pushKV("version", entry.nVersion);
    // The cast makes a negative version print as its 32-bit pattern: -1 becomes ffffffff and 1
    // becomes 00000001.
    result.pushKV("versionHex", tinyformat::format("%08x", uint32_t(entry.nVersion)));
    result.pushKV("merkleroot", entry.hashMerkleRoot.GetHex());
    result.pushKV("time", entry.GetBlockTime());
    result.pushKV("mediantime", entry.GetMedianTimePast());
    if (g_con_rudezu_anchor) {
        result.pushKV("anchorheight", uint64_t(entry.m_anchor_height));
        result.pushKV("anchorhash", entry.m_anchor_hash.GetHex());
    }
    if (g_con_pos) {
        // The quorum was worked out in CopyFullHeader, along with the two flags, so what is left
        // here is choosing whether to show it.
        result.pushKV("poscountersigs", int(entry.m_pos_countersigs));
        if (full.quorum >= 0) result.pushKV("posquorum", full.quorum);
        result.pushKV("poscertified", full.certified);
        result.pushKV("poscertifiedknown", full.certified_known);
    }
    if (g_signed_blocks) {
        // A signed block is authorised in one of two ways. Without dynamic parameters the header
        // has a proof, whose solution and challenge are scripts; with them it has a witness stack.
        // The key signblock_witness_hex is used by both, with a hex string here and the value of
        // WitnessStackToJson below.
        if (full.dynafed.IsNull()) {
            result.pushKV("signblock_witness_asm", ScriptToAsmString(full.proof.solution));
            result.pushKV("signblock_witness_hex", ToHex(full.proof.solution));
            result.pushKV("signblock_challenge", ToHex(full.proof.challenge));
        } else {
            result.pushKV("signblock_witness_hex", WitnessStackToJson(full.witness.stack));
            result.pushKV("dynamic_parameters", DynaFedParamsToJson(full.dynafed));
        }
    } else {
        // Chains without signed blocks show the proof-of-work figures instead, so a client finds
        // either these keys or the signing ones.
        result.pushKV("nonce", uint64_t(entry.nNonce));
        result.pushKV("bits", tinyformat::format("%08x", entry.nBits));
        result.pushKV("difficulty", GetDifficulty(&entry));
        result.pushKV("chainwork", entry.nChainWork.GetHex());
    }
    result.pushKV("nTx", uint64_t(entry.nTx));
    if (entry.pprev) result.pushKV("previousblockhash", entry.pprev->GetBlockHash().GetHex());
    if (next) result.pushKV("nextblockhash", next->GetBlockHash().GetHex());
    return result;
}

// block must be the data of entry, because the header part is taken from the index and the
// transactions from block, with no comparison of the two. Do not call it for raw output; it builds
// the whole object.
UniValue BlockToJson(node::BlockManager& blockman, const CBlock& block, const CBlockIndex* tip, const CBlockIndex& entry,
                     BlockTxDetail detail)
{
    UniValue result = BlockHeaderToJson(blockman, tip, entry);
    // Weight counts the bytes outside the witness four times and witness bytes once, written as
    // stripped * 3 + size. With 200 stripped bytes and 300 in total that is 600 + 300 = 900, the
    // same as 200 * 4 + 100.
    const uint64_t stripped = GetSerializeSize(block, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS);
    const uint64_t size = GetSerializeSize(block, NET_PROTOCOL_VERSION);
    result.pushKV("strippedsize", stripped);
    result.pushKV("size", size);
    result.pushKV("weight", stripped * 3 + size);

    UniValue txs(UniValue::VARR);
    if (detail == BlockTxDetail::IDS) {
        // Listing ids needs no undo data, so this branch neither takes the lock nor reads the
        // disk.
        for (const auto& tx : block.vtx) txs.push_back(tx->GetHash().GetHex());
    } else {
        CBlockUndo undo;
        bool have_undo;
        {
            ChainLock lock(g_chain_lock);
            // The pruning test comes first so that no read is tried for removed data. Pruned data
            // and a failed read end the same way, with have_undo false: the request still
            // succeeds, and the transactions are formatted without their spent outputs.
            have_undo = !BlockDataWasPruned(blockman, entry) && blockman.UndoReadFromDisk(undo, entry);
        }
        // One record per transaction after the coinbase; a shorter undo
        // file would leave spends undescribed (or read past its end).
        if (have_undo && undo.vtxundo.size() + 1 < block.vtx.size()) {
            // For 5 transactions 4 records are needed: 3 + 1 is below 5 and ends here, 4 + 1
            // passes. Extra records are tolerated. The test adds one to the left side because
            // subtracting from an unsigned size of zero would wrap.
            throw MakeRPCError(-1, tinyformat::format("Undo data of block %s holds %u records for %u spending transactions",
                                                      entry.GetBlockHash().GetHex(), undo.vtxundo.size(), block.vtx.size() - 1));
        }
        const int flags = GetRpcSerializationFlags();
        // IDS was dealt with above, so just two levels remain to be mapped.
        const TransactionJsonDetail tx_detail =
            detail == BlockTxDetail::FULL ? TransactionJsonDetail::DETAILS : TransactionJsonDetail::SHOW_DETAILS_AND_PREVOUT;
        for (size_t i = 0; i < block.vtx.size(); ++i) {
            // The coinbase spends no earlier output and has no record, which shifts the index by
            // one: transaction 1 uses record 0. A null pointer tells TransactionToJson that there
            // is nothing to look up, both for the coinbase and when the undo data is absent.
            const CTxUndo* txundo = have_undo && i > 0 ? &undo.vtxundo[i - 1] : nullptr;
            UniValue object(UniValue::VOBJ);
            TransactionToJson(*block.vtx[i], uint256(), object, true, flags, txundo, tx_detail);
            txs.push_back(std::move(object));
        }
    }
    result.pushKV("tx", std::move(txs));
    return result;
}

namespace rpc_blockchain {

RPCHelpMan getblock()
{
    return RPCHelpMan{"getblock",
        "\nIf verbosity is 0, returns a string that is serialized, hex-encoded data for block 'hash'.\n"
        "If verbosity is 1, returns an Object with information about block <hash>.\n"
        "If verbosity is 2, returns an Object with information about block <hash> and information about each transaction.\n"
        "If verbosity is 3, returns an Object with information about block <hash> and information about each transaction, including prevout information for inputs (only for unpruned blocks in the current best chain).\n",
        {
            {"blockhash", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The block hash"},
            {"verbosity|verbose", RPCArg::Type::NUM, RPCArg::DefaultValue{UniValue(1)}, "0 for hex-encoded data, 1 for a JSON object, 2 for JSON object with transaction data, and 3 for JSON object with transaction data including prevout information for inputs"},
        },
        {
            RPCResult{"for verbosity = 0", RPCResult::Type::STR_HEX, "", "A string that is serialized, hex-encoded data for block 'hash'"},
            RPCResult{"for verbosity = 1", RPCResult::Type::OBJ, "", "", HeaderResultFields(/*block=*/true)},
            RPCResult{"for verbosity = 2", RPCResult::Type::OBJ, "", "",
                {
                    {RPCResult::Type::ELLIPSIS, "", "Same output as verbosity = 1"},
                    {RPCResult::Type::ARR, "tx", "",
                        {{RPCResult::Type::OBJ, "", "",
                            {
                                {RPCResult::Type::ELLIPSIS, "", "The transactions in the format of the getrawtransaction RPC. Different from verbosity = 1 \"tx\" result"},
                                {RPCResult::Type::NUM, "fee", "The transaction fee in " + CURRENCY_UNIT + ", omitted if block undo data is not available"},
                            }}}},
                }},
            RPCResult{"for verbosity = 3", RPCResult::Type::OBJ, "", "",
                {
                    {RPCResult::Type::ELLIPSIS, "", "Same output as verbosity = 2"},
                    {RPCResult::Type::ARR, "tx", "",
                        {{RPCResult::Type::OBJ, "", "",
                            {{RPCResult::Type::ARR, "vin", "",
                                {{RPCResult::Type::OBJ, "", "",
                                    {
                                        {RPCResult::Type::ELLIPSIS, "", "The same output as verbosity = 2"},
                                        {RPCResult::Type::OBJ, "prevout", "(Only if undo information is available)",
                                            {
                                                {RPCResult::Type::BOOL, "generated", "Coinbase or not"},
                                                {RPCResult::Type::NUM, "height", "The height of the prevout"},
                                                {RPCResult::Type::NUM, "value", "The value in " + CURRENCY_UNIT},
                                                {RPCResult::Type::OBJ, "scriptPubKey", "",
                                                    {
                                                        {RPCResult::Type::STR, "asm", "The asm"},
                                                        {RPCResult::Type::STR, "hex", "The hex"},
                                                        {RPCResult::Type::STR, "address", /*optional=*/true, "The Rudezu address (only if a well-defined address exists)"},
                                                        {RPCResult::Type::STR, "type", "The type (one of: " + AllOutputKindNames() + ")"},
                                                    }},
                                            }},
                                    }}}}}}}},
                }},
        },
        RPCExampleText{FormatCliExample("getblock", "\"" + EXAMPLE_BLOCK_HASH + "\"") +
                       FormatCurlExample("getblock", "\"" + EXAMPLE_BLOCK_HASH + "\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const uint256 hash = ParseHashValue(request.m_params[0], "blockhash");
            int verbosity = 1;
            if (request.m_params.size() > 1 && !request.m_params[1].isNull()) {
                // Booleans are accepted as well as numbers, true meaning 1 and false meaning 0. An
                // absent or null argument leaves the default of 1.
                verbosity = request.m_params[1].isBool() ? (request.m_params[1].get_bool() ? 1 : 0) : request.m_params[1].getInt<int>();
            }
            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            CBlock block;
            const CBlockIndex* entry;
            const CBlockIndex* tip;
            {
                ChainLock lock(g_chain_lock);
                // The entry, the tip and the block data are taken under one hold of the lock, so
                // the confirmations worked out later refer to the chain as it was at this moment,
                // even if the tip moves meanwhile.
                entry = chainman.m_blockman.LookupBlockIndex(hash);
                tip = chainman.ActiveTip();
                // This has to come before the read, which dereferences the entry.
                if (!entry) throw MakeRPCError(-5, "Block not found");
                block = ReadBlockOrThrow(chainman.m_blockman, *entry);
            }
            // Negative levels are treated like 0.
            if (verbosity <= 0) {
                // The serialization flags are added to the version, so the raw hex follows the
                // same setting that BlockToJson hands on for single transactions.
                CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION | GetRpcSerializationFlags());
                stream << block;
                return ToHex(stream);
            }
            // The last case takes in 3 and whatever is larger, so a high level gives the most
            // detail instead of an error.
            const BlockTxDetail detail = verbosity == 1 ? BlockTxDetail::IDS
                                         : verbosity == 2 ? BlockTxDetail::FULL
                                                          : BlockTxDetail::FULL_WITH_PREVOUT;
            return BlockToJson(chainman.m_blockman, block, tip, *entry, detail);
        }};
}

// Works from the block index alone and does not read the block data, so it can answer for a block
// whose data has been pruned.
RPCHelpMan getblockheader()
{
    return RPCHelpMan{"getblockheader",
        "\nIf verbose is false, returns a string that is serialized, hex-encoded data for blockheader 'hash'.\n"
        "If verbose is true, returns an Object with information about blockheader <hash>.\n",
        {
            {"blockhash", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The block hash"},
            {"verbose", RPCArg::Type::BOOL, RPCArg::DefaultValue{UniValue(true)}, "true for a json object, false for the hex-encoded data"},
        },
        {
            RPCResult{"for verbose = true", RPCResult::Type::OBJ, "", "", HeaderResultFields(/*block=*/false)},
            RPCResult{"for verbose=false", RPCResult::Type::STR_HEX, "", "A string that is serialized, hex-encoded data for block 'hash'"},
        },
        RPCExampleText{FormatCliExample("getblockheader", "\"" + EXAMPLE_BLOCK_HASH + "\"") +
                       FormatCurlExample("getblockheader", "\"" + EXAMPLE_BLOCK_HASH + "\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const uint256 hash = ParseHashValue(request.m_params[0], "hash");
            // Unlike the verbosity of getblock, this takes a boolean and nothing else; a number
            // makes get_bool throw.
            const bool verbose = request.m_params.size() < 2 || request.m_params[1].isNull() || request.m_params[1].get_bool();
            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            const CBlockIndex* entry;
            const CBlockIndex* tip;
            {
                ChainLock lock(g_chain_lock);
                entry = chainman.m_blockman.LookupBlockIndex(hash);
                tip = chainman.ActiveTip();
            }
            if (!entry) throw MakeRPCError(-5, "Block not found");
            // Returns before the lock is taken again below, because BlockHeaderToJson locks for
            // itself while it copies the full header.
            if (verbose) return BlockHeaderToJson(chainman.m_blockman, tip, *entry);
            ChainLock lock(g_chain_lock);
            CBlockIndex scratch;
            // The header is assembled by value while scratch is alive and the lock is held. An old
            // entry may have to be read back first, since its trimmed form lacks parts that the
            // serialized header needs.
            const CBlockHeader header = entry->untrim_to(chainman.m_blockman, scratch)->GetBlockHeader();
            CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
            stream << header;
            return ToHex(stream);
        }};
}

} // namespace rpc_blockchain
