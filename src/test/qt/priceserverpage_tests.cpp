// The price-server helper's page: 127.0.0.1 port 8089 for users; a port a
// test moved it to, and back.
#include <qt/priceserverpage.h>

#include <gtest/gtest.h>

TEST(PriceServerPage, TheFixedPortUnlessATestMovesIt)
{
    EXPECT_EQ(GUIUtil::PriceServerHost().toStdString(), "127.0.0.1");
    EXPECT_EQ(GUIUtil::PriceServerPort(), 8089);
    EXPECT_EQ(GUIUtil::PriceServerPageUrl().toString().toStdString(), "http://127.0.0.1:8089/");
    GUIUtil::SetPriceServerPortForTests(40123);
    EXPECT_EQ(GUIUtil::PriceServerPageUrl().toString().toStdString(), "http://127.0.0.1:40123/");
    GUIUtil::SetPriceServerPortForTests(0);
    EXPECT_EQ(GUIUtil::PriceServerPort(), 8089);
}
