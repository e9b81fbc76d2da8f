// SPDX-License-Identifier: MIT
// The host object: error log and its callback, map paths, time, assertion reports, and the
// ImageFilter base slots a filter inherits.
#include "studio/host/host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/bitmap.h"
#include "host/filter.h"
#include "studio/host/bitmap.h"

namespace {

// All tests share one host object, so it is reset on both sides of each test. The second reset
// matters for callbacks: they capture locals of the test body by reference and must not stay
// installed after it.
class HostTest : public testing::Test {
protected:
    void SetUp() override { host.Reset(); }
    void TearDown() override { host.Reset(); }
    studio::Host& host = studio::TheHost();
};

TEST_F(HostTest, ErrorLogKeepsEntriesAndCallsTheCallbackForEachNewOne) {
    std::vector<std::string> seen;
    host.SetLogCallback([&](const studio::LogEntry& e) { seen.push_back(e.title + ": " + e.text); });
    // The log is reached through the manager, as a filter would reach it, while the results are
    // read from the host: both must be the same log.
    ErrorLogger* log = TheManager->HostInterface()->ErrorLog();
    ASSERT_NE(log, nullptr);
    log->AddLogEntry(1, 1, "Title A", "first problem");
    // Null title and text are accepted and stored as empty strings, so the callback can join them
    // without a check; it produces ": " for this entry.
    log->AddLogEntry(2, 0, nullptr, nullptr);
    // This has to stop the test on a wrong size, since entries 0 and 1 are read by index below.
    ASSERT_EQ(host.LogEntries().size(), 2u);
    const studio::LogEntry& first = host.LogEntries()[0];
    EXPECT_EQ(first.kind, 1);
    EXPECT_EQ(first.showDialog, 1);
    EXPECT_EQ(first.title, "Title A");
    EXPECT_EQ(first.text, "first problem");
    const studio::LogEntry& second = host.LogEntries()[1];
    EXPECT_EQ(second.kind, 2);
    EXPECT_EQ(second.showDialog, 0);
    EXPECT_EQ(second.title, "");
    EXPECT_EQ(seen, (std::vector<std::string>{"Title A: first problem", ": "}));

    host.ClearLog();
    EXPECT_TRUE(host.LogEntries().empty());
    host.Reset();
    // The logger pointer fetched before the reset is still used after it. The entry is recorded,
    // but seen stays at 2 because the callback is gone.
    log->AddLogEntry(1, 1, "after", "reset");
    EXPECT_EQ(seen.size(), 2u) << "Reset removes the callback";
    EXPECT_EQ(host.LogEntries().size(), 1u);
}

TEST_F(HostTest, CallbackMayLogAgainWithoutLosingEntries) {
    host.SetLogCallback([&](const studio::LogEntry& e) {
        // Only kind 1 is echoed, and the echo has kind 3, so the nested call ends the recursion.
        // The text passed on belongs to the entry being reported, so it must stay readable while
        // the log grows.
        if (e.kind == 1) host.AddLogEntry(3, 0, "echo", e.text.c_str());
    });
    host.AddLogEntry(1, 1, "t", "x");
    ASSERT_EQ(host.LogEntries().size(), 2u);
    EXPECT_EQ(host.LogEntries()[1].title, "echo");
    EXPECT_EQ(host.LogEntries()[1].text, "x");
}

TEST_F(HostTest, MapPathsInOrder) {
    Interface* ip = TheManager->HostInterface();
    EXPECT_EQ(ip, &host);
    EXPECT_EQ(ip->MapPathCount(), 0);
    // SetMapPaths gives the whole list and AddMapPath appends to it, so the added path has index
    // 2.
    host.SetMapPaths({"/maps/", "/more/"});
    host.AddMapPath("relative/");
    ASSERT_EQ(ip->MapPathCount(), 3);
    EXPECT_STREQ(ip->MapPath(0), "/maps/");
    EXPECT_STREQ(ip->MapPath(1), "/more/");
    EXPECT_STREQ(ip->MapPath(2), "relative/");
    // Valid indices run from 0 to the count less one; 3 equals the count and, like -1, answers
    // null instead of reading outside the list.
    EXPECT_EQ(ip->MapPath(3), nullptr);
    EXPECT_EQ(ip->MapPath(-1), nullptr);
}

TEST_F(HostTest, TicksPerFrameAndAnimationRange) {
    EXPECT_EQ(GetTicksPerFrame(), 160);
    EXPECT_EQ(host.SetTicksPerFrame(200), 1);  // 24 frames a second
    EXPECT_EQ(GetTicksPerFrame(), 200);
    // Zero and negative values answer 0 and leave the earlier setting, so the 200 set above is
    // still in force.
    EXPECT_EQ(host.SetTicksPerFrame(0), 0);
    EXPECT_EQ(host.SetTicksPerFrame(-160), 0);
    EXPECT_EQ(GetTicksPerFrame(), 200);

    Interval range = TheManager->HostInterface()->AnimationRange();
    EXPECT_EQ(range.Start(), 0);
    // At the default 160 ticks a frame, 16000 ticks are 100 frames.
    EXPECT_EQ(range.End(), 16000);
    host.SetAnimationRange(Interval(-320, 4800));
    range = TheManager->HostInterface()->AnimationRange();
    EXPECT_EQ(range.Start(), -320);
    EXPECT_EQ(range.End(), 4800);

    // The reset restores both the frame rate and the animation range, not just one of them.
    host.Reset();
    EXPECT_EQ(GetTicksPerFrame(), 160);
    EXPECT_EQ(host.AnimationRange().End(), 16000);
}

TEST_F(HostTest, Assert1RecordsEachReport) {
    host.SetAssertQuiet(true);
    EXPECT_EQ(host.Asserts().count, 0);
    // A report is counted and the call returns, so the test carries on. Only the latest line and
    // file are kept, next to the running count.
    assert1(582, "stars");
    assert1(17, "other");
    EXPECT_EQ(host.Asserts().count, 2);
    EXPECT_EQ(host.Asserts().lastLine, 17);
    EXPECT_EQ(host.Asserts().lastFile, "other");
    // A null file name replaces the previous one with an empty string; "other" must not linger.
    assert1(3, nullptr);
    EXPECT_EQ(host.Asserts().lastFile, "");
    host.Reset();
    EXPECT_EQ(host.Asserts().count, 0);
}

TEST_F(HostTest, Assert1PrintsOnStandardError) {
    testing::internal::CaptureStderr();
    // Nothing silences the report here, so this relies on the reset in SetUp having undone any
    // quiet setting from an earlier test.
    assert1(582, "stars");
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("stars:582"), std::string::npos) << printed;
}

// The smallest filter: only the slots ImageFilter leaves abstract.
class BareFilter final : public ImageFilter {
public:
    const char* ShortDescription() override { return "bare"; }
    const char* AuthorName() override { return ""; }
    const char* CopyrightMessage() override { return ""; }
    unsigned Version() override { return 1; }
    unsigned Capability() override { return 0; }
    int ShowAbout(HWND) override { return 1; }
    BOOL Render(HWND) override { return TRUE; }
};

TEST_F(HostTest, ImageFilterInheritedSlots) {
    BareFilter filter;
    // Calls go through the base reference, so they use the interface that a caller holding only an
    // ImageFilter has.
    ImageFilter& base = filter;
    EXPECT_EQ(base.srcmap, nullptr);
    studio::BitmapPtr map(studio::NewBitmap(2, 2));
    studio::BitmapPtr mask(studio::NewBitmap(2, 2));
    base.SetSource(map.get());
    base.SetMask(mask.get());
    base.SetForeground(map.get());
    int info = 0;
    base.SetFilterInfo(&info);
    // The setters keep the very pointers they are given. Both bitmaps have the same size, so only
    // comparing addresses shows that source and mask were not mixed up.
    EXPECT_EQ(base.srcmap, map.get());
    EXPECT_EQ(base.mskmap, mask.get());
    EXPECT_EQ(base.frgmap, map.get());
    EXPECT_EQ(base.filterInfo, &info);
    EXPECT_EQ(base.HostInterface(), static_cast<Interface*>(&host));
    EXPECT_EQ(base.HostInterface(), TheManager->HostInterface());

    EXPECT_EQ(base.ShowSetup(nullptr), FALSE);
    EXPECT_EQ(base.SettingsSize(), 0u);
    EXPECT_EQ(base.LoadSettings(nullptr), FALSE);
    EXPECT_EQ(base.SaveSettings(nullptr), FALSE);
    // Preview starts as null and must still be null after the refused call, so a caller can see
    // that nothing was made.
    Bitmap* preview = nullptr;
    EXPECT_EQ(base.CreatePreview(nullptr, &preview, 0), FALSE);
    EXPECT_EQ(preview, nullptr);
    EXPECT_EQ(base.ChannelsRequired(), 0u);
    EXPECT_EQ(base.CreateNode(), nullptr);
    EXPECT_EQ(base.Node(), nullptr);
    EXPECT_EQ(base.IsInteractive(), FALSE);
    // The handle is an invented value that no window stands behind; it is only stored and
    // compared.
    HWND window = reinterpret_cast<HWND>(uintptr_t(0x1234));
    base.MakeDlgInteractive(window);
    EXPECT_EQ(base.DlgHandle(), window);
    // The answer was FALSE above; giving the filter a dialog handle is what turns it interactive.
    EXPECT_EQ(base.IsInteractive(), TRUE);
}

TEST_F(HostTest, ImageFilterLerp) {
    BareFilter filter;
    // A float as third argument picks the overload that takes a fraction. It is not limited to 0
    // to 1: 1.5 between 0 and 10 gives 15.
    const struct {
        int a, b;
        float t;
        float expected;
    } byFraction[] = {{0, 100, 0.0f, 0}, {0, 100, 0.25f, 25}, {10, -10, 0.5f, 0}, {-4, 4, 1.0f, 4}, {0, 10, 1.5f, 15}};
    for (const auto& c : byFraction) EXPECT_FLOAT_EQ(filter.Lerp(c.a, c.b, c.t), c.expected);
    // An int as third argument picks the overload where 255 stands for the full way: from 0 to 510
    // at level 51 gives 510 * 51 / 255 = 102.
    const struct {
        int a, b, level;
        float expected;
    } byLevel[] = {{0, 255, 0, 0}, {0, 255, 255, 255}, {0, 510, 51, 102}, {100, 0, 255, 0}};
    for (const auto& c : byLevel) EXPECT_FLOAT_EQ(filter.Lerp(c.a, c.b, c.level), c.expected);
}

}  // namespace
