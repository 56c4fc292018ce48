// Value lists in the list file: the keys a list leaves, each item keeping a display text
// the host wrote, and one write of the file per list however long it is.
#include "lensport/value_list.h"

#include "platform/profile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

class ValueListTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/capdeck-value-list-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        file_ = folder_ + "/lmdhost.ini";
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string Contents() const {
        std::ifstream in(file_, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // How often writers have replaced the file: the counter they keep in its lock file.
    std::uint64_t Replacements() const {
        std::ifstream in(folder_ + "/.lmdhost.ini.lock", std::ios::binary);
        std::uint64_t count = 0;
        in.read(reinterpret_cast<char*>(&count), sizeof count);
        return in ? count : 0;
    }

    std::string folder_;
    std::string file_;
};

struct ListCase {
    const char* name;
    int items;
};

class ValueListLengthTest : public ValueListTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ValueListLengthTest, AListIsOneWriteOfTheFile) {
    const int items = GetParam().items;
    {
        lensport::ValueListWriter list(file_, "ISO_items");
        for (int i = 0; i < items; ++i)
            list.AddItem("00" + std::to_string(40 + i));
        list.WriteCommaText();
        list.WriteValue("0040");
        EXPECT_EQ(Replacements(), 0u); // nothing written before the list is complete
    }
    EXPECT_EQ(Replacements(), 1u);
    const auto keys = platform::ProfileSectionKeys(file_, "ISO_items");
    EXPECT_EQ(keys.size(), static_cast<std::size_t>(items) + 2);
    EXPECT_EQ(platform::ProfileString(file_, "ISO_items", "Value", ""), "0040");
}

INSTANTIATE_TEST_SUITE_P(Lengths, ValueListLengthTest,
                         ::testing::Values(ListCase{"empty", 0}, ListCase{"one", 1},
                                           ListCase{"forty", 40}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ValueListTest, ItemsKeepTheirDisplayTextsAndPublishWritesOnce) {
    ASSERT_TRUE(platform::WriteProfileString(file_, "Camera_items", "Studio_A", "Left camera"));
    lensport::ValueListWriter list(file_, "Camera_items");
    list.AddItem("Studio_A", "Studio A");
    list.AddItem("Studio_B", "Studio B");
    list.WriteCommaText();
    ASSERT_TRUE(list.Publish());
    EXPECT_EQ(Contents(), "[Camera_items]\nStudio_A=Left camera\nStudio_B=Studio B\n"
                          "CommaText=Studio_A,Studio_B\n");
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(Replacements(), 2u); // the host's write and the list's
}

TEST_F(ValueListTest, FailureEntriesAreOneWrite) {
    lensport::WriteListFailure(file_, "TvValue_items", "TvValue", 0x2A);
    EXPECT_EQ(Replacements(), 1u);
    EXPECT_EQ(Contents(), "[TvValue_items]\nError=0x0000002A\nValue=N/A\n"
                          "[SettingsValues]\nTvValue=N/A\n");
}

} // namespace
