// The fee whitelist over RPC, and the registration of the exchange-rate
// commands.
//
// setfeeexchangerates runs as one step under its own mutex: the table swap,
// the file write and the mempool's re-valuation of two overlapping calls
// never interleave, so the file always holds the set that is in force.
#include <rpc/exchangerates.h>

#include <assets/asset_directory.h>
#include <assets/exchange_rates.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <tinyformat.h>
#include <txmempool.h>
#include <univalue.h>
#include <util/string.h>

#include <map>
#include <mutex>

namespace {

std::mutex g_set_rates_mutex;

} // namespace

std::string ExchangeRateHelpText()
{
    return "A key-value pair. The key (string) is the asset hex, the value (integer) represents how many atoms of the "
           "asset are equal to " +
           tinyformat::format("1 %s or %d %ss", "ZOR", EXCHANGE_RATE_SCALE, "reference fee atom") + ".";
}

RPCHelpMan getfeeexchangerates()
{
    return RPCHelpMan{
        "getfeeexchangerates",
        "\nGet the whitelist of assets and their current exchange rates, for use by the mempool when valuating fee "
        "payments.\n",
        {},
        RPCResult{"rates", RPCResult::Type::OBJ_USER_KEYS, "", "",
                  {
                      {RPCResult::Type::NUM, "asset", ExchangeRateHelpText()},
                      {RPCResult::Type::ELLIPSIS, "", ""},
                  }},
        RPCExampleText{FormatCliExample("getfeeexchangerates", "") + FormatCurlExample("getfeeexchangerates", "")},
        [](const RPCHelpMan&, const JSONRPCRequest&) -> UniValue { return ExchangeRateMap::GetInstance().ToJSON(); }};
}

RPCHelpMan getfeeacceptancepolicy()
{
    return RPCHelpMan{
        "getfeeacceptancepolicy",
        "\nGet the fee-asset acceptance policy: every asset currently accepted for fee payment and its exchange rate.\n"
        "The result is the complete accept set with no implied entry: an asset absent from the result is not\n"
        "accepted, and an asset present with rate 0 is explicitly refused.\n",
        {},
        RPCResult{"policy", RPCResult::Type::OBJ_USER_KEYS, "", "",
                  {
                      {RPCResult::Type::OBJ, "asset", "",
                       {
                           {RPCResult::Type::NUM, "rate", ExchangeRateHelpText()},
                       }},
                      {RPCResult::Type::ELLIPSIS, "", ""},
                  }},
        RPCExampleText{FormatCliExample("getfeeacceptancepolicy", "") + FormatCurlExample("getfeeacceptancepolicy", "")},
        [](const RPCHelpMan&, const JSONRPCRequest&) -> UniValue { return ExchangeRateMap::GetInstance().ToPolicyJSON(); }};
}

RPCHelpMan setfeeexchangerates()
{
    const std::string example = "'{\"" + std::string(64, 'a') + "\": 100000000}'";
    return RPCHelpMan{
        "setfeeexchangerates",
        tinyformat::format("\nSet the whitelist of assets and their exchange rates the mempool uses when valuating fee payments.\n"
                    "The given set replaces the whole whitelist. An asset left out is not accepted, exactly as if it were\n"
                    "listed at rate 0, and that holds for every asset including the fee/policy asset: the reference unit\n"
                    "is an abstract factor and never a token, so no asset is valued by default. Passing {} therefore\n"
                    "leaves the node accepting no fee asset at all, which will empty its mempool.\n"
                    "There is a single whitelist; \"static\" versus \"dynamic\" is only how it is operated, not a protocol\n"
                    "distinction. By default the set persists to %s"
                    " so that a hand-configured (static) whitelist survives a restart. A price server that drives the\n"
                    "whitelist automatically (dynamic operation) should pass persist=false: it re-pushes every poll, so\n"
                    "persisting would only churn the file, and would leave a dead price server's last rates in force across a\n"
                    "restart instead of failing back to the persisted static whitelist.\n",
                    EXCHANGE_RATES_FILENAME),
        {
            {"rates", RPCArg::Type::OBJ_USER_KEYS, RPCArg::Presence::REQUIRED, "",
             {
                 {"asset", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, ExchangeRateHelpText()},
             }},
            {"persist", RPCArg::Type::BOOL, RPCArg::DefaultValue{true},
             tinyformat::format("Write the whitelist to %s"
                       " so it survives a restart. Pass false for automated (price-server) pushes that are re-sent each poll.",
                       EXCHANGE_RATES_FILENAME)},
        },
        RPCResult{RPCResult::Type::JSON_NULL, "", ""},
        RPCExampleText{FormatCliExample("setfeeexchangerates", example) + FormatCurlExample("setfeeexchangerates", example.substr(1, example.size() - 2))},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const UniValue& rates = request.m_params[0].get_obj();
            std::map<std::string, UniValue> entries;
            const std::vector<std::string>& keys = rates.getKeys();
            const std::vector<UniValue>& values = rates.getValues();
            for (size_t i = 0; i < keys.size(); ++i) entries[keys[i]] = values[i];
            // A rate that is a number but no 64-bit integer (a fraction, an
            // exponent form, too many digits) ends the call with the JSON
            // value's own range error before anything changes; the table's
            // loader would report it as a rate that is not an integer. Keys
            // that name no asset are left to the loader, which reads no rate
            // for them.
            for (const auto& [key, value] : entries) {
                if (value.isNum() && !ParseAssetLabelOrId(key).IsNull()) (void)value.getInt<int64_t>();
            }
            // A persist flag of the wrong type is refused before anything
            // changes, not after the table has been replaced.
            bool persist = true;
            if (request.m_params.size() > 1 && !request.m_params[1].isNull()) persist = request.m_params[1].get_bool();

            std::lock_guard lock(g_set_rates_mutex);
            ExchangeRateMap& table = ExchangeRateMap::GetInstance();
            std::vector<std::string> messages;
            if (!table.SetRates(entries, messages)) {
                throw MakeRPCError(-8, "Error loading rates from JSON: " + JoinAsBulletList(messages));
            }
            std::vector<std::string> save_errors;
            const bool saved = !persist || table.SaveToFile(save_errors);
            // The new rates are in force whether or not the file could be
            // written, so the mempool is re-valued under them either way:
            // fees in assets the new set refuses must not stay in the pool.
            GetMempoolOrThrow(request.m_context).RevalueFees();
            if (!saved) {
                throw MakeRPCError(-20, tinyformat::format("Error saving exchange rates to JSON file %s: \n%s\n",
                                                           EXCHANGE_RATES_FILENAME, JoinAsBulletList(save_errors)));
            }
            return UniValue();
        }};
}

std::span<const CRPCCommand> ExchangeRatesRPCCommands()
{
    static const CRPCCommand commands[] = {
        {"exchangerates", &getfeeexchangerates},
        {"exchangerates", &getreferenceprices},
        {"exchangerates", &setfeeexchangerates},
        {"exchangerates", &getfeeacceptancepolicy},
        {"exchangerates", &getfeeassetinfo},
    };
    return commands;
}

void RegisterExchangeRatesRPCCommands(RPCCommandTable& table)
{
    for (const CRPCCommand& c : ExchangeRatesRPCCommands()) table.appendCommand(c.m_name, &c);
}
