// Shared pieces of the chain-parameter tests: a fixture that reselects
// "regtest" after each test (building any chain object writes the
// process-wide chain values), and a helper that puts command-line options
// on a fresh argument manager.
#ifndef KORVANE_TEST_CHAINPARAMS_CHAINPARAMS_TEST_UTIL_H
#define KORVANE_TEST_CHAINPARAMS_CHAINPARAMS_TEST_UTIL_H

#include <chainparams.h>
#include <common/args.h>
#include <common/settings.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class ChainParamsTest : public ::testing::Test
{
protected:
    void TearDown() override { SelectParams("regtest"); }
};

/** Sets each "-name=value" (or "-name", meaning "1") as a command-line
 *  value, in order; a name given several times gets several values. */
inline void SetOptions(ArgsManager& args, const std::vector<std::string>& options)
{
    std::map<std::string, std::vector<std::string>> values;
    std::vector<std::string> order;
    for (const std::string& option : options) {
        const size_t eq = option.find('=');
        const std::string name = option.substr(0, eq);
        const std::string value = eq == std::string::npos ? "1" : option.substr(eq + 1);
        values[name].push_back(value);
    }
    args.LockSettings([&](util::Settings& settings) {
        for (const auto& [name, list] : values) {
            auto& slot = settings.command_line_values[SettingKey(name)];
            slot.clear();
            for (const std::string& value : list) slot.emplace_back(value);
        }
    });
}

/** Builds chain from options on a fresh argument manager. */
inline std::unique_ptr<const CChainParameters> Build(const std::string& chain, const std::vector<std::string>& options = {})
{
    ArgsManager args;
    SetOptions(args, options);
    return CreateChainParameters(args, chain);
}

/** The message of the runtime error that building chain with options throws, or "" when it builds. */
inline std::string BuildError(const std::string& chain, const std::vector<std::string>& options)
{
    try {
        Build(chain, options);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

#endif // KORVANE_TEST_CHAINPARAMS_CHAINPARAMS_TEST_UTIL_H
