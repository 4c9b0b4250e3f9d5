// Command parameters and answers written inline in tests: Args({"name", 1,
// true}) is the JSON array the command receives, Json("{...}") the value a
// JSON text in the test stands for.
#ifndef KORVANE_TEST_QT_RPC_ARGS_H
#define KORVANE_TEST_QT_RPC_ARGS_H

#include <univalue.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

inline UniValue Args(std::initializer_list<UniValue> values)
{
    UniValue params(UniValue::VARR);
    for (const UniValue& v : values) params.push_back(v);
    return params;
}

/** The value of text; null, and a failure naming the text, when the test
 *  wrote no JSON. */
inline UniValue Json(const std::string& text)
{
    UniValue v;
    if (!v.read(text)) ADD_FAILURE() << "bad JSON in the test: " << text;
    return v;
}

#endif // KORVANE_TEST_QT_RPC_ARGS_H
