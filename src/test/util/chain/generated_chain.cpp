/*
 * Generates a repeatable chain of real blocks, with transactions that spend outputs of earlier
 * blocks and of the same block. BuildGeneratedChain drives a Builder one height at a time:
 * MakeBlock gets the spends from Transactions, adds a coinbase that collects their fees, and
 * grinds the nonce. The Builder's pool carries the spendable coins from block to block, so blocks
 * must be made in height order, and the side branch continues from a copy of the Builder taken at
 * the fork. Expected coin sets come from replaying the finished blocks into a map, independently
 * of the pool.
 */
#include <test/util/chain/generated_chain.h>
#include <test/util/chain/witness_commitment.h>

#include <block_proof.h>
#include <chainparams.h>
#include <consensus/merkle.h>
#include <crypto/sha256.h>
#include <hash.h>
#include <script/sign.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <tinyformat.h>
#include <util/translation.h>
#include <validation_checks.h>

#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

constexpr int KEY_COUNT = 8;
constexpr int MATURITY = 100;
constexpr int FAN_OUT = 2000;
constexpr int BIG_BLOCK_TXS = 10;
constexpr CAmount FEE = 1000;
constexpr uint32_t BLOCK_SPACING = 600;

// Uses the SHA-256 of a text with the index as the secret, so an index gives the same key on every
// run. The key is compressed, as P2WPKH outputs require.
CKey FixedKey(int i)
{
    const std::string text = tinyformat::format("korvane generated chain key %d", i);
    unsigned char secret[32];
    CSHA256().Write(reinterpret_cast<const unsigned char*>(text.data()), text.size()).Finalize(secret);
    CKey key;
    key.Set(secret, secret + 32, /*fCompressedIn=*/true);
    if (!key.IsValid()) throw std::logic_error("generated chain: invalid fixed key");
    return key;
}

/** Even keys are paid by P2WPKH, odd keys by P2PKH. */
CScript ScriptFor(const CKey& key, int i)
{
    const PKHash pkh(key.GetPubKey());
    if (i % 2 == 0) return GetScriptForDestination(WitnessV0KeyHash(pkh));
    return GetScriptForDestination(pkh);
}

// True for outputs that no input can ever spend. The pool and the expected coin sets both filter
// with this test, so they agree on which outputs count as coins.
bool Unspendable(const CScript& script) { return (!script.empty() && script[0] == OP_RETURN) || script.size() > MAX_SCRIPT_SIZE; }

struct Spendable {
    COutPoint outpoint;
    Coin coin;
};

/** The generator's state: the chain so far and what its keys can spend. */
struct Builder {
    // Held by reference: the options must outlive this Builder and the copy made of it at the
    // fork.
    const GeneratedChainOptions& opt;
    const CChainParameters& params = Params();
    std::vector<CKey> keys;
    std::vector<CScript> scripts;
    // Copies of a Builder share this provider. Keys are added only in the constructor, so neither
    // copy changes what the other signs with.
    std::shared_ptr<FillableSigningProvider> provider = std::make_shared<FillableSigningProvider>();
    std::deque<Spendable> pool;       // oldest first
    std::vector<Spendable> reserved;  // the fan-out kept for the big block

    explicit Builder(const GeneratedChainOptions& o) : opt(o)
    {
        for (int i = 0; i < KEY_COUNT; ++i) {
            keys.push_back(FixedKey(i));
            scripts.push_back(ScriptFor(keys.back(), i));
            provider->AddKey(keys.back());
        }
    }

    // The key number wraps around the list, so callers can pass a height directly: with 8 keys,
    // 103 pays script 7.
    CTxOut Pay(CAmount amount, int key) const
    {
        return CTxOut(CBlindableAsset(params.GetConsensus().pegged_asset), CBlindableValue(amount), scripts[size_t(key) % scripts.size()]);
    }

    /** Signs every input against the coins it spends. */
    CMutableTransaction Sign(CMutableTransaction mtx, const std::vector<Spendable>& spent) const
    {
        // The signer finds the output behind each input in this map, so spent must hold a coin for
        // every input of mtx.
        std::map<COutPoint, Coin> coins;
        for (const auto& s : spent) coins.emplace(s.outpoint, s.coin);
        std::map<int, bilingual_str> errors;
        if (!SignTransactionInputs(mtx, *provider, coins, SIGHASH_ALL, params.GenesisBlock().GetHash(), errors)) {
            throw std::logic_error("generated chain: cannot sign: " + (errors.empty() ? std::string() : errors.begin()->second.untranslated));
        }
        return mtx;
    }

    /** Takes the oldest spendable coins of the pool at height. */
    std::vector<Spendable> Take(size_t n, int height)
    {
        std::vector<Spendable> out;
        for (auto it = pool.begin(); it != pool.end() && out.size() < n;) {
            // A coinbase from height h can be spent from h + 100 on, so the one of block 1 is
            // first taken at 101. Coins that are still immature are stepped over and keep their
            // place in the queue.
            if (!it->coin.IsCoinBase() || height >= int(it->coin.nHeight) + MATURITY) {
                out.push_back(*it);
                it = pool.erase(it);
            } else {
                ++it;
            }
        }
        // Throwing here keeps a shortfall from passing as a transaction with fewer inputs than
        // were asked for.
        if (out.size() < n) throw std::logic_error("generated chain: pool ran dry");
        return out;
    }

    static CAmount Total(const std::vector<Spendable>& coins)
    {
        CAmount sum = 0;
        for (const auto& c : coins) sum += c.coin.out.nValue.GetAmount();
        return sum;
    }

    /** A transaction spending `in` to `outputs` equal shares (less fee) for
     *  keys first_key, first_key + key_step, ..., plus extra outputs. */
    CMutableTransaction Spend(const std::vector<Spendable>& in, size_t outputs, int first_key, CAmount fee, std::vector<CTxOut> extra = {},
                              int key_step = 1)
    {
        CMutableTransaction mtx;
        mtx.nVersion = 2;
        for (const auto& s : in) mtx.vin.emplace_back(s.outpoint);
        const CAmount share = (Total(in) - fee) / CAmount(outputs);
        // What the integer division drops goes to output 0, so that outputs and fee add up exactly
        // to the inputs. With 1,003 left for 4 outputs, share is 250 and rest is 3, so the first
        // output gets 253.
        CAmount rest = Total(in) - fee - share * CAmount(outputs);
        for (size_t i = 0; i < outputs; ++i) {
            mtx.vout.push_back(Pay(share + (i == 0 ? rest : 0), first_key + key_step * int(i)));
        }
        for (auto& out : extra) mtx.vout.push_back(std::move(out));
        return Sign(std::move(mtx), in);
    }

    /** The outputs of tx as coins at height (non-coinbase). */
    static std::vector<Spendable> OutputsOf(const CTransaction& tx, int height, bool coinbase)
    {
        std::vector<Spendable> out;
        for (uint32_t i = 0; i < tx.vout.size(); ++i) {
            // Skipped outputs still advance i, so each outpoint keeps the output's real index in
            // the transaction.
            if (Unspendable(tx.vout[i].scriptPubKey)) continue;
            out.push_back({COutPoint(tx.GetHash(), i), Coin(tx.vout[i], height, coinbase)});
        }
        return out;
    }

    /** The block's transactions after its coinbase; also feeds the pool. */
    std::vector<CMutableTransaction> Transactions(int height, bool side, CAmount& fees)
    {
        std::vector<CMutableTransaction> txs;
        // Books a finished transaction: the fee joins the total the coinbase will claim, and the
        // outputs join the pool unless the caller places them itself. The fee must be the figure
        // that was given to Spend, or the coinbase would not match the fees really paid.
        const auto add = [&](CMutableTransaction mtx, CAmount fee, bool to_pool = true) {
            const CTransaction tx(mtx);
            if (to_pool) {
                for (auto& s : OutputsOf(tx, height, false)) pool.push_back(std::move(s));
            }
            fees += fee;
            txs.push_back(std::move(mtx));
            return tx;
        };
        // Up to this height no coinbase is mature, so the blocks hold nothing but their own
        // coinbase.
        if (height <= MATURITY) return txs;

        // Runs once, at height 101, and only if the big block lies above it. Otherwise reserved
        // stays empty, and the branch for the big block is never entered.
        if (!side && height == MATURITY + 1 && opt.big_block_height > height) {
            // A fan-out to P2WPKH keys only, kept for the big block.
            auto in = Take(1, height);
            // Starting at key 0 in steps of 2 gives even numbers only, and wrapping at 8 keeps
            // them even, so all 2,000 outputs are P2WPKH.
            const CTransaction tx = add(Spend(in, FAN_OUT, 0, 10 * FEE, {}, /*key_step=*/2), 10 * FEE, /*to_pool=*/false);
            for (auto& s : OutputsOf(tx, height, false)) reserved.push_back(std::move(s));
            return txs;
        }
        if (!side && height == opt.big_block_height && !reserved.empty()) {
            // 2,000 coins over 10 transactions makes 200 inputs each. The division must leave no
            // remainder, since coins beyond the last full share would be thrown away by the clear
            // below.
            const size_t per_tx = reserved.size() / BIG_BLOCK_TXS;
            for (int t = 0; t < BIG_BLOCK_TXS; ++t) {
                std::vector<Spendable> in(reserved.begin() + std::ptrdiff_t(t * per_tx), reserved.begin() + std::ptrdiff_t((t + 1) * per_tx));
                add(Spend(in, 2, 2 * t, 20 * FEE), 20 * FEE);
            }
            reserved.clear();
            return txs;
        }

        // A spend of the oldest coin to a P2WPKH and a P2PKH output, with an
        // OP_RETURN every seventh block; then a spend of its first output
        // in the same block.
        std::vector<CTxOut> extra;
        if (height % 7 == 0) extra.emplace_back(CBlindableAsset(params.GetConsensus().pegged_asset), CBlindableValue(0), CScript() << OP_RETURN << std::vector<unsigned char>{0x6b, 0x72, 0x76});
        // Kept out of the pool because output 0 is spent a few lines down in this same block; only
        // output 1 is pooled. The OP_RETURN comes after both payments, so indexes 0 and 1 are the
        // spendable ones.
        const CTransaction first = add(Spend(Take(1, height), 2, height, FEE, std::move(extra)), FEE, /*to_pool=*/false);
        std::vector<Spendable> first_outs = OutputsOf(first, height, false);
        pool.push_back(first_outs[1]);
        add(Spend({first_outs[0]}, 1, height + 3, FEE), FEE);
        if (height % 10 == 0 && height >= MATURITY + 20 && !side) add(Spend(Take(20, height), 20, height, 5 * FEE), 5 * FEE);
        if (side) add(Spend(Take(1, height), 3, height + 1, FEE), FEE);
        return txs;
    }

    CBlock MakeBlock(const CBlock& prev, int height, bool side)
    {
        CAmount fees = 0;
        // Comes before the coinbase is built, because it fills in the fees that the coinbase pays
        // out.
        std::vector<CMutableTransaction> txs = Transactions(height, side, fees);

        CMutableTransaction coinbase;
        CScript sig = CScript() << int64_t(height) << OP_0;
        // The extra push gives the side branch's coinbase a different txid from the main branch's
        // one at the same height, even where key and amount agree.
        if (side) sig << std::vector<unsigned char>{0xfe};
        coinbase.vin.emplace_back(COutPoint(), sig);
        coinbase.vout.push_back(Pay(BlockSubsidyAtHeight(height, params.GetConsensus()) + fees, height));

        CBlock block;
        block.nVersion = 0x20000000;
        block.hashPrevBlock = prev.GetHash();
        block.nTime = prev.nTime + BLOCK_SPACING;
        block.nBits = 0x207fffff;
        block.vtx.push_back(MakeTransactionRef(coinbase));
        for (auto& tx : txs) block.vtx.push_back(MakeTransactionRef(std::move(tx)));

        bool witness = false;
        for (const auto& tx : block.vtx) witness |= tx->HasWitness();
        if (witness) AttachWitnessCommitment(block, coinbase, params.GetConsensus().pegged_asset);
        // Taken from the block, and only once the commitment step is done: a change to the
        // coinbase gives it another txid, and coins recorded earlier would point to a transaction
        // that is not in the chain.
        for (auto& s : OutputsOf(*block.vtx[0], height, true)) pool.push_back(std::move(s));

        // The header hash covers the merkle root, so the transactions must be final before the
        // root is set, and the root before the nonce search.
        block.hashMerkleRoot = BlockMerkleRoot(block);
        while (!CheckProof(block, params.GetConsensus())) ++block.nNonce;
        return block;
    }
};

} // namespace

void ApplyBlockToCoins(const CBlock& block, int height, std::map<COutPoint, Coin>& coins)
{
    for (const auto& tx : block.vtx) {
        const bool coinbase = tx->vin.size() == 1 && tx->vin[0].prevout.IsNull();
        if (!coinbase) {
            // Works through the block in order, so an output created and spent within the same
            // block is added first and then removed again.
            for (const auto& in : tx->vin) coins.erase(in.prevout);
        }
        for (uint32_t i = 0; i < tx->vout.size(); ++i) {
            if (Unspendable(tx->vout[i].scriptPubKey)) continue;
            coins[COutPoint(tx->GetHash(), i)] = Coin(tx->vout[i], height, coinbase);
        }
    }
}

std::map<COutPoint, Coin> GeneratedChain::CoinsAt(int height) const
{
    std::map<COutPoint, Coin> coins;
    for (int h = 1; h <= height && h < int(blocks.size()); ++h) ApplyBlockToCoins(blocks[size_t(h)], h, coins);
    return coins;
}

std::map<COutPoint, Coin> GeneratedChain::SideCoinsAt(int height) const
{
    // Starts from the main branch at the fork, so a height at or below fork_height gives the coins
    // at the fork itself. With a fork at 250, height 251 applies side_branch[0].
    std::map<COutPoint, Coin> coins = CoinsAt(options.fork_height);
    for (int h = options.fork_height + 1; h <= height && size_t(h - options.fork_height - 1) < side_branch.size(); ++h) {
        ApplyBlockToCoins(side_branch[size_t(h - options.fork_height - 1)], h, coins);
    }
    return coins;
}

GeneratedChain BuildGeneratedChain(const GeneratedChainOptions& options)
{
    GeneratedChain chain;
    chain.options = options;
    Builder builder(options);
    chain.keys = builder.keys;
    chain.blocks.push_back(Params().GenesisBlock());
    std::optional<Builder> at_fork;
    for (int h = 1; h <= options.height; ++h) {
        chain.blocks.push_back(builder.MakeBlock(chain.blocks.back(), h, /*side=*/false));
        // Copied right after the fork block, while the pool still matches that height. The main
        // branch's Builder goes on to spend these coins and add others that the side branch never
        // sees. If fork_height is outside 1 to height, no copy is made and there is no side
        // branch.
        if (h == options.fork_height) at_fork.emplace(builder);
    }
    if (at_fork && options.side_branch_length > 0) {
        CBlock prev = chain.blocks[size_t(options.fork_height)];
        for (int i = 1; i <= options.side_branch_length; ++i) {
            chain.side_branch.push_back(at_fork->MakeBlock(prev, options.fork_height + i, /*side=*/true));
            prev = chain.side_branch.back();
        }
    }
    return chain;
}

const GeneratedChain& SharedGeneratedChain()
{
    // Built at the first call, with the chain parameters selected at that moment; later calls
    // return the same chain whatever is selected by then.
    static const GeneratedChain chain = BuildGeneratedChain();
    return chain;
}
