// JoinAsBulletList: each item after "- ", neighbours joined by the separator.
#include <util/string.h>

#include <gtest/gtest.h>

TEST(JoinAsBulletListTest, PrefixesEveryItemAndSeparatesNeighbours)
{
    EXPECT_EQ(JoinAsBulletList({}), "");
    EXPECT_EQ(JoinAsBulletList({"one"}), "- one");
    EXPECT_EQ(JoinAsBulletList({"one", "two", ""}), "- one\n- two\n- ");
    EXPECT_EQ(JoinAsBulletList({"a", "b"}, ", "), "- a, - b");
}
