// The argument manager: the one registry and store of options of every
// program.
//
// A program registers its options (AddArg), parses its command line
// (ParseCommandLine), reads its configuration file (ReadConfigFiles) and its
// dynamic settings file (InitSettingsFile), selects the chain
// (SelectBaseParams, which calls SelectNetworkSection), and from then on reads
// options through the typed getters. Option names carry their leading '-';
// settings keys do not. Names are case-insensitive only on the command line.
//
// Every member function takes the manager's recursive lock itself, so any
// thread may call any of them; they nest freely. LockSettings hands the
// store to a caller's function under that lock.
#ifndef KORVANE_COMMON_ARGS_H
#define KORVANE_COMMON_ARGS_H

#include <common/settings.h>
#include <fs.h>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class ArgsManager;

//! The process-wide argument manager.
extern ArgsManager g_args;

//! Help sections, listed by the help in this order.
enum class ArgCategory {
    OPTIONS,
    CONNECTION,
    WALLET,
    WALLET_DEBUG_TEST,
    ZMQ,
    DEBUG_TEST,
    CHAINPARAMS,
    NODE_RELAY,
    BLOCK_CREATION,
    RPC,
    GUI,
    QUILLON,
    COMMANDS,
    REGISTER_COMMANDS,
    HIDDEN, //!< never listed
};

//! An option key as written: "section.noname" gives section "section",
//! name "name" and negated true.
struct ParsedKey {
    std::string name;
    std::string section;
    bool negated{false};
};

//! The option name without one leading '-': the key of the settings store.
std::string SettingKey(const std::string& name);

//! Splits a key (without its leading dash) into section, negation and name.
ParsedKey InterpretKey(std::string key);

//! The stored value of an option given as key with the text value: the text
//! as a string, false for a negation, true for a negation given a false
//! value (logged as a potentially confusing double negative). Refuses a
//! negation of a NO_NEGATION option: no value, error set.
std::optional<util::SettingsValue> InterpretValue(const ParsedKey& key, const std::string& value, unsigned flags,
                                                  std::string& error);

//! True for the empty text and for text whose leading integer is not 0
//! ("1", "2abc"); false for "0", "abc", "0x1".
bool TextIsTrue(const std::string& text);

class ArgsManager
{
public:
    // Option flags.
    static constexpr unsigned ANY_VALUE = 0x01;    //!< value accepted unchanged; every option has it
    static constexpr unsigned NO_NEGATION = 0x20;  //!< "-nofoo" refused
    static constexpr unsigned DEBUG_ONLY = 0x100;  //!< listed only by -help-debug
    static constexpr unsigned NETWORK_ONLY = 0x200; //!< default section ignored off the default chain
    static constexpr unsigned SENSITIVE = 0x400;   //!< value masked in the argument log
    static constexpr unsigned COMMAND = 0x800;     //!< a command word (AddCommand only)

    struct ArgInfo {
        std::string m_help_param; //!< from the first '=' of the registered name on, e.g. "=<n>"
        std::string m_help_text;
        unsigned m_flags{0};
    };

    struct CommandInvocation {
        std::string command; //!< empty when any command word is accepted
        std::vector<std::string> args;
    };

    ArgsManager();
    ~ArgsManager();
    ArgsManager(const ArgsManager&) = delete;
    ArgsManager& operator=(const ArgsManager&) = delete;

    // ---- Registry ----

    //! Registers an option. name may carry its help parameter ("-par=<n>").
    //! Registering a name twice in one category, or with COMMAND, is a
    //! programming error and stops the program.
    void AddArg(const std::string& name, const std::string& help, unsigned flags, ArgCategory cat);
    //! Registers options that are accepted but never listed.
    void AddHiddenArgs(const std::vector<std::string>& names);
    //! Registers a command word; from then on only registered words are
    //! accepted as the first command-line word.
    void AddCommand(const std::string& cmd, const std::string& help);
    //! Flags of a registered option (name with its '-'), or none.
    std::optional<unsigned> GetArgFlags(const std::string& name) const;

    // ---- Command line ----

    //! Parses argv[1..argc-1] into the command-line values (replacing the
    //! earlier ones). False with error set on an unregistered or sectioned
    //! option, a refused negation, an unknown command word or -includeconf.
    [[nodiscard]] bool ParseCommandLine(int argc, const char* const argv[], std::string& error);
    //! The command word and its arguments, or none without one.
    std::optional<CommandInvocation> GetCommand() const;

    // ---- Configuration file (config.cpp) ----

    //! Parses one configuration stream and stores its values. filepath names
    //! the stream in messages. With ignore_invalid_keys unregistered keys are
    //! logged and skipped, otherwise they fail the read.
    [[nodiscard]] bool ReadConfigStream(std::istream& stream, const std::string& filepath, std::string& error,
                                        bool ignore_invalid_keys = false);
    //! Reads -conf (default quillon.conf, relative to the base data
    //! directory) and the files it includes, replacing all configuration
    //! values; then checks -datadir. Throws std::runtime_error on conflicting
    //! chain options.
    [[nodiscard]] bool ReadConfigFiles(std::string& error, bool ignore_invalid_keys = false);

    // ---- Network selection and merged lookups ----

    //! Selects the configuration section that lookups read from now on.
    void SelectNetworkSection(const std::string& network);
    //! True when the default section applies to name on the selected network.
    bool UsesDefaultSection(const std::string& name) const;
    util::SettingsValue GetSettingValue(const std::string& name) const;
    std::vector<util::SettingsValue> GetSettingValueList(const std::string& name) const;
    //! NETWORK_ONLY options set only in the default section while a network
    //! other than the default chain is selected (they are ignored there).
    std::set<std::string> GetDefaultSectionOnlyArgs() const;
    //! Calls fn with the store under the lock; fn must not block for long.
    void LockSettings(const std::function<void(util::Settings&)>& fn);

    // ---- Typed getters and setters ----

    bool IsArgSet(const std::string& name) const;
    bool IsArgNegated(const std::string& name) const;
    //! The value as text: "0" for a negation, "1" for a double negative, a
    //! number's text; throws "JSON value is not a string as expected" for an
    //! array or object from the settings file.
    std::string GetArg(const std::string& name, const std::string& default_value) const;
    //! The value as an integer: leading integer of a text (saturating), 0/1
    //! for negation/double negative, a settings-file number exactly.
    int64_t GetIntArg(const std::string& name, int64_t default_value) const;
    //! The value as a boolean: TextIsTrue of a text.
    bool GetBoolArg(const std::string& name, bool default_value) const;
    //! Every value in effect, as text.
    std::vector<std::string> GetArgs(const std::string& name) const;
    //! The value as a lexically normalised path without a trailing separator;
    //! the empty path when unset.
    fs::path GetPathArg(const std::string& name) const;

    //! Sets the forced value (highest precedence).
    void ForceSetArg(const std::string& name, const std::string& value);
    //! Forces the value only when the option is not set (a negation counts
    //! as set); true when it did.
    bool SoftSetArg(const std::string& name, const std::string& value);
    bool SoftSetBoolArg(const std::string& name, bool value);

    //! The chain chosen by -chain, -regtest, -signet, -testnet (default
    //! "test"). Throws std::runtime_error when more than one is given.
    std::string GetChainName() const;

    //! The help text of every registered option, by category.
    std::string GetHelpText() const;
    //! Logs every configuration, settings-file and command-line value,
    //! masking SENSITIVE values and settings-file values of unregistered keys.
    void LogArgs() const;

    // ---- Directories and the settings file ----

    //! The base data directory (net_specific false) or the selected chain's
    //! sub-directory of it, computed once and cached; created with its
    //! "wallets" sub-directory when missing. The empty path when -datadir
    //! names no existing directory. Creation errors are raised as
    //! fs::filesystem_error and leave nothing cached.
    const fs::path& GetDataDir(bool net_specific) const;
    //! (blocks root)/(chain sub-directory)/blocks, created; the blocks root
    //! is -blocksdir or the base data directory. Empty, creating nothing,
    //! for a -blocksdir (or, without one, a -datadir) that names no existing
    //! directory. A path is cached only once its tree exists.
    const fs::path& GetBlocksDirPath() const;
    void ClearPathCache();

    //! False when the settings file is disabled (-nosettings). Otherwise
    //! true, with *filepath (when given) the main path or, with temp, the
    //! temporary path beside it.
    bool GetSettingsPath(fs::path* filepath = nullptr, bool temp = false) const;
    //! Reads the settings file into the store; false with errors on failure.
    bool ReadSettingsFile(std::vector<std::string>* errors = nullptr);
    //! Writes the store's settings-file values through a temporary file and
    //! a rename; on any failure the old file is left as it was and false is
    //! returned. Throws std::logic_error when the settings file is disabled.
    bool WriteSettingsFile(std::vector<std::string>* errors = nullptr) const;
    //! Reads the settings file and writes it back; false with error set.
    bool InitSettingsFile(std::string& error);

    //! Forgets every registered option and every value, as when the manager
    //! was made. For tests and for programs that parse more than once.
    void ClearArgs();

private:
    void logArgsPrefix(const std::string& prefix, const std::string& section,
                       const std::map<std::string, std::vector<util::SettingsValue>>& args) const;

    mutable std::recursive_mutex m_mutex;
    util::Settings m_settings;
    std::vector<std::string> m_command;
    std::string m_network;
    std::set<std::string> m_network_only_args;
    std::map<ArgCategory, std::map<std::string, ArgInfo>> m_available_args;
    bool m_accept_any_command{true};
    mutable fs::path m_cached_blocks_path;
    mutable fs::path m_cached_datadir_path;
    mutable fs::path m_cached_network_datadir_path;
};

//! True when any of -?, -h, -help, -help-debug is set.
bool HelpRequested(const ArgsManager& args);

//! Registers -? and the hidden -h and -help.
void AddHelpOptions(ArgsManager& args);

//! The per-user folder ($HOME, or "/" without one) joined with ".quillon".
fs::path DefaultDataDir();
//! The parent daemon's default data directory: the per-user folder joined
//! with ".rudezu".
fs::path DefaultParentDataDir();

//! path unchanged when absolute, else joined onto g_args' data directory
//! (the chain's when net_specific).
fs::path AbsPathForConfigVal(const fs::path& path, bool net_specific = true);
//! As above, on the given manager.
fs::path AbsPathForConfigVal(const ArgsManager& args, const fs::path& path, bool net_specific = true);
//! A configuration or included file, relative to the base data directory.
fs::path GetConfigFile(const std::string& configured);
fs::path GetConfigFile(const ArgsManager& args, const std::string& configured);
//! True when -datadir is unset or names an existing directory.
bool DataDirOptionValid();
bool DataDirOptionValid(const ArgsManager& args);

//! Appends errors to *error_out, or logs each when it is null.
void SaveErrors(const std::vector<std::string>& errors, std::vector<std::string>* error_out);
//! Each item prefixed with "- ", joined by separator.
std::string BulletList(const std::vector<std::string>& items, const std::string& separator = "\n");

#endif // KORVANE_COMMON_ARGS_H
