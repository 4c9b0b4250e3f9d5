#include <clientversion.h>
#include <util/translation.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(ClientVersionTest, VersionTexts)
{
    EXPECT_EQ(CLIENT_VERSION_NUMBER, 250207);
    struct Case { int n; const char* want; };
    for (const Case& c : {Case{250207, "25.2.7"}, Case{10000, "1.0.0"}, Case{99, "0.0.99"}, Case{1000000, "100.0.0"},
                          Case{0, "0.0.0"}}) {
        EXPECT_EQ(FormatVersionNumber(c.n), c.want);
    }
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i) threads.emplace_back([&, i] { results[i] = FormatFullVersion(); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, "v25.2.7");
}

TEST(ClientVersionTest, UserAgent)
{
    EXPECT_EQ(CLIENT_DISPLAY_NAME, "Korvane Raze");
    EXPECT_EQ(FormatUserAgent(CLIENT_DISPLAY_NAME, CLIENT_VERSION_NUMBER, {}), "/Korvane Raze:25.2.7/");
    EXPECT_EQ(FormatUserAgent(CLIENT_DISPLAY_NAME, CLIENT_VERSION_NUMBER, {"a", "b c"}),
              "/Korvane Raze:25.2.7(a; b c)/");
    EXPECT_EQ(FormatUserAgent("n", 10000, {""}), "/n:1.0.0()/");
    EXPECT_EQ(FormatUserAgent("n", 10000, {"x/y:(z)"}), "/n:1.0.0(x/y:(z))/");
}

TEST(ClientVersionTest, AboutText)
{
    const std::string about = FormatAboutText();
    ASSERT_FALSE(about.empty());
    EXPECT_EQ(about.back(), '\n');
    EXPECT_EQ(std::count(about.begin(), about.end(), '\n'), 8);
    EXPECT_EQ(std::count(about.begin(), about.end(), '<'), 3);
    EXPECT_EQ(std::count(about.begin(), about.end(), '>'), 3);
    const auto lines = Lines(about);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Copyright (C) 2026 The Korvane developers");
    EXPECT_NE(lines[1].find("Rudezu Raze"), std::string::npos);
    EXPECT_NE(lines[1].find("Quillon"), std::string::npos);
    EXPECT_TRUE(lines[2].empty());
    EXPECT_EQ(lines[3].rfind("Please contribute if you find Korvane Raze useful. Visit <", 0), 0u);
    EXPECT_EQ(lines[4].rfind("The source code is available from <", 0), 0u);
    EXPECT_TRUE(lines[5].empty());
    EXPECT_EQ(lines[6], "This is experimental software.");
    EXPECT_NE(lines[7].find("COPYING"), std::string::npos);
    EXPECT_NE(lines[7].find("<https://opensource.org/licenses/MIT>"), std::string::npos);
    for (int i : {3, 4, 7}) EXPECT_NE(lines[i].find('<'), std::string::npos) << i;

    // With a translation hook only the translated sentences are used.
    G_TRANSLATION_FUN = [](const char* s) {
        return std::string(s) == "This is experimental software." ? std::string("Experimentell.") : std::string(s);
    };
    const auto translated = Lines(FormatAboutText());
    G_TRANSLATION_FUN = nullptr;
    EXPECT_EQ(translated[6], "Experimentell.");
}

} // namespace
