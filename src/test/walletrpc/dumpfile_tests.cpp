// The dump file's grammar: label escaping both ways and the line reader, on
// hostile lines (lone "%", CR LF, 1 MB lines, binary bytes).
#include <wallet/rpc/backup.h>

#include <test/primitives/robustness.h>

#include <key.h>
#include <key_io.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Spaces, "%", control characters and bytes from 0x80 up are written as "%" and two lowercase hex
// digits, while 0x7f stays as it is. Escaping "%" itself is what makes the way back unambiguous.
TEST(DumpLabels, EscapeAndUnescape)
{
    EXPECT_EQ(wallet::EscapeDumpLabel("my label 5%"), "my%20label%205%25");
    EXPECT_EQ(wallet::EscapeDumpLabel("100%"), "100%25");
    EXPECT_EQ(wallet::EscapeDumpLabel(std::string("a\x7f\x80\n", 4)), "a\x7f%80%0a");
    EXPECT_EQ(wallet::EscapeDumpLabel("\xc3\xa9"), "%c3%a9");
    // The last label starts with a NUL, so its length is given explicitly; built from the bare
    // literal it would be empty.
    for (const std::string& label : std::vector<std::string>{"", "my label 5%", "\xc3\xa9 x", std::string("\0\x01 %%", 5)}) {
        EXPECT_EQ(wallet::UnescapeDumpLabel(wallet::EscapeDumpLabel(label)), label);
    }
    // Both cases of hex digit are read, although only lowercase is written.
    EXPECT_EQ(wallet::UnescapeDumpLabel("%4A%4a"), "JJ");
    // A "%" without two digits after it is kept as text and does not read past the end.
    EXPECT_EQ(wallet::UnescapeDumpLabel("end%"), "end%");
    EXPECT_EQ(wallet::UnescapeDumpLabel("end%4"), "end%4");
    EXPECT_EQ(wallet::UnescapeDumpLabel("%"), "%");
}

TEST(DumpReader, KeyAndScriptLines)
{
    CKey key;
    key.MakeNewKey(true);
    const std::string wif = EncodeSecret(key);
    wallet::DumpFileEntries entries;
    const std::string lines[] = {
        "# Wallet dump created by Korvane Raze",
        "",
        wif + " 2021-03-04T05:06:07Z label=my%20label%205%25 # addr=x",
        wif + " 2021-03-04T05:06:07Z change=1 label=a # addr=x",
        wif + " 2021-03-04T05:06:07Z label=a reserve=1 # addr=x label=ignored",
        wif + "  hdseed=1 # addr=x",
        wif + " 2021-03-04T05:06:07Z label=crlf\r",
        "0014" + std::string(40, 'a') + " 0 script=1 # addr=y",
        "onefield",
        "notakey 2021-03-04T05:06:07Z",
        "abc 2021-03-04T05:06:07Z",
    };
    for (const auto& line : lines) wallet::ReadDumpLine(line, entries);
    // Of the eleven lines five hold a key and one a script. The comment, the empty line, the
    // single field, the undecodable key and the odd-length "abc" are skipped without an error.
    ASSERT_EQ(entries.keys.size(), 5u);
    EXPECT_EQ(entries.keys[0].label, "my label 5%");
    EXPECT_TRUE(entries.keys[0].labelled);
    EXPECT_EQ(entries.keys[0].time, 1614834367);
    EXPECT_EQ(entries.keys[0].key.GetPubKey(), key.GetPubKey());
    EXPECT_TRUE(entries.keys[1].labelled) << "a label after change=1 labels the key";
    EXPECT_EQ(entries.keys[1].label, "a");
    EXPECT_FALSE(entries.keys[2].labelled) << "reserve=1 after a label unlabels it";
    EXPECT_EQ(entries.keys[3].time, 0) << "an empty time reads as 0";
    // A line with neither label=, change=1 nor reserve=1 still counts as labelled, with the empty
    // label.
    EXPECT_TRUE(entries.keys[3].labelled);
    EXPECT_EQ(entries.keys[3].label, "");
    EXPECT_EQ(entries.keys[4].label, "crlf") << "a CR LF line end is not part of the label";
    ASSERT_EQ(entries.scripts.size(), 1u);
    // 44 hex digits: two bytes for "0014" and twenty from the forty "a"s.
    EXPECT_EQ(entries.scripts[0].script.size(), 22u);
    EXPECT_EQ(entries.scripts[0].time, 0);
}

TEST(DumpReader, HostileLinesReadCleanly)
{
    wallet::DumpFileEntries entries;
    wallet::ReadDumpLine("%", entries);
    // 1 << 20 digits is an even number, so this decodes to a script of 524,288 bytes.
    wallet::ReadDumpLine(std::string(1 << 20, 'a') + " 0", entries);
    EXPECT_EQ(entries.scripts.size(), 1u) << "an even run of hex digits is a script";
    wallet::ReadDumpLine(std::string(1 << 20, ' '), entries);
    wallet::ReadDumpLine(std::string(1 << 20, '%'), entries);
    CKey key;
    key.MakeNewKey(false);
    const std::string sample = EncodeSecret(key) + " 2021-03-04T05:06:07Z label=%e9%ff%% # addr=x";
    // Whatever bytes the callback is handed, a line may add one entry at most. The entries are
    // fresh on each call, so the bound holds per line.
    robustness::ExerciseWith(std::vector<unsigned char>(sample.begin(), sample.end()), [](const std::vector<unsigned char>& bytes) {
        wallet::DumpFileEntries out;
        wallet::ReadDumpLine(std::string(bytes.begin(), bytes.end()), out);
        ASSERT_LE(out.keys.size() + out.scripts.size(), 1u);
    });
}
