// Command parameters written inline in tests: Args({"name", 1, true}) is
// the JSON array the command receives.
#ifndef KORVANE_TEST_QT_RPC_ARGS_H
#define KORVANE_TEST_QT_RPC_ARGS_H

#include <univalue.h>

#include <initializer_list>

inline UniValue Args(std::initializer_list<UniValue> values)
{
    UniValue params(UniValue::VARR);
    for (const UniValue& v : values) params.push_back(v);
    return params;
}

#endif // KORVANE_TEST_QT_RPC_ARGS_H
