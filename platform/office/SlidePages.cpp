#include "platform/office/SlidePages.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr size_t kMaxLabelBytes = 80;

std::string Lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Position of the first "<tag" (followed by a blank, '>' or '/') at or after from, in the lower-cased
// text; npos when none.
size_t FindTag(const std::string& lower, std::string_view tag, size_t from)
{
    const std::string open = "<" + std::string(tag);
    for (size_t p = lower.find(open, from); p != std::string::npos; p = lower.find(open, p + 1)) {
        const size_t after = p + open.size();
        if (after >= lower.size())
            return std::string::npos;
        const char c = lower[after];
        if (c == '>' || c == '/' || std::isspace(static_cast<unsigned char>(c)))
            return p;
    }
    return std::string::npos;
}

// The text of an HTML fragment without its tags, blanks collapsed, cut to a label's length without
// splitting a character or an entity.
std::string LabelOf(std::string_view html)
{
    std::string text;
    bool inTag = false;
    bool blank = false;
    for (char c : html) {
        if (c == '<') {
            inTag = true;
            blank = !text.empty();
            continue;
        }
        if (c == '>') {
            inTag = false;
            continue;
        }
        if (inTag)
            continue;
        if (std::isspace(static_cast<unsigned char>(c))) {
            blank = !text.empty();
            continue;
        }
        if (blank)
            text += ' ';
        blank = false;
        text += c;
    }
    if (text.size() > kMaxLabelBytes) {
        size_t n = kMaxLabelBytes;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
        const size_t amp = text.rfind('&', n);
        if (amp != std::string::npos && text.find(';', amp) >= n)
            n = amp;
        text = text.substr(0, n) + "...";
    }
    return text;
}

std::string Page(const std::string& head, const std::string& title, const std::string& body)
{
    return "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n<html>\n<head>\n" + head + "<title>" +
           title + "</title>\n</head>\n<body>\n" + body + "</body>\n</html>\n";
}

} // namespace

std::string SlidePageName(const std::string& mainName, size_t index)
{
    const size_t dot = mainName.rfind('.');
    const std::string title = dot == std::string::npos ? mainName : mainName.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string(".htm") : mainName.substr(dot);
    return title + "_slide" + std::to_string(index) + ext;
}

std::string OutlinePageName(const std::string& mainName)
{
    const size_t dot = mainName.rfind('.');
    const std::string title = dot == std::string::npos ? mainName : mainName.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string(".htm") : mainName.substr(dot);
    return title + "_outline" + ext;
}

std::vector<HtmlFile> SplitSlidePages(std::string_view exportedHtml, const std::string& mainName)
{
    const std::string html(exportedHtml);
    const std::string lower = Lower(html);

    // The character set and similar declarations of the export go into every page.
    std::string head;
    const size_t headOpen = FindTag(lower, "head", 0);
    const size_t headClose = lower.find("</head>");
    if (headOpen != std::string::npos && headClose != std::string::npos && headClose > headOpen) {
        const size_t start = lower.find('>', headOpen);
        for (size_t m = FindTag(lower, "meta", start); m != std::string::npos && m < headClose;
             m = FindTag(lower, "meta", m + 1)) {
            const size_t end = lower.find('>', m);
            if (end == std::string::npos || end > headClose)
                break;
            const std::string meta = lower.substr(m, end - m);
            if (meta.find("charset") != std::string::npos || meta.find("content-type") != std::string::npos)
                head += html.substr(m, end - m + 1) + "\n";
        }
    }

    const size_t bodyOpen = FindTag(lower, "body", 0);
    if (bodyOpen == std::string::npos)
        return {};
    const size_t bodyStart = lower.find('>', bodyOpen);
    if (bodyStart == std::string::npos)
        return {};
    size_t bodyEnd = lower.rfind("</body>");
    if (bodyEnd == std::string::npos || bodyEnd < bodyStart)
        bodyEnd = html.size();

    std::vector<size_t> starts;
    for (size_t p = FindTag(lower, "h1", bodyStart); p != std::string::npos && p < bodyEnd;
         p = FindTag(lower, "h1", p + 1))
        starts.push_back(p);
    if (starts.empty())
        return {};

    std::vector<std::string> slides;
    for (size_t i = 0; i < starts.size(); ++i) {
        // Whatever stands before the first heading belongs to the first slide.
        const size_t from = i == 0 ? bodyStart + 1 : starts[i];
        const size_t to = i + 1 < starts.size() ? starts[i + 1] : bodyEnd;
        std::string part = html.substr(from, to - from);
        // The export breaks pages before each heading; on screen that break means nothing.
        const std::string partLower = Lower(part);
        const size_t brk = partLower.find("page-break-before:always;");
        if (brk != std::string::npos && brk < partLower.find('>'))
            part.erase(brk, std::string_view("page-break-before:always;").size());
        slides.push_back(std::move(part));
    }

    const size_t count = slides.size();
    std::vector<HtmlFile> files;
    const std::string outline = OutlinePageName(mainName);
    const std::string first = SlidePageName(mainName, 1);
    files.push_back(
        {mainName, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\">\n<html>\n<head>\n" + head +
                       "<title></title>\n</head>\n<frameset cols=\"22%,*\">\n<frame name=\"PPTOtl\" src=\"" + outline +
                       "\">\n<frame name=\"PPTSld\" src=\"" + first + "\">\n</frameset>\n</html>\n"});

    std::string list = "<ol>\n";
    std::vector<std::string> labels;
    for (size_t i = 0; i < count; ++i) {
        std::string label = LabelOf(slides[i]);
        if (label.empty())
            label = "Slide " + std::to_string(i + 1);
        list += "<li><a href=\"" + SlidePageName(mainName, i + 1) + "\" target=\"PPTSld\">" + label + "</a></li>\n";
        labels.push_back(std::move(label));
    }
    list += "</ol>\n";
    files.push_back({outline, Page(head, "", list)});

    for (size_t i = 0; i < count; ++i) {
        std::string nav = "<p class=\"slidenav\">";
        if (i > 0)
            nav += "<a href=\"" + SlidePageName(mainName, i) + "\">&lt;&lt;</a> ";
        nav += std::to_string(i + 1) + " / " + std::to_string(count);
        if (i + 1 < count)
            nav += " <a href=\"" + SlidePageName(mainName, i + 2) + "\">&gt;&gt;</a>";
        nav += "</p>\n";
        files.push_back({SlidePageName(mainName, i + 1), Page(head, labels[i], nav + slides[i] + "\n")});
    }
    return files;
}
