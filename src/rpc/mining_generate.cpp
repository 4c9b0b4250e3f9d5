// Block generation on test chains: generatetoaddress, generatetodescriptor,
// generateblock and the removed generate, with the mining loop and the
// finishing of one block they share.
#include <rpc/mining.h>

#include <chain.h>
#include <chainparams.h>
#include <core_io.h>
#include <node/context.h>
#include <node/miner.h>
#include <pow.h>
#include <primitives/chainmode.h>
#include <rpc/mining_common.h>
#include <rpc/server_util.h>
#include <script/descriptor.h>
#include <script/destination_io.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <shutdown.h>
#include <txmempool.h>
#include <validation_accept.h>
#include <validation_chainstate.h>

#include <limits>
#include <memory>

namespace {

// Also shown as the default in the help of both generateto commands, and used directly by
// generateblock, which has no maxtries argument.
constexpr uint64_t DEFAULT_MAX_TRIES = 1000000;

using mining::TrueWitnessScript;

// Reads maxtries from the third position, which generatetoaddress and generatetodescriptor share.
// A command with a different argument order could not use this helper as it stands.
uint64_t MaxTriesOf(const JSONRPCRequest& request)
{
    // A signed 32-bit request widened with its sign: -1 is close to 2^64.
    if (request.m_params.size() > 2 && !request.m_params[2].isNull()) {
        // The step through int64_t makes the sign extension explicit. A request of -1 becomes
        // 18446744073709551615, in practice no limit, while 0 stays 0 and ends a proof-of-work
        // search before its first hash.
        return static_cast<uint64_t>(static_cast<int64_t>(request.m_params[2].getInt<int>()));
    }
    return DEFAULT_MAX_TRIES;
}

RPCResult HashesResult()
{
    return RPCResult{RPCResult::Type::ARR, "", "hashes of blocks generated", {{RPCResult::Type::STR_HEX, "", "blockhash"}}};
}

} // namespace

// There are three outcomes. Text that does not parse returns false with error filled in, so a
// caller may try another reading of it. A descriptor that parses but cannot be used throws.
// Otherwise script is set and the result is true. On false or a throw, script is left as it was.
bool getScriptFromDescriptor(const std::string& descriptor, CScript& script, std::string& error)
{
    FlatSigningProvider key_provider;
    const std::unique_ptr<Descriptor> desc = ParseDescriptor(descriptor, key_provider, error, /*require_checksum=*/false);
    if (!desc) return false;
    // A ranged descriptor stands for a different script at each index, and these commands take no
    // index. Throwing instead of returning false also keeps generateblock from going on to read
    // the text as an address.
    if (desc->IsRange()) {
        throw MakeRPCError(-8, "Ranged descriptor not accepted. Maybe pass through deriveaddresses first?");
    }
    // Expand needs somewhere to put the key data it finds along the way. Only the scripts are
    // used, and this provider is dropped on return.
    FlatSigningProvider provider;
    std::vector<CScript> scripts;
    // The position 0 has no influence here, because ranged descriptors were refused above.
    if (!desc->Expand(0, key_provider, scripts, provider)) {
        throw MakeRPCError(-5, "Cannot derive script without private keys");
    }
    // Combo descriptors can give up to four scripts; take the segwit one.
    CHECK_NONFATAL(scripts.size() > 0 && scripts.size() <= 4);
    if (scripts.size() == 1) {
        script = scripts.at(0);
    } else if (scripts.size() == 4) {
        // A combo over a compressed key expands to P2PK, P2PKH, P2WPKH and P2SH-P2WPKH in that
        // order, so index 2 is the native segwit script.
        script = scripts.at(2);
    } else {
        // A combo over an uncompressed key has no segwit forms and gives just P2PK and P2PKH, so
        // index 1 picks P2PKH.
        script = scripts.at(1);
    }
    return true;
}

// Callers must read the return value together with block_hash. False means stop, because the tries
// ran out or the node is shutting down. True with a null hash means the nonce range was used up
// and a new attempt is possible. True with a hash means the block was accepted. A rejected block
// throws. Both max_tries and extra_nonce are updated for the caller.
bool SolveAndSubmitBlock(ChainstateManager& chainman, CBlock& block, uint64_t& max_tries, unsigned int& extra_nonce,
                         uint256& block_hash)
{
    // Cleared first so that each early return leaves a null hash, which callers take to mean that
    // no block was submitted.
    block_hash.SetNull();
    {
        // The lock covers reading the tip and changing the coinbase, and is released before the
        // search so that hashing does not hold up other users of the chain. The coinbase has to
        // change before hashing, because the header commits to it through the merkle root.
        ChainLock lock(g_chain_lock);
        node::BumpCoinbaseExtraNonce(block, chainman.ActiveTip(), extra_nonce);
    }
    const CChainParameters chainparams = Params();
    // Chains with signed blocks need no nonce search, so max_tries is neither read nor reduced on
    // them.
    if (!g_signed_blocks) {
        // The remaining tries are tested before each hash, so a solved block leaves the loop with
        // at least one try in hand. With 3 tries from nonce 0, the nonces 0, 1 and 2 are checked;
        // if all fail, the loop ends with max_tries at 0 and nonce 3 unchecked.
        while (max_tries > 0 && block.nNonce < std::numeric_limits<uint32_t>::max() &&
               !CheckProofOfWork(block.GetHash(), block.nBits, chainparams.GetConsensus()) && !ShutdownRequested()) {
            ++block.nNonce;
            --max_tries;
        }
        // Because success leaves at least one try, a zero here means the block is unsolved. A
        // shutdown request also gives up, even if a nonce has just been found.
        if (max_tries == 0 || ShutdownRequested()) return false;
        // The last nonce value serves as an end marker and is not hashed. Returning true with the
        // hash still null tells the mining loop to try again with a new template.
        if (block.nNonce == std::numeric_limits<uint32_t>::max()) return true;
    }
    // For this script the witness is the one-byte script OP_TRUE itself, which needs no signature.
    // It has to be added before the block is copied for submission below.
    if (block.m_dynafed_params.m_current.m_signblockscript == TrueWitnessScript()) {
        // The witness stack is appended to, not replaced, so this relies on the block arriving
        // with an empty one.
        block.m_signblock_witness.stack.push_back(std::vector<unsigned char>{OP_TRUE});
    } else if (!block.m_dynafed_params.IsNull()) {
        throw MakeRPCError(-1, "Unable to fill out dynamic federation signblockscript witness, are you sure it's WSH(OP_TRUE)?");
    }
    // The copy is taken once the nonce and witness are final. Later changes to block would not
    // reach the submitted one.
    auto shared_block = std::make_shared<const CBlock>(block);
    if (!chainman.ProcessNewBlock(chainparams, shared_block, /*force_processing=*/true, nullptr)) {
        throw MakeRPCError(-32603, "ProcessNewBlock, block not accepted");
    }
    // Set after acceptance, so a non-null hash tells the caller that the block was submitted and
    // not refused.
    block_hash = block.GetHash();
    return true;
}

// Builds, solves and submits blocks one at a time until nGenerate have been accepted. The budget
// nMaxTries is handed on by reference, so it covers the whole run and is not renewed for each
// block.
UniValue MineBlocksToScript(ChainstateManager& chainman, const CTxMemPool& mempool, const CScript& coinbase_script,
                            int nGenerate, uint64_t nMaxTries)
{
    int height;
    int height_end;
    {
        // The lock is needed just for the starting height. Afterwards height is a local count of
        // accepted blocks: from height 100 with nGenerate 3 the loop runs until 103, even if other
        // blocks arrive meanwhile. Zero or a negative count gives an empty array.
        ChainLock lock(g_chain_lock);
        height = chainman.ActiveHeight();
        height_end = height + nGenerate;
    }
    // Kept outside the loop so that its value carries over from one attempt to the next, including
    // a retry after the nonces ran out.
    unsigned int extra_nonce = 0;
    UniValue block_hashes(UniValue::VARR);
    while (height < height_end && !ShutdownRequested()) {
        // Each pass builds a new template, so it follows the block just accepted and the current
        // mempool contents.
        std::unique_ptr<node::BlockTemplate> block_template =
            node::BlockTemplateBuilder(chainman.GetActiveChainstate(), mempool, Params()).CreateNewBlock(coinbase_script);
        if (!block_template) throw MakeRPCError(-32603, "Couldn't create new block");
        uint256 block_hash;
        // Running out of tries or shutting down is not an error here. The hashes collected so far
        // are returned, and the caller may receive fewer than it asked for. An exception, by
        // contrast, loses the list although the earlier blocks stay submitted.
        if (!SolveAndSubmitBlock(chainman, block_template->block, nMaxTries, extra_nonce, block_hash)) break;
        // A null hash means the nonces ran out. The pass is not counted, and the loop repeats with
        // whatever tries are left.
        if (!block_hash.IsNull()) {
            ++height;
            block_hashes.push_back(block_hash.GetHex());
        }
    }
    return block_hashes;
}

RPCHelpMan generatetoaddress()
{
    return RPCHelpMan{
        "generatetoaddress",
        "Mine to a specified address and return the block hashes.",
        {
            {"nblocks", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, "How many blocks are generated."},
            {"address", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The address to send the newly generated rudezu to."},
            {"maxtries", RPCArg::Type::NUM, RPCArg::DefaultValue{int64_t(DEFAULT_MAX_TRIES)}, "How many iterations to try."},
        },
        HashesResult(),
        RPCExampleText{"\nGenerate 11 blocks to myaddress\n" + FormatCliExample("generatetoaddress", "11 \"myaddress\"") +
                       "If you are using the Korvane Raze wallet, you can get a new address to send the newly generated rudezu to with:\n" +
                       FormatCliExample("getnewaddress", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const int num_blocks = request.m_params[0].getInt<int>();
            const uint64_t max_tries = MaxTriesOf(request);
            const CTxDestination destination = DecodeDestination(request.m_params[1].get_str());
            // Text that does not decode yields an invalid destination instead of throwing, so it
            // has to be tested before a coinbase script is made from it.
            if (!IsValidDestination(destination)) throw MakeRPCError(-5, "Error: Invalid address");
            node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
            const CTxMemPool& mempool = GetMempoolFromContext(node);
            ChainstateManager& chainman = GetChainmanFromContext(node);
            return MineBlocksToScript(chainman, mempool, GetScriptForDestination(destination), num_blocks, max_tries);
        },
    };
}

RPCHelpMan generatetodescriptor()
{
    return RPCHelpMan{
        "generatetodescriptor",
        "Mine to a specified descriptor and return the block hashes.",
        {
            {"num_blocks", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, "How many blocks are generated."},
            {"descriptor", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The descriptor to send the newly generated rudezu to."},
            {"maxtries", RPCArg::Type::NUM, RPCArg::DefaultValue{int64_t(DEFAULT_MAX_TRIES)}, "How many iterations to try."},
        },
        HashesResult(),
        RPCExampleText{"\nGenerate 11 blocks to mydesc\n" + FormatCliExample("generatetodescriptor", "11 \"mydesc\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const int num_blocks = request.m_params[0].getInt<int>();
            const uint64_t max_tries = MaxTriesOf(request);
            CScript coinbase_script;
            std::string error;
            // Parse failures are reported with the parser's own message. Ranged or underivable
            // descriptors have already thrown with their own codes inside the helper.
            if (!getScriptFromDescriptor(request.m_params[1].get_str(), coinbase_script, error)) throw MakeRPCError(-5, error);
            node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
            const CTxMemPool& mempool = GetMempoolFromContext(node);
            ChainstateManager& chainman = GetChainmanFromContext(node);
            return MineBlocksToScript(chainman, mempool, coinbase_script, num_blocks, max_tries);
        },
    };
}

// Does no mining. The command remains callable so that old callers get its help text, naming the
// replacement option, together with the standard JSON-RPC code for an unknown method.
RPCHelpMan generate()
{
    return RPCHelpMan{"generate", "has been replaced by the -generate cli option. Refer to -help for more information.", {}, {},
                      RPCExampleText{""}, [](const RPCHelpMan& self, const JSONRPCRequest&) -> UniValue {
                          throw MakeRPCError(-32601, self.ToString());
                      }};
}

// Mines one block holding exactly the caller's transactions after the coinbase. The steps depend
// on their order: build an empty template, add the transactions, rebuild the commitments, test
// validity, then solve and submit.
RPCHelpMan generateblock()
{
    return RPCHelpMan{
        "generateblock",
        "Mine a set of ordered transactions to a specified address or descriptor and return the block hash.",
        {
            {"output", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The address or descriptor to send the newly generated rudezu to."},
            {"transactions", RPCArg::Type::ARR, RPCArg::Presence::REQUIRED,
             "An array of hex strings which are either txids or raw transactions.\n"
             "Txids must reference transactions currently in the mempool.\n"
             "All transactions must be valid and in valid order, otherwise the block will be rejected.",
             {
                 {"rawtx/txid", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL_UNMARKED, ""},
             }},
        },
        RPCResult{RPCResult::Type::OBJ, "", "", {{RPCResult::Type::STR_HEX, "hash", "hash of generated block"}}},
        RPCExampleText{"\nGenerate a block to myaddress, with txs rawtx and mempool_txid\n" +
                       FormatCliExample("generateblock", "\"myaddress\" '[\"rawtx\", \"mempool_txid\"]'")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::string output = request.m_params[0].get_str();
            CScript coinbase_script;
            std::string error;
            // The text is tried as a descriptor first and as an address second. The parser's
            // message is dropped, since the final error covers both readings.
            if (!getScriptFromDescriptor(output, coinbase_script, error)) {
                const CTxDestination destination = DecodeDestination(output);
                if (!IsValidDestination(destination)) throw MakeRPCError(-5, "Error: Invalid address or descriptor");
                coinbase_script = GetScriptForDestination(destination);
            }
            node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
            const CTxMemPool& mempool = GetMempoolFromContext(node);

            std::vector<SharedTransaction> txs;
            for (const UniValue& entry : request.m_params[1].get_array().getValues()) {
                const std::string& str = entry.get_str();
                uint256 hash;
                // Text that parses as a hash is taken as a txid and has to be in the mempool.
                // Everything else is decoded as a raw transaction, which need not be in the
                // mempool. Both kinds may be mixed in one call.
                if (ParseHashText(str, hash)) {
                    SharedTransaction tx = mempool.GetTxInfo(hash);
                    if (!tx) throw MakeRPCError(-5, tinyformat::format("Transaction %s not in mempool.", str));
                    txs.push_back(std::move(tx));
                } else {
                    CMutableTransaction mtx;
                    if (!DecodeHexTransaction(mtx, str, /*try_no_witness=*/false, /*try_witness=*/true)) {
                        throw MakeRPCError(-22, tinyformat::format("Transaction decode failed for %s. Make sure the tx has at least one input.", str));
                    }
                    txs.push_back(MakeTransactionRef(std::move(mtx)));
                }
            }

            const CChainParameters chainparams = Params();
            CBlock block;
            ChainstateManager& chainman = GetChainmanFromContext(node);
            const CBlockIndex* template_prev;
            {
                // Held across building the template and reading the tip, so that template_prev is
                // the block the template builds on.
                ChainLock lock(g_chain_lock);
                // An empty pool keeps the node's waiting transactions out of the template, leaving
                // room for the caller's list alone.
                CTxMemPool empty_mempool(nullptr, 0);
                std::unique_ptr<node::BlockTemplate> block_template =
                    node::BlockTemplateBuilder(chainman.GetActiveChainstate(), empty_mempool, chainparams).CreateNewBlock(coinbase_script);
                if (!block_template) throw MakeRPCError(-32603, "Couldn't create new block");
                block = block_template->block;
                template_prev = chainman.ActiveTip();
            }
            // Confirms that the template holds nothing but its coinbase, so the caller's
            // transactions start at index 1.
            CHECK_NONFATAL(block.vtx.size() == 1);
            // The caller's order is kept. A transaction that spends another one in the list must
            // come after it, or the validity test fails.
            block.vtx.insert(block.vtx.end(), txs.begin(), txs.end());
            // The commitments in the coinbase cover the transaction list, so they have to be
            // rebuilt after the insertion and before the test below.
            node::RebuildCoinbaseCommitments(block, chainman);

            {
                ChainLock lock(g_chain_lock);
                CBlockIndex* const tip = chainman.ActiveTip();
                // The tip may have moved since the template was built; the
                // validity test is only defined on a block that builds on it.
                if (tip != template_prev || block.hashPrevBlock != tip->GetBlockHash()) {
                    throw MakeRPCError(-25, "TestBlockValidity failed: inconclusive-not-best-prevblk");
                }
                BlockValidationState state;
                // Testing before mining gives the caller a reason for a bad list without spending
                // tries. Proof of work and merkle root are left out because the block is unsolved
                // and SolveAndSubmitBlock still changes its coinbase, and with it the root.
                if (!TestBlockValidity(state, chainparams, chainman.GetActiveChainstate(), block, tip, /*fCheckPOW=*/false,
                                       /*fCheckMerkleRoot=*/false)) {
                    throw MakeRPCError(-25, "TestBlockValidity failed: " + state.ToString());
                }
            }

            uint256 block_hash;
            uint64_t max_tries = DEFAULT_MAX_TRIES;
            unsigned int extra_nonce = 0;
            // Unlike the mining loop, this command makes a single attempt. A used-up nonce range,
            // seen as a null hash, is therefore a failure just like running out of tries.
            if (!SolveAndSubmitBlock(chainman, block, max_tries, extra_nonce, block_hash) || block_hash.IsNull()) {
                throw MakeRPCError(-1, "Failed to make block.");
            }
            UniValue obj(UniValue::VOBJ);
            obj.pushKV("hash", block_hash.GetHex());
            return obj;
        },
    };
}
