// The utility command table, and the control and index-status commands.
#include <rpc/misc.h>

#include <httpserver.h>
#include <index/base.h>
#include <index/blockfilterindex.h>
#include <index/coinstatsindex.h>
#include <index/txindex.h>
#include <logging.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <support/lockedpool.h>
#include <univalue.h>
#include <util/string.h>

#include <string>

namespace {

/** Switches each listed category on or off, in order; the first unknown
 *  name stops the list with -8 (those before it stay applied). */
void ApplyLogCategoryList(const UniValue& names, bool enable)
{
    // The second argument only picks the direction, so the logging handler shares this loop for
    // its include and exclude lists. get_array throws when names is not an array, which is why
    // that handler tests isArray before calling.
    for (const UniValue& entry : names.get_array().getValues()) {
        const std::string& name = entry.get_str();
        // Both calls return false for a name the logger does not know, so a single flag covers
        // either direction.
        const bool known = enable ? GetLogger().EnableCategory(name) : GetLogger().DisableCategory(name);
        if (!known) throw MakeRPCError(-8, "unknown logging category " + name);
    }
}

/** {name: {synced, best_block_height}} when the filter is empty or the
 *  index's name, else {}. */
UniValue IndexSummaryObject(const IndexSummary& summary, const std::string& filter)
{
    // The result has one key or none, which lets getindexinfo merge it into its reply with pushKVs
    // without checking whether the filter matched.
    UniValue out(UniValue::VOBJ);
    // The match is on the exact, whole name. With filter "txindex", a summary of any other name
    // gives {} and so adds nothing to the reply.
    if (!filter.empty() && filter != summary.name) return out;
    UniValue entry(UniValue::VOBJ);
    entry.pushKV("synced", summary.synced);
    entry.pushKV("best_block_height", summary.best_block_height);
    out.pushKV(summary.name, std::move(entry));
    return out;
}

// Joins the logger's own category list for the help text of logging. It is read each time that
// description is built, so a category added to the logger shows up there with no edit in this
// file.
std::string CategoryNames()
{
    std::vector<std::string> names;
    for (const LogCategoryEntry& entry : GetLogger().CategoryList()) names.push_back(entry.category);
    return Join(names, ", ");
}

} // namespace

// The handler captures nothing, so it stays usable after this factory has returned and its locals
// are gone.
RPCHelpMan getmemoryinfo()
{
    return RPCHelpMan{"getmemoryinfo",
        "\nReturns an object containing information about memory usage.\n",
        {
            {"mode", RPCArg::Type::STR, RPCArg::DefaultValue{"stats"},
             "determines what kind of information is returned.\n"
             "  - \"stats\" returns general statistics about memory usage in the daemon.\n"
             "  - \"mallocinfo\" returns an XML string describing low-level heap state (only available if compiled with glibc 2.10+)."},
        },
        {
            RPCResult{"mode \"stats\"", RPCResult::Type::OBJ, "", "",
                {
                    {RPCResult::Type::OBJ, "locked", "Information about locked memory manager",
                        {
                            {RPCResult::Type::NUM, "used", "Number of bytes used"},
                            {RPCResult::Type::NUM, "free", "Number of bytes available in current arenas"},
                            {RPCResult::Type::NUM, "total", "Total number of bytes managed"},
                            {RPCResult::Type::NUM, "locked", "Amount of bytes that succeeded locking. If this number is smaller than total, locking pages failed at some point and key data could be swapped to disk."},
                            {RPCResult::Type::NUM, "chunks_used", "Number allocated chunks"},
                            {RPCResult::Type::NUM, "chunks_free", "Number unused chunks"},
                        }},
                }},
            RPCResult{"mode \"mallocinfo\"", RPCResult::Type::STR, "", "\"<malloc version=\"1\">...\""},
        },
        RPCExampleText{FormatCliExample("getmemoryinfo", "") + FormatCurlExample("getmemoryinfo", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // Both branches name an object that outlives this statement, so the reference is bound
            // without a copy and stays usable when no argument was sent.
            const UniValue& param = request.m_params.size() > 0 ? request.m_params[0] : NullUniValue;
            // A missing argument and an explicit null both select "stats". Any other value that is
            // not a string makes get_str throw.
            const std::string mode = param.isNull() ? "stats" : param.get_str();
            if (mode == "stats") {
                // One GetStats call supplies all six figures, so they come from the same reading
                // and not from several taken at different moments.
                const LockedPool::Stats stats = LockedPoolManager::Instance().GetStats();
                UniValue locked(UniValue::VOBJ);
                // The casts give every count the same fixed width, so the pushKV overload chosen
                // does not depend on the platform's size type.
                locked.pushKV("used", uint64_t(stats.used));
                locked.pushKV("free", uint64_t(stats.free));
                locked.pushKV("total", uint64_t(stats.total));
                locked.pushKV("locked", uint64_t(stats.locked));
                locked.pushKV("chunks_used", uint64_t(stats.chunks_used));
                locked.pushKV("chunks_free", uint64_t(stats.chunks_free));
                UniValue out(UniValue::VOBJ);
                // The outer key names the locked memory manager, while the inner key of the same
                // name is a byte count: a client reads the latter as result.locked.locked.
                out.pushKV("locked", std::move(locked));
                return out;
            }
            // This known mode has its own message, so it must be tested before the catch-all
            // below. The comparison is case-sensitive: "Stats" ends up as "unknown mode Stats".
            if (mode == "mallocinfo") throw MakeRPCError(-8, "mallocinfo mode not available");
            throw MakeRPCError(-8, "unknown mode " + mode);
        }};
}

// The handler applies the requested changes to the logger's category mask, then brings libevent's
// own debug switch into line with the result, and last reports the state of every category. With
// no arguments the first two steps change nothing and the call is a plain query.
RPCHelpMan logging()
{
    return RPCHelpMan{"logging",
        "Gets and sets the logging configuration.\n"
        "When called without an argument, returns the list of categories with status that are currently being debug logged or not.\n"
        "When called with arguments, adds or removes categories from debug logging and return the lists above.\n"
        "The arguments are evaluated in order \"include\", \"exclude\".\n"
        "If an item is both included and excluded, it will thus end up being excluded.\n"
        "The valid logging categories are: " + CategoryNames() + "\n"
        "In addition, the following are available as category names with special meanings:\n"
        "  - \"all\",  \"1\" : represent all logging categories.\n"
        "  - \"none\", \"0\" : even if other logging categories are specified, ignore all of them.\n",
        {
            {"include", RPCArg::Type::ARR, RPCArg::Presence::OPTIONAL, "The categories to add to debug logging",
                {
                    {"include_category", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL, "the valid logging category"},
                }},
            {"exclude", RPCArg::Type::ARR, RPCArg::Presence::OPTIONAL, "The categories to remove from debug logging",
                {
                    {"exclude_category", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL, "the valid logging category"},
                }},
        },
        RPCResult{RPCResult::Type::OBJ_USER_KEYS, "", "keys are the logging categories, and values indicates its status",
            {
                {RPCResult::Type::BOOL, "category", "if being debug logged or not. false:inactive, true:active"},
            }},
        RPCExampleText{FormatCliExample("logging", "\"[\\\"all\\\"]\" \"[\\\"http\\\"]\"") +
                       FormatCurlExample("logging", "[\"all\"], [\"libevent\"]")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // The mask has to be read before either list is applied, because the comparison below
            // is the only way this handler learns which categories moved.
            const uint32_t before = GetLogger().GetCategoryMask();
            // An argument that is not an array is skipped, so a caller can send null here and give
            // only an exclude list.
            if (request.m_params.size() > 0 && request.m_params[0].isArray()) ApplyLogCategoryList(request.m_params[0], true);
            // Exclusions must run second: with include ["http"] and exclude ["http"], the category
            // is switched on and then off, as the help text promises.
            if (request.m_params.size() > 1 && request.m_params[1].isArray()) ApplyLogCategoryList(request.m_params[1], false);
            // XOR leaves the bits that differ. A mask going from 0101 to 0110 gives 0011: one
            // category went off and another came on. A category both included and excluded shows
            // no change if it was off before.
            const uint32_t changed = before ^ GetLogger().GetCategoryMask();
            if (changed & BCLog::LIBEVENT) {
                // libevent keeps its own debug setting, so it is told the final state of the
                // category, and only when that state changed.
                if (!SetLibeventDebugLogging(GetLogger().WillLogCategory(BCLog::LIBEVENT))) {
                    // libevent did not take the setting, so the category is cleared again;
                    // otherwise the reply below would list it as active.
                    GetLogger().DisableCategory(BCLog::LIBEVENT);
                    // The error is raised only if libevent was the sole change. With include
                    // ["all"] other bits normally differ too, so the call succeeds and the reply
                    // shows libevent as inactive.
                    if (changed == BCLog::LIBEVENT) {
                        throw MakeRPCError(-8, "libevent logging cannot be updated when using libevent before v2.1.1.");
                    }
                }
            }
            UniValue out(UniValue::VOBJ);
            // The list is read after the libevent step, so the reply reflects a category that was
            // switched back off there.
            for (const LogCategoryEntry& entry : GetLogger().CategoryList()) out.pushKV(entry.category, entry.active);
            return out;
        }};
}

RPCHelpMan getindexinfo()
{
    return RPCHelpMan{"getindexinfo",
        "\nReturns the status of one or all available indices currently running in the node.\n",
        {
            {"index_name", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL, "Filter results for an index with a specific name."},
        },
        RPCResult{RPCResult::Type::OBJ_USER_KEYS, "", "",
            {
                {RPCResult::Type::OBJ, "name", "The name of the index",
                    {
                        {RPCResult::Type::BOOL, "synced", "Whether the index is synced or not"},
                        {RPCResult::Type::NUM, "best_block_height", "The block height to which the index is synced"},
                    }},
            }},
        RPCExampleText{FormatCliExample("getindexinfo", "") + FormatCurlExample("getindexinfo", "") +
                       FormatCliExample("getindexinfo", "txindex") + FormatCurlExample("getindexinfo", "txindex")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // An empty string stands for no filter, so an omitted argument, null and "" all report
            // every index that is running.
            const std::string filter = request.m_params.size() > 0 && !request.m_params[0].isNull() ? request.m_params[0].get_str() : "";
            // A name that matches no running index is not an error: nothing is merged and the
            // caller gets {}.
            UniValue out(UniValue::VOBJ);
            // The pointer is null when this index is not running, so the test is needed before the
            // call and the index is simply left out.
            if (g_txindex) out.pushKVs(IndexSummaryObject(g_txindex->GetSummary(), filter));
            if (g_coin_stats_index) out.pushKVs(IndexSummaryObject(g_coin_stats_index->GetSummary(), filter));
            // The callback uses out and filter by reference, so it must have finished for every
            // index before this handler returns.
            ForEachBlockFilterIndex([&](BlockFilterIndex& index) { out.pushKVs(IndexSummaryObject(index.GetSummary(), filter)); });
            return out;
        }};
}

void RegisterUtilityRPCCommands(RPCCommandTable& table)
{
    // The array is static because the table is handed pointers to its elements; with automatic
    // storage they would dangle as soon as this function returned.
    static const CRPCCommand commands[] = {
        {"control", &getmemoryinfo},
        {"control", &logging},
        {"util", &validateaddress},
        {"util", &createmultisig},
        {"util", &deriveaddresses},
        {"util", &getdescriptorinfo},
        {"util", &verifymessage},
        {"util", &signmessagewithprivkey},
        {"util", &getindexinfo},
        {"util", &getpakinfo},
        {"util", &tweakfedpegscript},
        {"util", &createblindedaddress},
        {"util", &dumpassetlabels},
        {"hidden", &calcfastmerkleroot},
        {"hidden", &setmocktime},
        {"hidden", &mockscheduler},
        {"hidden", &echo},
        {"hidden", &echojson},
        {"hidden", &echoipc},
    };
    // The loop variable must stay a reference: taking the address of a by-value copy would
    // register a pointer to a temporary instead of to the array element.
    for (const CRPCCommand& command : commands) table.appendCommand(command.m_name, &command);
}
