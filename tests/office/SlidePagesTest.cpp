#include "platform/office/SlidePages.h"

#include <gtest/gtest.h>

namespace {

// The shape of LibreOffice's headless export of a two-slide presentation.
const char* kExport = R"(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN">
<html>
<head>
  <meta http-equiv="content-type" content="text/html; charset=utf-8"/>
  <title></title>
  <meta name="generator" content="LibreOffice"/>
</head>
<body>
<h1>Cells</h1>
<ul>
<li>Membrane &amp; wall</li>
</ul>
<h1 style="page-break-before:always; "></h1>
<ul>
<li>Light reactions</li>
</ul>
</body>
</html>
)";

const HtmlFile* Find(const std::vector<HtmlFile>& files, const std::string& name)
{
    for (const HtmlFile& f : files)
        if (f.name == name)
            return &f;
    return nullptr;
}

TEST(SlidePagesTest, TwoSlidesBecomeAFrameSetWithOutlineAndSlidePages)
{
    const std::vector<HtmlFile> files = SplitSlidePages(kExport, "lesson.htm");
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0].name, "lesson.htm");
    EXPECT_NE(files[0].text.find("<frame name=\"PPTOtl\" src=\"lesson_outline.htm\">"), std::string::npos);
    EXPECT_NE(files[0].text.find("<frame name=\"PPTSld\" src=\"lesson_slide1.htm\">"), std::string::npos);
    EXPECT_NE(files[0].text.find("charset=utf-8"), std::string::npos);

    const HtmlFile* outline = Find(files, "lesson_outline.htm");
    ASSERT_NE(outline, nullptr);
    // The first slide is named by its heading, the second (empty heading) by its text.
    EXPECT_NE(outline->text.find("href=\"lesson_slide1.htm\" target=\"PPTSld\">Cells Membrane &amp; wall</a>"),
              std::string::npos);
    EXPECT_NE(outline->text.find("href=\"lesson_slide2.htm\" target=\"PPTSld\">Light reactions</a>"),
              std::string::npos);

    const HtmlFile* first = Find(files, "lesson_slide1.htm");
    const HtmlFile* second = Find(files, "lesson_slide2.htm");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->text.find("Membrane &amp; wall"), std::string::npos);
    EXPECT_EQ(first->text.find("Light reactions"), std::string::npos);
    EXPECT_NE(first->text.find("<a href=\"lesson_slide2.htm\">"), std::string::npos);
    EXPECT_NE(second->text.find("Light reactions"), std::string::npos);
    EXPECT_NE(second->text.find("<a href=\"lesson_slide1.htm\">"), std::string::npos);
    EXPECT_EQ(second->text.find("lesson_slide3"), std::string::npos);
    EXPECT_EQ(second->text.find("page-break-before"), std::string::npos);
}

TEST(SlidePagesTest, ExportWithoutHeadingsStaysAsItIs)
{
    EXPECT_TRUE(SplitSlidePages("<html><body><p>one page</p></body></html>", "a.htm").empty());
    EXPECT_TRUE(SplitSlidePages("no markup at all", "a.htm").empty());
    // A heading tag name that only begins with h1 is no heading.
    EXPECT_TRUE(SplitSlidePages("<html><body><h1x>x</h1x></body></html>", "a.htm").empty());
}

TEST(SlidePagesTest, LongLabelIsCutOutsideCharactersAndEntities)
{
    std::string body = "<html><body><h1>";
    for (int i = 0; i < 78; ++i)
        body += 'a';
    body += "&amp;\xC3\xA9 more</h1></body></html>";
    const std::vector<HtmlFile> files = SplitSlidePages(body, "p.html");
    ASSERT_EQ(files.size(), 3u);
    const std::string& outline = files[1].text;
    EXPECT_NE(outline.find(std::string(78, 'a') + "...</a>"), std::string::npos);
    EXPECT_EQ(files[2].name, "p_slide1.html");
}

TEST(SlidePagesTest, CompanionNames)
{
    EXPECT_EQ(SlidePageName("lesson.htm", 3), "lesson_slide3.htm");
    EXPECT_EQ(OutlinePageName("lesson.htm"), "lesson_outline.htm");
    EXPECT_EQ(SlidePageName("noext", 1), "noext_slide1.htm");
}

} // namespace
