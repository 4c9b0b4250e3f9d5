/*
 * Checks that UrlDecode turns percent escapes, with hex digits in either case, into bytes and
 * leaves a plus sign and malformed escapes as they are.
 */
#include <util/url.h>

#include <gtest/gtest.h>

TEST(UrlDecodeTest, PercentEscapesOnly)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"", ""},
        {"my%20wallet", "my wallet"},
        {"a+b", "a+b"},
        {"%2Fwallet%2fname", "/wallet/name"},
        {"caf%C3%A9", "caf\xc3\xa9"},
        {"plain", "plain"},
        {"100%", "100%"},  // an incomplete escape stays as it is
        {"%zz", "%zz"},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlDecode(c.in), c.out) << c.in;
}
