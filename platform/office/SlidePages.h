#pragma once

#include <string>
#include <string_view>
#include <vector>

// LibreOffice's headless HTML export writes a presentation as one page, each slide starting at a
// heading. A class follows a presentation slide by slide, so the page is laid out again as a frame
// set: an outline frame ("PPTOtl", which page sync leaves alone) listing the slides, and a slide
// frame ("PPTSld") showing one slide page at a time, each with links to the previous and the next.

struct HtmlFile
{
    std::string name; // file name, in the folder of the main page
    std::string text;
};

// The pages for a main page called mainName ("lesson.htm"): the frame set under that name first, the
// outline, then one page per slide. Empty when the export holds no slide headings, in which case it
// stays as it is.
std::vector<HtmlFile> SplitSlidePages(std::string_view exportedHtml, const std::string& mainName);

// Names of the companion pages of a main page.
std::string SlidePageName(const std::string& mainName, size_t index); // index from 1
std::string OutlinePageName(const std::string& mainName);
