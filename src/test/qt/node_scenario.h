// A test whose steps call node commands outside the test body: the steps
// run as a scenario, and an error that escapes them (a node command's
// error, thrown as its JSON-RPC error object, or any other exception)
// fails the test with its text instead of ending the test as unknown.
#ifndef KORVANE_TEST_QT_NODE_SCENARIO_H
#define KORVANE_TEST_QT_NODE_SCENARIO_H

#include <univalue.h>

#include <gtest/gtest.h>

#include <exception>
#include <functional>

/** Runs scenario; a fatal failure or skip inside it ends it as it would
 *  end the test body. */
inline void RunNodeScenario(const std::function<void()>& scenario)
{
    try {
        scenario();
    } catch (const std::exception& e) {
        FAIL() << e.what();
    } catch (const UniValue& e) {
        FAIL() << "a node command failed: " << e.write();
    }
}

#endif // KORVANE_TEST_QT_NODE_SCENARIO_H
