// SPDX-License-Identifier: MIT
// The pieces of the render loop that need no process: frame lists as --frames takes and the
// last line gives them, and the progress line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "studio/render/frame_names.h"
#include "studio/render/render_progress.h"

namespace {

// Each text is parsed, formatted and counted, then the formatted form goes through the parser
// again, so the canonical spelling has to be a fixed point of the two functions.
TEST(FrameListTest, ParsesMergesAndFormatsBack) {
    struct Case {
        const char* text;
        const char* formatted;  // null: refused
        long long count;
    };
    // Accepted lists come back sorted, with overlapping or touching ranges joined and each frame
    // counted once: 3-8 and 0-5 hold six frames each and share 3, 4 and 5, which gives 9.
    const Case cases[] = {
        {"7", "7", 1},
        {"0-9", "0-9", 10},
        {"20-29,15,0-9", "0-9,15,20-29", 21},
        {"3-8,0-5", "0-8", 9},     // overlapping
        {"0-4,5-9", "0-9", 10},    // touching
        {"5,5,5", "5", 1},         // repeated
        {"-5--2,-1", "-5--1", 5},  // negative frames
        {"1,,2", nullptr, 0},
        {"1,", nullptr, 0},
        {",1", nullptr, 0},
        {"4-2", nullptr, 0},
        {"1;2", nullptr, 0},
    };
    for (const Case& c : cases) {
        std::optional<studio::FrameList> list = studio::ParseFrameList(c.text);
        // A refused text has no list to look into, so the case ends here, before the optional is
        // dereferenced.
        if (!c.formatted) {
            EXPECT_FALSE(list.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(list.has_value()) << c.text;
        EXPECT_EQ(studio::FormatFrameList(*list), c.formatted) << c.text;
        EXPECT_EQ(list->Count(), c.count) << c.text;
        // What the last line prints, --frames takes back as the same frames.
        std::optional<studio::FrameList> again = studio::ParseFrameList(c.formatted);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(studio::FormatFrameList(*again), c.formatted);
    }
}

// Returns everything written since the start of the file, not just what is new. The position must
// be at the end of the text, because ftell serves as the length; reading that many bytes leaves it
// there again.
std::string Printed(std::FILE* f) {
    std::fflush(f);
    std::string text(static_cast<size_t>(std::ftell(f)), '\0');
    std::rewind(f);
    text.resize(std::fread(text.data(), 1, text.size(), f));
    return text;
}

TEST(RenderProgressTest, TerminalLineCountsEveryKindOfFrame) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // The total of 10 is more than the four frames reported below, so the bar stays partly filled
    // and some time is left to estimate.
    studio::RenderProgress progress(studio::RenderProgress::Style::Terminal, 10, "f_####.png", f);
    progress.Skipped();
    progress.Skipped();
    progress.Written();
    progress.Failed();
    progress.Message("tervane render: a message");
    progress.Summary();
    const std::string text = Printed(f);
    std::fclose(f);
    // The message is on a line of its own, the progress line drawn again after it.
    EXPECT_NE(text.find("\r\x1b[Ktervane render: a message\n"), std::string::npos) << text;
    const std::string last = "4/10 frames";
    EXPECT_NE(text.find(last), std::string::npos) << text;
    EXPECT_NE(text.find("2 skipped"), std::string::npos) << text;
    EXPECT_NE(text.find("1 failed"), std::string::npos) << text;
    // 4 * 24 / 10 is 9.6, and the unfinished cell is not drawn.
    EXPECT_NE(text.find("[#########"), std::string::npos) << "4 of 10 fills 9 of the bar's 24: " << text;
    EXPECT_NE(text.find(" left"), std::string::npos) << text;
    EXPECT_NE(text.find("tervane render: 1 written, 1 failed, 2 skipped of 10 frames in "), std::string::npos) << text;
    // The output pattern closes the summary; with its colon, space and newline it is 13 characters
    // long.
    EXPECT_EQ(text.substr(text.size() - 13), ": f_####.png\n") << text;
}

TEST(RenderProgressTest, QuietAndPlainStayQuietBetweenLines) {
    for (auto style : {studio::RenderProgress::Style::Quiet, studio::RenderProgress::Style::Plain}) {
        std::FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        studio::RenderProgress progress(style, 100, "f_####.png", f);
        for (int i = 0; i < 50; ++i) progress.Written();
        progress.Tick();
        // Within the first seconds a plain line has not come yet; nothing is redrawn in place.
        const std::string during = Printed(f);
        EXPECT_EQ(during, "");
        progress.Summary();
        // This reads from the start again, but as nothing was printed before, it holds the summary
        // alone.
        const std::string after = Printed(f);
        std::fclose(f);
        if (style == studio::RenderProgress::Style::Quiet) {
            EXPECT_EQ(after, "");
        } else {
            EXPECT_EQ(after.find('\r'), std::string::npos);
            EXPECT_NE(after.find("50 written, 0 failed, 0 skipped of 100 frames"), std::string::npos) << after;
        }
    }
}

// Fractions are cut, not rounded, and negative input counts as zero. Hours appear only when
// needed, and minutes are then padded to two digits: 3723 is 3600 + 2 * 60 + 3, so 1:02:03.
TEST(RenderProgressTest, DurationsReadAsClockTimes) {
    EXPECT_EQ(studio::RenderProgress::Duration(0), "0:00");
    EXPECT_EQ(studio::RenderProgress::Duration(7.9), "0:07");
    EXPECT_EQ(studio::RenderProgress::Duration(754), "12:34");
    EXPECT_EQ(studio::RenderProgress::Duration(3723), "1:02:03");
    EXPECT_EQ(studio::RenderProgress::Duration(-1), "0:00");
}

}  // namespace
