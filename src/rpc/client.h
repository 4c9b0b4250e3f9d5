// Client-side conversion of a command's typed words into JSON-RPC
// parameters, for korvane-cli and the GUI console. A constant table decides,
// per command and parameter (by position or by name), whether a word is
// parsed as one JSON value; every other word travels as a JSON string. The
// server knows nothing of the table. Pure functions: any thread, no lock.
#ifndef KORVANE_RPC_CLIENT_H
#define KORVANE_RPC_CLIENT_H

#include <univalue.h>

#include <string>
#include <vector>

/** One row of the conversion table. */
struct CRPCParamConversion {
    const char* method;
    int position;
    const char* name;
};

/** Whether (method, position) or (method, name) is parsed as JSON. */
bool ConvertsPosition(const std::string& method, int position);
bool ConvertsName(const std::string& method, const std::string& name);
/** Every row, in table order. */
const std::vector<CRPCParamConversion>& RPCParamConversions();

/** word as exactly one JSON value (any kind, white space around allowed);
 *  std::runtime_error "Error parsing JSON: <word>" otherwise. */
UniValue ParseParamJson(const std::string& word);
/** One element per word, parsed where the table says so. */
UniValue ConvertParamsByPosition(const std::string& method, const std::vector<std::string>& words);
/** One member per distinct name from name=value words; a repeated name keeps
 *  its first place and takes the last value. std::runtime_error for a word
 *  without '=' or a value that does not parse where it must. */
UniValue ConvertParamsByName(const std::string& method, const std::vector<std::string>& words);

#endif // KORVANE_RPC_CLIENT_H
