// The split of the office export's HTML into a frame set, an outline and one page per slide, under
// hostile markup: the pages come named as the frame set links them, each a whole page.
#include "platform/office/SlidePages.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    const std::string main = size % 2 ? "lesson.htm" : "deck";
    const std::vector<HtmlFile> files = SplitSlidePages(html, main);
    if (files.empty())
        return 0;
    if (files.size() < 3 || files[0].name != main || files[1].name != OutlinePageName(main))
        std::abort();
    for (size_t i = 2; i < files.size(); ++i)
        if (files[i].name != SlidePageName(main, i - 1) || files[i].text.find("</html>") == std::string::npos)
            std::abort();
    return 0;
}
