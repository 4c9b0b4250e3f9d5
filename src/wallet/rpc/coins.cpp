// listunspent: the wallet's unspent outputs between two depths, narrowed by
// address, amount, count, running sum and asset, each with its address,
// scripts, opened amount and asset, commitments, blinding factors, depth,
// mempool ancestry and spendability.
//
// The count and sum stops belong to the listing the caller sees: with an
// address filter they are applied after it, so outputs of other addresses
// cannot use up the count or the sum and hide matching ones.
#include <wallet/rpc/transactions.h>
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <assets/asset_directory.h>
#include <chainparams_globals.h>
#include <consensus/amount.h>
#include <core_io.h>
#include <crypto/ripemd160.h>
#include <interfaces/chain.h>
#include <rpc/blockchain_commands.h>
#include <rpc/util.h>
#include <script/descriptor.h>
#include <script/destination_io.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <util/check.h>
#include <util/moneystr.h>
#include <util/strencodings.h>
#include <wallet/coincontrol.h>
#include <wallet/coinselection.h>
#include <wallet/coutput.h>
#include <wallet/records.h>
#include <wallet/spend.h>
#include <wallet/wallet.h>

#include <mutex>
#include <set>

namespace wallet {

namespace {

/** The witness script of a pay-to-witness-script-hash program, when the
 *  provider holds it. */
void PushWitnessScript(UniValue& entry, const SigningProvider& provider, const WitnessV0ScriptHash& program)
{
    // A witness program is the SHA256 of its script, and a script ID is the RIPEMD160 of that same
    // SHA256. Hashing the 32 program bytes once more therefore gives the ID under which the
    // provider files the script, without having the script itself.
    CScriptID id;
    CRIPEMD160().Write(program.begin(), program.size()).Finalize(id.begin());
    CScript witness_script;
    // If the provider does not hold the script, the entry simply goes without the witnessScript
    // field, which the help text marks as optional.
    if (provider.GetCScript(id, witness_script)) {
        entry.pushKV("witnessScript", ToHexString(std::span<const uint8_t>(witness_script.data(), witness_script.size())));
    }
}

// Gives the script's own bytes with no length prefix in front, so an empty script becomes an empty
// string.
std::string ScriptHex(const CScript& script)
{
    return ToHexString(std::span<const uint8_t>(script.data(), script.size()));
}

} // namespace

// Works in two passes. AvailableCoins picks the candidates by depth, safety, amount and asset; the
// loop then applies the address filter, opens each output and builds its entry. The count and sum
// stops are applied by exactly one of the two passes, depending on whether addresses were given.
RPCHelpMan listunspent()
{
    const std::string& unit = rpc_blockchain::CURRENCY_UNIT;
    const auto [address1, address2] = HelpExampleAddresses();
    // The same two addresses are quoted in two ways. For addresses A and B, the command line form
    // is "[\"A\",\"B\"]", with the inner quotes escaped for the shell, while the form for the curl
    // example is plain JSON, ["A","B"].
    const std::string addresses = "\"[\\\"" + address1 + "\\\",\\\"" + address2 + "\\\"]\"";
    const std::string addresses_json = "[\"" + address1 + "\",\"" + address2 + "\"]";
    return RPCHelpMan{
        "listunspent",
        "\nReturns array of unspent transaction outputs\nwith between minconf and maxconf (inclusive) confirmations.\n"
        "Optionally filter to only include txouts paid to specified addresses.\n",
        {
            {"minconf", RPCArg::Type::NUM, RPCArg::DefaultValue{1}, "The minimum confirmations to filter"},
            {"maxconf", RPCArg::Type::NUM, RPCArg::DefaultValue{9999999}, "The maximum confirmations to filter"},
            {"addresses", RPCArg::Type::ARR, RPCArg::DefaultValue{UniValue(UniValue::VARR)}, "The addresses to filter",
             {
                 {"address", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL_UNMARKED, "address"},
             }},
            {"include_unsafe", RPCArg::Type::BOOL, RPCArg::DefaultValue{true},
             "Include outputs that are not safe to spend\nSee description of \"safe\" attribute below."},
            {"query_options", RPCArg::Type::OBJ, RPCArg::Presence::OPTIONAL, "JSON with query options",
             {
                 {"minimumAmount", RPCArg::Type::AMOUNT, RPCArg::DefaultValue{FormatMoney(0)},
                  "Minimum value of each UTXO in " + unit},
                 {"maximumAmount", RPCArg::Type::AMOUNT, RPCArg::DefaultText{"unlimited"}, "Maximum value of each UTXO in " + unit},
                 {"maximumCount", RPCArg::Type::NUM, RPCArg::DefaultText{"unlimited"}, "Maximum number of UTXOs"},
                 {"minimumSumAmount", RPCArg::Type::AMOUNT, RPCArg::DefaultText{"unlimited"},
                  "Minimum sum value of all UTXOs in " + unit},
                 {"asset", RPCArg::Type::STR, RPCArg::DefaultValue{""}, "Asset to filter outputs for."},
             },
             "query_options"},
        },
        RPCResult{RPCResult::Type::ARR, "", "",
                  {{RPCResult::Type::OBJ, "", "",
                    {
                        {RPCResult::Type::STR_HEX, "txid", "the transaction id"},
                        {RPCResult::Type::NUM, "vout", "the vout value"},
                        {RPCResult::Type::STR, "address", /*optional=*/true, "the rudezu address"},
                        {RPCResult::Type::STR, "label", /*optional=*/true, "The associated label, or \"\" for the default label"},
                        {RPCResult::Type::STR, "scriptPubKey", "the script key"},
                        {RPCResult::Type::AMOUNT, "amount", "the transaction output amount in " + unit},
                        {RPCResult::Type::STR_HEX, "amountcommitment", "the transaction output commitment in hex"},
                        {RPCResult::Type::STR_HEX, "asset", "the transaction output asset in hex"},
                        {RPCResult::Type::STR_HEX, "assetcommitment", "the transaction output asset commitment in hex"},
                        {RPCResult::Type::STR_HEX, "amountblinder", "the transaction output amount blinding factor in hex"},
                        {RPCResult::Type::STR_HEX, "assetblinder", "the transaction output asset blinding factor in hex"},
                        {RPCResult::Type::NUM, "confirmations", "The number of confirmations"},
                        {RPCResult::Type::NUM, "ancestorcount", /*optional=*/true,
                         "The number of in-mempool ancestor transactions, including this one (if transaction is in the mempool)"},
                        {RPCResult::Type::NUM, "ancestorsize", /*optional=*/true,
                         "The virtual transaction size of in-mempool ancestors, including this one (if transaction is in the mempool)"},
                        {RPCResult::Type::AMOUNT, "ancestorfees", /*optional=*/true,
                         "The total fees of in-mempool ancestors (including this one) with fee deltas used for mining priority in "
                         "rfa (if transaction is in the mempool)"},
                        {RPCResult::Type::STR_HEX, "redeemScript", /*optional=*/true, "The redeemScript if scriptPubKey is P2SH"},
                        {RPCResult::Type::STR, "witnessScript", /*optional=*/true,
                         "witnessScript if the scriptPubKey is P2WSH or P2SH-P2WSH"},
                        {RPCResult::Type::BOOL, "spendable", "Whether we have the private keys to spend this output"},
                        {RPCResult::Type::BOOL, "solvable", "Whether we know how to spend this output, ignoring the lack of keys"},
                        {RPCResult::Type::BOOL, "reused", /*optional=*/true,
                         "(only present if avoid_reuse is set) Whether this output is reused/dirty (sent to an address that was "
                         "previously spent from)"},
                        {RPCResult::Type::STR, "desc", /*optional=*/true,
                         "(only when solvable) A descriptor for spending this output"},
                        {RPCResult::Type::BOOL, "safe",
                         "Whether this output is considered safe to spend. Unconfirmed transactions\n"
                         "from outside keys and unconfirmed replacement transactions are considered unsafe\n"
                         "and are not eligible for spending by fundrawtransaction and sendtoaddress."},
                    }}}},
        RPCExampleText{FormatCliExample("listunspent", "") + FormatCliExample("listunspent", "6 9999999 " + addresses) +
                       FormatCurlExample("listunspent", "6, 9999999, " + addresses_json) +
                       FormatCliExample("listunspent", "6 9999999 '[]' true '{ \"minimumAmount\": 0.005 }'") +
                       FormatCurlExample("listunspent", "6, 9999999, [], true, { \"minimumAmount\": 0.005 }")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> wallet = GetWalletForJSONRPCRequest(request);
            const UniValue& params = request.m_params;

            // Each parameter may be left out or passed as null, which keeps the value set here.
            // These starting values repeat the defaults declared in the help above, so change both
            // together. With a minimum of 1, outputs at depth 0 are left out, and with them the
            // ancestry fields further down; a caller who wants those passes 0.
            int min_depth = 1;
            if (!params[0].isNull()) {
                CheckValueType(params[0], UniValue::VNUM);
                min_depth = params[0].getInt<int>();
            }
            int max_depth = 9999999;
            if (!params[1].isNull()) {
                CheckValueType(params[1], UniValue::VNUM);
                max_depth = params[1].getInt<int>();
            }
            // Membership by output script: an address and its confidential
            // form are the same member.
            std::set<CScript> destinations;
            if (!params[2].isNull()) {
                CheckValueType(params[2], UniValue::VARR);
                const UniValue& inputs = params[2].get_array();
                // An empty array leaves the set empty, which counts as no address filter, not as a
                // filter that matches nothing. That lets a caller pass [] just to reach the later
                // parameters, as the help examples do.
                for (size_t i = 0; i < inputs.size(); ++i) {
                    const std::string& text = inputs[i].get_str();
                    const CTxDestination dest = DecodeDestination(text);
                    if (!IsValidDestination(dest)) throw MakeRPCError(-5, "Invalid Rudezu address: " + text);
                    // insert reports false when the script is already in the set. Since scripts
                    // are compared, giving an address together with its confidential form is
                    // refused as a duplicate too, although the two texts differ.
                    if (!destinations.insert(GetScriptForDestination(dest)).second) {
                        throw MakeRPCError(-8, "Invalid parameter, duplicated address: " + text);
                    }
                }
            }
            bool include_unsafe = true;
            if (!params[3].isNull()) {
                CheckValueType(params[3], UniValue::VBOOL);
                include_unsafe = params[3].get_bool();
            }

            // Two of these starting values also mean "no limit": MAX_MONEY for the sum and 0 for
            // the count. The stops at the end of the loop test for exactly these values, so they
            // must stay in step with what is set here.
            CAmount minimum_amount = 0;
            CAmount maximum_amount = MAX_MONEY;
            CAmount minimum_sum = MAX_MONEY;
            uint64_t maximum_count = 0;
            std::string asset_text;
            if (!params[4].isNull()) {
                const UniValue& options = params[4].get_obj();
                // Strict checking refuses unknown keys, so a misspelt option is an error and not a
                // filter silently ignored. An ExpectedJsonType without a type lets any JSON type
                // through; the function that reads the option below then decides what it accepts.
                CheckObjectKeyTypes(options,
                                    {
                                        {"minimumAmount", ExpectedJsonType()},
                                        {"maximumAmount", ExpectedJsonType()},
                                        {"minimumSumAmount", ExpectedJsonType()},
                                        {"maximumCount", UniValue::VNUM},
                                        {"asset", ExpectedJsonType()},
                                    },
                                    /*allow_null=*/true, /*strict=*/true);
                if (options.exists("minimumAmount")) minimum_amount = AmountFromJson(options["minimumAmount"]);
                if (options.exists("maximumAmount")) maximum_amount = AmountFromJson(options["maximumAmount"]);
                if (options.exists("minimumSumAmount")) minimum_sum = AmountFromJson(options["minimumSumAmount"]);
                if (options.exists("maximumCount")) maximum_count = uint64_t(options["maximumCount"].getInt<int64_t>());
                if (options.exists("asset")) asset_text = options["asset"].get_str();
            }
            CAsset asset_filter;
            // Without an asset option the filter stays null, which is passed to AvailableCoins as
            // a null pointer, and the asset test in the loop is skipped.
            if (!asset_text.empty()) asset_filter = ParseAssetLabelOrId(asset_text);

            // This must run before the wallet lock is taken. The wallet needs that lock to process
            // the block notifications being waited for, so waiting while holding it could block
            // forever. After the wait, the listing reflects the chain as it stood when the command
            // was called.
            wallet->WaitUntilSyncedWithChain();

            UniValue results(UniValue::VARR);
            CCoinControl coin_control;
            // Outputs on addresses already spent from stay in the list. They are marked through
            // the reused field below instead of being dropped, so the caller can see them.
            coin_control.m_avoid_address_reuse = false;
            coin_control.m_include_unsafe_inputs = include_unsafe;
            coin_control.m_min_depth = min_depth;
            coin_control.m_max_depth = max_depth;

            // With an address filter the stops wait for the filtered list.
            const bool filtered = !destinations.empty();
            std::vector<COutput> coins;
            {
                std::lock_guard lock(wallet->m_wallet_mutex);
                // With an address filter, the sum and count go in as "no limit". Say maximumCount
                // is 2 and the wallet holds A and B at other addresses, then C, D and E at the
                // wanted one: a limit of 2 here could return just A and B, and the filter would
                // leave nothing. Passing 0 returns all five, and the loop lists C and D before it
                // stops.
                AvailableCoins(*wallet, coins, &coin_control, minimum_amount, maximum_amount,
                               filtered ? MAX_MONEY : minimum_sum, filtered ? 0 : maximum_count,
                               asset_filter.IsNull() ? nullptr : &asset_filter);
            }

            // The braces above ended the first lock, so this takes the mutex afresh. It stays held
            // until the result is returned, because the loop reads wallet transactions, labels,
            // keys and scripts for each coin.
            std::lock_guard lock(wallet->m_wallet_mutex);
            // Read once for the whole listing, so that either every entry carries the reused field
            // or none does.
            const bool avoid_reuse = wallet->IsWalletFlagSet(WALLET_FLAG_AVOID_REUSE);
            CAmount listed_sum = 0;
            uint64_t listed_count = 0;
            for (const COutput& coin : coins) {
                const CWalletTx& wtx = *coin.wtx;
                const CTxOut& txout = wtx.tx->vout[coin.n];
                const CScript& script = txout.scriptPubKey;
                CTxDestination dest;
                // Some scripts have no address form, bare multisig for example. They are still
                // listed when no address filter is set, without the address, label and script
                // fields.
                const bool has_dest = ExtractDestination(script, dest);
                const bool reused = avoid_reuse && wallet->IsSpentKey(wtx.GetHash(), coin.n);
                // Coins dropped here, and by the two tests that follow, leave the loop before the
                // running sum and count are touched, so they use up neither.
                if (filtered && (!has_dest || !destinations.count(script))) continue;

                // Both calls go through the wallet, because a blinded output shows just
                // commitments and its amount and asset must be opened with a wallet key.
                const CAmount amount = wtx.GetOutputValueOut(*wallet, coin.n);
                const CAsset asset = wtx.GetOutputAsset(*wallet, coin.n);
                // A negative amount or a null asset means that the output could not be opened. It
                // is logged with its txid and index, then left out, since an entry for it would
                // have no real amount or asset to show.
                if (g_con_quillonmode && (amount < 0 || asset.IsNull())) {
                    wallet->WalletLogPrintf("Unable to unblind output: %s:%d\n", wtx.GetHash().GetHex(), coin.n);
                    continue;
                }
                // AvailableCoins was already given this filter. Testing the opened asset again
                // makes sure that an entry of another asset can neither be listed nor add to the
                // running sum.
                if (!asset_text.empty() && asset != asset_filter) continue;

                UniValue entry(UniValue::VOBJ);
                entry.pushKV("txid", wtx.GetHash().GetHex());
                entry.pushKV("vout", coin.n);
                if (has_dest) {
                    entry.pushKV("address", EncodeDestination(dest));
                    // An address without an entry gets no label field at all, which is different
                    // from a label field holding the empty default label.
                    if (const CAddressBookData* book = FindLabelEntry(*wallet, dest)) {
                        entry.pushKV("label", book->GetLabel());
                    }
                    // This stays inside the address branch because the code below takes the script
                    // hash or witness program out of dest, which is filled in only when
                    // ExtractDestination succeeded. Without a provider the script fields are left
                    // out.
                    if (const std::unique_ptr<SigningProvider> provider = wallet->GetSolvingProvider(script)) {
                        if (script.IsPayToScriptHash()) {
                            // The hash in a P2SH address is already the script ID of its redeem
                            // script, so it is used as it is. A witness program needs the extra
                            // RIPEMD160 step in PushWitnessScript.
                            const CScriptID id(static_cast<const Blob160&>(std::get<ScriptHash>(dest)));
                            CScript redeem_script;
                            if (provider->GetCScript(id, redeem_script)) {
                                entry.pushKV("redeemScript", ScriptHex(redeem_script));
                                // Handles P2SH-P2WSH, where the redeem script is itself a witness
                                // program. Taking the destination of the redeem script gives the
                                // program, whose witness script is then looked up in the same
                                // provider. Such an entry can show both redeemScript and
                                // witnessScript.
                                if (redeem_script.IsPayToWitnessScriptHash()) {
                                    CTxDestination witness_dest;
                                    const bool extracted = ExtractDestination(redeem_script, witness_dest);
                                    // A script with the witness script hash pattern is expected to
                                    // give a destination. If it does not, this raises an error for
                                    // the caller before std::get reads the wrong kind of
                                    // destination, and the node keeps running.
                                    CHECK_NONFATAL(extracted);
                                    PushWitnessScript(entry, *provider, std::get<WitnessV0ScriptHash>(witness_dest));
                                }
                            }
                        } else if (script.IsPayToWitnessScriptHash()) {
                            // A native P2WSH output has no redeem script in between; its
                            // destination already holds the program.
                            PushWitnessScript(entry, *provider, std::get<WitnessV0ScriptHash>(dest));
                        }
                    }
                }
                entry.pushKV("scriptPubKey", ScriptHex(script));
                entry.pushKV("amount", AmountToJson(amount));
                if (g_con_quillonmode) {
                    const std::vector<unsigned char>& asset_bytes = txout.nAsset.vchCommitment;
                    // Only a 33-byte field led by 0x0a or 0x0b is reported as an asset commitment,
                    // printed as 66 hex digits. For anything else the field is left out and the
                    // entry shows just the asset itself.
                    if (asset_bytes.size() == 33 && (asset_bytes[0] == 0x0a || asset_bytes[0] == 0x0b)) {
                        entry.pushKV("assetcommitment", ToHexString(std::span<const uint8_t>(asset_bytes)));
                    }
                    entry.pushKV("asset", asset.GetHex());
                    const std::vector<unsigned char>& value_bytes = txout.nValue.vchCommitment;
                    // The same test for the value, with its own lead bytes, 0x08 and 0x09. Amount
                    // and asset are tested separately, so an entry may carry one commitment
                    // without the other.
                    if (value_bytes.size() == 33 && (value_bytes[0] == 0x08 || value_bytes[0] == 0x09)) {
                        entry.pushKV("amountcommitment", ToHexString(std::span<const uint8_t>(value_bytes)));
                    }
                    // GetHex prints the factors in reversed byte order, as for txids, while the
                    // commitments above are printed in storage order. Code that reads both fields
                    // has to allow for this.
                    entry.pushKV("amountblinder", wtx.GetOutputAmountBlindingFactor(*wallet, coin.n).GetHex());
                    entry.pushKV("assetblinder", wtx.GetOutputAssetBlindingFactor(*wallet, coin.n).GetHex());
                }
                entry.pushKV("confirmations", coin.depth);
                if (coin.depth == 0) {
                    // The counters start at zero so that a transaction the mempool does not know
                    // leaves ancestors at 0, and the three fields are then omitted. A transaction
                    // in the mempool counts itself, so one with no unconfirmed parents reports 1.
                    // The descendant count is required by the call but not reported.
                    size_t ancestors = 0, descendants = 0, ancestor_size = 0;
                    CAmount ancestor_fees = 0;
                    wallet->chain().getTransactionAncestry(wtx.GetHash(), ancestors, descendants, &ancestor_size, &ancestor_fees);
                    if (ancestors) {
                        entry.pushKV("ancestorcount", uint64_t(ancestors));
                        entry.pushKV("ancestorsize", uint64_t(ancestor_size));
                        // The fee total goes out as a whole number of the smallest unit, unlike
                        // amount, which AmountToJson writes in the currency unit.
                        entry.pushKV("ancestorfees", uint64_t(ancestor_fees));
                    }
                }
                entry.pushKV("spendable", coin.spendable);
                entry.pushKV("solvable", coin.solvable);
                // The provider is fetched again because the earlier one exists only inside the
                // address branch, while a descriptor may also be wanted for a script without an
                // address.
                if (coin.solvable) {
                    if (const std::unique_ptr<SigningProvider> provider = wallet->GetSolvingProvider(script)) {
                        entry.pushKV("desc", InferDescriptorFromScript(script, *provider)->ToString());
                    }
                }
                if (avoid_reuse) entry.pushKV("reused", reused);
                entry.pushKV("safe", coin.safe);
                results.push_back(std::move(entry));

                // Without an address filter AvailableCoins has already applied both stops, so
                // nothing is tallied here.
                if (filtered) {
                    // The sum is held at the limit of its type instead of wrapping round, so a
                    // huge total cannot turn negative and miss the stop below.
                    listed_sum = SaturatingAdd(listed_sum, amount);
                    ++listed_count;
                    // Tested after the entry is added, so the coin that reaches the sum is part of
                    // the list. With a minimum sum of 10 and matching amounts 4, 5, 3 and 8, the
                    // running sum goes 4, 9, 12 and the listing ends after the third. If all coins
                    // together fall short, they are all returned without an error.
                    if (minimum_sum != MAX_MONEY && listed_sum >= minimum_sum) break;
                    // Whichever stop is met first ends the listing. With a maximum of 2, the loop
                    // ends right after the second entry.
                    if (maximum_count != 0 && listed_count >= maximum_count) break;
                }
            }
            return results;
        }};
}

} // namespace wallet
