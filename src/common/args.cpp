// The argument manager: registry, command line, merged lookups, typed
// getters, chain name, help text, argument log, data directories and the
// dynamic settings file. The configuration file reader is in config.cpp.
#include <common/args.h>

#include <chainparamsbase.h>
#include <common/args_internal.h>
#include <common/settings.h>
#include <logging.h>
#include <tinyformat.h>
#include <univalue.h>
#include <util/fs_helpers.h>
#include <util/strencodings.h>

#include <stdexcept>
#include <system_error>

ArgsManager g_args;

namespace common_internal {

void CreateDirTree(const fs::path& path)
{
    // A symbolic link that resolves to a directory is left alone.
    std::error_code ec;
    if (fs::is_symlink(path, ec) && fs::is_directory(path, ec)) return;
    fs::create_directories(path);
}

fs::path JoinOntoDataDir(const fs::path& base, const fs::path& path)
{
    // An invalid -datadir leaves the data directory empty; the caller then
    // reports it. Joining onto nothing must not stop the program.
    if (base.empty()) return path;
    return AbsPathJoin(base, path);
}

} // namespace common_internal

using common_internal::CheckFailed;

std::string SettingKey(const std::string& name)
{
    if (!name.empty() && name[0] == '-') return name.substr(1);
    return name;
}

ParsedKey InterpretKey(std::string key)
{
    ParsedKey result;
    if (const size_t dot = key.find('.'); dot != std::string::npos) {
        result.section = key.substr(0, dot);
        key.erase(0, dot + 1);
    }
    if (key.substr(0, 2) == "no") {
        key.erase(0, 2);
        result.negated = true;
    }
    result.name = std::move(key);
    return result;
}

bool TextIsTrue(const std::string& text) { return text.empty() || LenientToInteger<int32_t>(text) != 0; }

std::optional<util::SettingsValue> InterpretValue(const ParsedKey& key, const std::string& value, unsigned flags,
                                                  std::string& error)
{
    if (!key.negated) return util::SettingsValue(value);
    if (flags & ArgsManager::NO_NEGATION) {
        error = tinyformat::format("Negating of -%s is meaningless and therefore forbidden", key.name);
        return std::nullopt;
    }
    if (value.empty() || TextIsTrue(value)) return util::SettingsValue(false);
    LogPrintf("Warning: parsed potentially confusing double-negative -%s=%s\n", key.name, value);
    return util::SettingsValue(true);
}

ArgsManager::ArgsManager() = default;
ArgsManager::~ArgsManager() = default;

void ArgsManager::ClearArgs()
{
    std::lock_guard lock(m_mutex);
    m_settings = {};
    m_command.clear();
    m_network.clear();
    m_network_only_args.clear();
    m_available_args.clear();
    m_accept_any_command = true;
    m_cached_blocks_path.clear();
    m_cached_datadir_path.clear();
    m_cached_network_datadir_path.clear();
}

void ArgsManager::AddArg(const std::string& name, const std::string& help, unsigned flags, ArgCategory cat)
{
    if ((flags & COMMAND) != 0) CheckFailed("\"(flags & ArgsManager::COMMAND) == 0\" && check", __FILE__, __LINE__, __func__);
    const size_t eq = name.find('=');
    const std::string arg_name = name.substr(0, eq);
    const std::string help_param = eq == std::string::npos ? std::string{} : name.substr(eq);

    std::lock_guard lock(m_mutex);
    auto& arg_map = m_available_args[cat];
    const bool inserted = arg_map.emplace(arg_name, ArgInfo{help_param, help, flags}).second;
    if (!inserted) CheckFailed("ret.second", __FILE__, __LINE__, __func__);
    if (flags & NETWORK_ONLY) m_network_only_args.insert(arg_name);
}

void ArgsManager::AddHiddenArgs(const std::vector<std::string>& names)
{
    for (const auto& name : names) AddArg(name, "", ANY_VALUE, ArgCategory::HIDDEN);
}

void ArgsManager::AddCommand(const std::string& cmd, const std::string& help)
{
    if (cmd.find('=') != std::string::npos) CheckFailed("\"cmd.find('=') == std::string::npos\" && check", __FILE__, __LINE__, __func__);
    if (cmd.at(0) == '-') CheckFailed("\"cmd.at(0) != '-'\" && check", __FILE__, __LINE__, __func__);

    std::lock_guard lock(m_mutex);
    m_accept_any_command = false;
    auto& arg_map = m_available_args[ArgCategory::COMMANDS];
    const bool inserted = arg_map.emplace(cmd, ArgInfo{"", help, COMMAND}).second;
    if (!inserted) CheckFailed("\"ret.second\" && check", __FILE__, __LINE__, __func__);
}

std::optional<unsigned> ArgsManager::GetArgFlags(const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& [category, args] : m_available_args) {
        if (auto it = args.find(name); it != args.end()) return it->second.m_flags;
    }
    return std::nullopt;
}

bool ArgsManager::ParseCommandLine(int argc, const char* const argv[], std::string& error)
{
    std::lock_guard lock(m_mutex);
    m_settings.command_line_values.clear();

    for (int i = 1; i < argc; ++i) {
        const std::string written = argv[i];
        if (written == "-") break; // everything after a lone dash is ignored
        std::string key = written;
        std::string val;
        if (const size_t eq = key.find('='); eq != std::string::npos) {
            val = key.substr(eq + 1);
            key.erase(eq);
        }
        key = AsciiToLower(key);
        if (!key.empty() && key[0] == '/') key[0] = '-';

        if (key.empty() || key[0] != '-') {
            // A command word: it and everything after it are the command.
            if (!m_accept_any_command && m_command.empty()) {
                const auto flags = GetArgFlags(key);
                if (!flags || !(*flags & COMMAND)) {
                    error = tinyformat::format("Invalid command '%s'", written);
                    return false;
                }
            }
            m_command.push_back(key);
            while (++i < argc) m_command.emplace_back(argv[i]);
            break;
        }

        // "--name" is the same as "-name".
        if (key.size() > 1 && key[1] == '-') key.erase(0, 1);
        key.erase(0, 1);

        const ParsedKey parsed = InterpretKey(key);
        const auto flags = GetArgFlags('-' + parsed.name);
        if (!flags || !parsed.section.empty()) {
            error = tinyformat::format("Invalid parameter %s", written);
            return false;
        }
        auto value = InterpretValue(parsed, val, *flags, error);
        if (!value) return false;
        m_settings.command_line_values[parsed.name].push_back(std::move(*value));
    }

    // -includeconf may only be negated on the command line; included files
    // are named in the configuration file.
    if (auto it = m_settings.command_line_values.find("includeconf"); it != m_settings.command_line_values.end()) {
        const util::SettingsSpan values(it->second);
        if (!values.empty()) {
            error = "-includeconf cannot be used from commandline; -includeconf=" + values.begin()->write();
            return false;
        }
    }
    return true;
}

std::optional<ArgsManager::CommandInvocation> ArgsManager::GetCommand() const
{
    std::lock_guard lock(m_mutex);
    if (m_command.empty()) return std::nullopt;
    CommandInvocation ret;
    if (m_accept_any_command) {
        ret.args = m_command;
    } else {
        ret.command = m_command.front();
        ret.args.assign(m_command.begin() + 1, m_command.end());
    }
    return ret;
}

void ArgsManager::SelectNetworkSection(const std::string& network)
{
    std::lock_guard lock(m_mutex);
    m_network = network;
}

bool ArgsManager::UsesDefaultSection(const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    return m_network == CBaseChainParams::DEFAULT || m_network_only_args.count(name) == 0;
}

util::SettingsValue ArgsManager::GetSettingValue(const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    return util::MergedSetting(m_settings, m_network, SettingKey(name), !UsesDefaultSection(name),
                               /*get_chain_name=*/false);
}

std::vector<util::SettingsValue> ArgsManager::GetSettingValueList(const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    return util::MergedSettingsList(m_settings, m_network, SettingKey(name), !UsesDefaultSection(name));
}

std::set<std::string> ArgsManager::GetDefaultSectionOnlyArgs() const
{
    std::lock_guard lock(m_mutex);
    std::set<std::string> result;
    if (m_network.empty() || m_network == CBaseChainParams::DEFAULT) return result;
    for (const auto& name : m_network_only_args) {
        if (util::OnlyHasDefaultSectionValue(m_settings, m_network, SettingKey(name))) result.insert(name);
    }
    return result;
}

void ArgsManager::LockSettings(const std::function<void(util::Settings&)>& fn)
{
    std::lock_guard lock(m_mutex);
    fn(m_settings);
}

// ---- Typed getters and setters ----

namespace {
constexpr const char* NOT_A_STRING = "JSON value is not a string as expected";
} // namespace

bool ArgsManager::IsArgSet(const std::string& name) const { return !GetSettingValue(name).isNull(); }

bool ArgsManager::IsArgNegated(const std::string& name) const { return GetSettingValue(name).isFalse(); }

std::string ArgsManager::GetArg(const std::string& name, const std::string& default_value) const
{
    const util::SettingsValue value = GetSettingValue(name);
    if (value.isNull()) return default_value;
    if (value.isFalse()) return "0";
    if (value.isTrue()) return "1";
    if (value.isNum()) return value.getValStr();
    return value.get_str();
}

int64_t ArgsManager::GetIntArg(const std::string& name, int64_t default_value) const
{
    const util::SettingsValue value = GetSettingValue(name);
    if (value.isNull()) return default_value;
    if (value.isFalse()) return 0;
    if (value.isTrue()) return 1;
    if (value.isNum()) return value.getInt<int64_t>();
    return LenientToInteger<int64_t>(value.get_str());
}

bool ArgsManager::GetBoolArg(const std::string& name, bool default_value) const
{
    const util::SettingsValue value = GetSettingValue(name);
    if (value.isNull()) return default_value;
    if (value.isBool()) return value.get_bool();
    return TextIsTrue(value.get_str());
}

std::vector<std::string> ArgsManager::GetArgs(const std::string& name) const
{
    std::vector<std::string> result;
    for (const util::SettingsValue& value : GetSettingValueList(name)) {
        if (value.isBool()) {
            result.push_back(value.isTrue() ? "1" : "0");
        } else if (value.isStr()) {
            result.push_back(value.get_str());
        } else {
            throw std::runtime_error(NOT_A_STRING);
        }
    }
    return result;
}

fs::path ArgsManager::GetPathArg(const std::string& name) const
{
    const fs::path path = PathFromUtf8String(GetArg(name, "")).lexically_normal();
    // "dir/" names the same directory as "dir".
    if (!path.has_filename()) return path.parent_path();
    return path;
}

void ArgsManager::ForceSetArg(const std::string& name, const std::string& value)
{
    std::lock_guard lock(m_mutex);
    m_settings.forced_values[SettingKey(name)] = value;
}

bool ArgsManager::SoftSetArg(const std::string& name, const std::string& value)
{
    std::lock_guard lock(m_mutex);
    if (IsArgSet(name)) return false;
    ForceSetArg(name, value);
    return true;
}

bool ArgsManager::SoftSetBoolArg(const std::string& name, bool value) { return SoftSetArg(name, value ? "1" : "0"); }

std::string ArgsManager::GetChainName() const
{
    auto get_net = [&](const std::string& arg) {
        std::lock_guard lock(m_mutex);
        const util::SettingsValue value = util::MergedSetting(m_settings, /*section=*/"", SettingKey(arg),
                                                              /*ignore_default_section=*/false,
                                                              /*get_chain_name=*/true);
        if (value.isNull()) return false;
        if (value.isBool()) return value.get_bool();
        return TextIsTrue(value.get_str());
    };
    const bool reg_test = get_net("-regtest");
    const bool sig_net = get_net("-signet");
    const bool test_net = get_net("-testnet");
    const bool chain_set = IsArgSet("-chain");
    if (int(reg_test) + int(sig_net) + int(test_net) + int(chain_set) > 1) {
        throw std::runtime_error("Invalid combination of -regtest, -signet, -testnet and -chain. Can use at most one.");
    }
    if (reg_test) return CBaseChainParams::REGTEST;
    if (sig_net) return CBaseChainParams::SIGNET;
    if (test_net) return CBaseChainParams::TESTNET;
    return GetArg("-chain", CBaseChainParams::DEFAULT);
}

bool HelpRequested(const ArgsManager& args)
{
    return args.IsArgSet("-?") || args.IsArgSet("-h") || args.IsArgSet("-help") || args.IsArgSet("-help-debug");
}

void AddHelpOptions(ArgsManager& args)
{
    args.AddArg("-?", "Print this help message and exit", ArgsManager::ANY_VALUE, ArgCategory::OPTIONS);
    args.AddHiddenArgs({"-h", "-help"});
}

// ---- Help text ----

namespace {

const char* CategoryTitle(ArgCategory cat)
{
    switch (cat) {
    case ArgCategory::OPTIONS: return "Options:";
    case ArgCategory::CONNECTION: return "Connection options:";
    case ArgCategory::WALLET: return "Wallet options:";
    case ArgCategory::WALLET_DEBUG_TEST: return "Wallet debugging/testing options:";
    case ArgCategory::ZMQ: return "ZeroMQ notification options:";
    case ArgCategory::DEBUG_TEST: return "Debugging/Testing options:";
    case ArgCategory::CHAINPARAMS: return "Chain selection options:";
    case ArgCategory::NODE_RELAY: return "Node relay options:";
    case ArgCategory::BLOCK_CREATION: return "Block creation options:";
    case ArgCategory::RPC: return "RPC server options:";
    case ArgCategory::GUI: return "UI Options:";
    case ArgCategory::QUILLON: return "Quillon Options:";
    case ArgCategory::COMMANDS: return "Commands:";
    case ArgCategory::REGISTER_COMMANDS: return "Register Commands:";
    case ArgCategory::HIDDEN: break;
    }
    return "";
}

constexpr size_t HELP_SCREEN_WIDTH = 72;
constexpr size_t HELP_OPTION_INDENT = 2;
constexpr size_t HELP_MESSAGE_INDENT = 7;

std::string HelpGroupHeading(const std::string& title) { return title + "\n\n"; }

std::string HelpOptionEntry(const std::string& option, const std::string& message)
{
    return std::string(HELP_OPTION_INDENT, ' ') + option + "\n" + std::string(HELP_MESSAGE_INDENT, ' ') +
           FormatParagraph(message, HELP_SCREEN_WIDTH, HELP_MESSAGE_INDENT) + "\n\n";
}

} // namespace

std::string ArgsManager::GetHelpText() const
{
    const bool show_debug = GetBoolArg("-help-debug", false);

    std::string usage;
    std::lock_guard lock(m_mutex);
    for (const auto& [category, args] : m_available_args) {
        if (category == ArgCategory::HIDDEN) break;
        if (category != ArgCategory::WALLET_DEBUG_TEST || show_debug) usage += HelpGroupHeading(CategoryTitle(category));
        for (const auto& [name, info] : args) {
            if (!show_debug && (info.m_flags & DEBUG_ONLY)) continue;
            usage += HelpOptionEntry(name + info.m_help_param, info.m_help_text);
        }
    }
    return usage;
}

// ---- Argument log ----

void ArgsManager::logArgsPrefix(const std::string& prefix, const std::string& section,
                                const std::map<std::string, std::vector<util::SettingsValue>>& args) const
{
    std::lock_guard lock(m_mutex);
    const std::string section_str = section.empty() ? "" : "[" + section + "] ";
    for (const auto& [key, values] : args) {
        const auto flags = GetArgFlags('-' + key);
        if (!flags) continue;
        for (const auto& value : values) {
            const std::string value_str = (*flags & SENSITIVE) ? "****" : value.write();
            LogPrintf("%s %s%s=%s\n", prefix, section_str, key, value_str);
        }
    }
}

void ArgsManager::LogArgs() const
{
    std::lock_guard lock(m_mutex);
    for (const auto& [section, args] : m_settings.config_values) {
        logArgsPrefix("Config file arg:", section, args);
    }
    for (const auto& [key, value] : m_settings.rw_settings) {
        // A member that is no registered option may be a mistyped secret
        // (a password under a wrong name): mask it like the sensitive ones.
        const auto flags = GetArgFlags('-' + key);
        const std::string value_str = (!flags || (*flags & SENSITIVE)) ? "****" : value.write();
        LogPrintf("Setting file arg: %s = %s\n", key, value_str);
    }
    logArgsPrefix("Command-line arg:", "", m_settings.command_line_values);
}

// ---- Directories ----

fs::path DefaultDataDir()
{
    const char* home = std::getenv("HOME");
    const fs::path base = (home && *home) ? fs::path(home) : fs::path("/");
    return base / ".quillon";
}

fs::path DefaultParentDataDir()
{
    const char* home = std::getenv("HOME");
    const fs::path base = (home && *home) ? fs::path(home) : fs::path("/");
    return base / ".rudezu";
}

const fs::path& ArgsManager::GetDataDir(bool net_specific) const
{
    std::lock_guard lock(m_mutex);
    fs::path& cached = net_specific ? m_cached_network_datadir_path : m_cached_datadir_path;
    if (!cached.empty()) return cached;

    // Computed aside and cached only when complete: a directory that cannot
    // be created raises, and the next call must try again.
    fs::path path;
    const fs::path datadir = GetPathArg("-datadir");
    if (!datadir.empty()) {
        path = fs::absolute(datadir);
        std::error_code ec;
        if (!fs::is_directory(path, ec)) return cached; // empty: a bad -datadir
    } else {
        path = DefaultDataDir();
    }
    std::error_code ec;
    if (!fs::exists(path, ec)) common_internal::CreateDirTree(path / "wallets");

    if (net_specific && !BaseParams().DataDir().empty()) {
        path /= PathFromUtf8String(BaseParams().DataDir());
        if (!fs::exists(path, ec)) common_internal::CreateDirTree(path / "wallets");
    }
    cached = std::move(path);
    return cached;
}

const fs::path& ArgsManager::GetBlocksDirPath() const
{
    std::lock_guard lock(m_mutex);
    fs::path& cached = m_cached_blocks_path;
    if (!cached.empty()) return cached;

    fs::path path;
    if (IsArgSet("-blocksdir")) {
        path = fs::absolute(GetPathArg("-blocksdir"));
        std::error_code ec;
        if (!fs::is_directory(path, ec)) return cached; // empty: a bad -blocksdir
    } else {
        path = GetDataDir(false);
        // A bad -datadir leaves no base: never build the tree relative to
        // the working directory.
        if (path.empty()) return cached;
    }
    path /= PathFromUtf8String(BaseParams().DataDir());
    path /= "blocks";
    common_internal::CreateDirTree(path);
    cached = std::move(path);
    return cached;
}

void ArgsManager::ClearPathCache()
{
    std::lock_guard lock(m_mutex);
    m_cached_datadir_path.clear();
    m_cached_network_datadir_path.clear();
    m_cached_blocks_path.clear();
}

fs::path AbsPathForConfigVal(const ArgsManager& args, const fs::path& path, bool net_specific)
{
    if (path.is_absolute()) return path;
    return common_internal::JoinOntoDataDir(args.GetDataDir(net_specific), path);
}

fs::path AbsPathForConfigVal(const fs::path& path, bool net_specific)
{
    return AbsPathForConfigVal(g_args, path, net_specific);
}

fs::path GetConfigFile(const ArgsManager& args, const std::string& configured)
{
    return AbsPathForConfigVal(args, PathFromUtf8String(configured), /*net_specific=*/false);
}

fs::path GetConfigFile(const std::string& configured) { return GetConfigFile(g_args, configured); }

bool DataDirOptionValid(const ArgsManager& args)
{
    const fs::path datadir = args.GetPathArg("-datadir");
    std::error_code ec;
    return datadir.empty() || fs::is_directory(fs::absolute(datadir), ec);
}

bool DataDirOptionValid() { return DataDirOptionValid(g_args); }

// ---- Settings file ----

bool ArgsManager::GetSettingsPath(fs::path* filepath, bool temp) const
{
    if (IsArgNegated("-settings")) return false;
    if (filepath) {
        std::string name = GetArg("-settings", "settings.json");
        if (temp) name += ".tmp";
        *filepath = common_internal::JoinOntoDataDir(GetDataDir(/*net_specific=*/true), PathFromUtf8String(name));
    }
    return true;
}

void SaveErrors(const std::vector<std::string>& errors, std::vector<std::string>* error_out)
{
    for (const auto& error : errors) {
        if (error_out) {
            error_out->push_back(error);
        } else {
            LogPrintf("%s\n", error);
        }
    }
}

std::string BulletList(const std::vector<std::string>& items, const std::string& separator)
{
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += separator;
        out += "- " + items[i];
    }
    return out;
}

bool ArgsManager::ReadSettingsFile(std::vector<std::string>* errors)
{
    fs::path path;
    if (!GetSettingsPath(&path, /*temp=*/false)) return true; // disabled

    std::lock_guard lock(m_mutex);
    m_settings.rw_settings.clear();
    std::vector<std::string> read_errors;
    if (!util::ReadSettings(path, m_settings.rw_settings, read_errors)) {
        SaveErrors(read_errors, errors);
        return false;
    }
    for (const auto& [key, value] : m_settings.rw_settings) {
        const ParsedKey parsed = InterpretKey(key);
        if (!GetArgFlags('-' + parsed.name)) LogPrintf("Ignoring unknown rw_settings value %s\n", key);
    }
    return true;
}

bool ArgsManager::WriteSettingsFile(std::vector<std::string>* errors) const
{
    fs::path path, path_tmp;
    if (!GetSettingsPath(&path, /*temp=*/false) || !GetSettingsPath(&path_tmp, /*temp=*/true)) {
        throw std::logic_error("Attempt to write settings file when dynamic settings are disabled.");
    }

    std::lock_guard lock(m_mutex);
    std::vector<std::string> write_errors;
    if (!util::WriteSettings(path_tmp, m_settings.rw_settings, write_errors)) {
        SaveErrors(write_errors, errors);
        return false;
    }
    if (!RenameOver(path_tmp, path)) {
        SaveErrors({tinyformat::format("Failed renaming settings file %s to %s\n", PathToUtf8String(path_tmp),
                                       PathToUtf8String(path))},
                   errors);
        return false;
    }
    return true;
}

bool ArgsManager::InitSettingsFile(std::string& error)
{
    if (!GetSettingsPath()) return true; // disabled

    std::vector<std::string> errors;
    if (!ReadSettingsFile(&errors)) {
        error = tinyformat::format("Failed loading settings file:\n%s\n", BulletList(errors));
        return false;
    }
    if (!WriteSettingsFile(&errors)) {
        error = tinyformat::format("Failed saving settings file:\n%s\n", BulletList(errors));
        return false;
    }
    return true;
}
