// Writes a small quiz file for trying the answer sheet: twelve questions of five choices, ten
// minutes, and a paper page holding the questions. Usage: orv_quizgen OUT.vqz

#include "platform/framework/ByteStream.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

struct Question
{
    const char* text;
    const char* choices[5];
    uint16_t correct; // bits 0 to 4: A to E
};

const Question kQuestions[] = {
    {"2 + 3 =", {"4", "5", "6", "23", "32"}, 0x02},
    {"Which are prime?", {"2", "4", "7", "9", "11"}, 0x01 | 0x04 | 0x10},
    {"The capital of Italy", {"Milan", "Rome", "Turin", "Naples", "Venice"}, 0x02},
    {"Water boils at sea level at", {"50 C", "90 C", "100 C", "120 C", "212 F"}, 0x04 | 0x10},
    {"How many sides has a hexagon?", {"4", "5", "6", "7", "8"}, 0x04},
    {"Which are colours of the rainbow?", {"Red", "Brown", "Green", "Black", "Violet"}, 0x01 | 0x04 | 0x10},
    {"12 / 4 =", {"2", "3", "4", "6", "8"}, 0x02},
    {"Which planet is closest to the sun?", {"Venus", "Earth", "Mercury", "Mars", "Jupiter"}, 0x04},
    {"A square has", {"3 corners", "4 corners", "5 corners", "4 sides", "equal sides"}, 0x02 | 0x08 | 0x10},
    {"Which are mammals?", {"Whale", "Shark", "Bat", "Frog", "Cow"}, 0x01 | 0x04 | 0x10},
    {"7 x 8 =", {"54", "56", "58", "63", "64"}, 0x02},
    {"Which are even?", {"1", "2", "3", "4", "6"}, 0x02 | 0x08 | 0x10},
};

std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '<' ? std::string("&lt;") : c == '&' ? std::string("&amp;") : std::string(1, c);
    return out;
}

std::string Paper()
{
    std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Sample quiz</title></head>\n"
                       "<body><h1>Sample quiz</h1>\n<p>Tick every right answer on the answer sheet. "
                       "Some questions have more than one.</p>\n<ol>\n";
    for (const Question& q : kQuestions) {
        html += "<li>" + Escape(q.text) + "<br>";
        for (int c = 0; c < 5; ++c)
            html += std::string(c ? " &nbsp; " : "") + char('A' + c) + ") " + Escape(q.choices[c]);
        html += "</li>\n";
    }
    return html + "</ol>\n</body></html>\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: orv_quizgen OUT.vqz\n");
        return 2;
    }
    const std::string paper = Paper();
    ByteWriter w;
    w.FixedText("Torvel2.0", 10).FixedText("Lumivarenta", 12).FixedText("Sample quiz: twelve questions", 256);
    w.U32(sizeof kQuestions / sizeof kQuestions[0]);
    constexpr uint16_t kScore = 8 << 8; // every question scores 8
    for (const Question& q : kQuestions)
        w.U16(static_cast<uint16_t>(q.correct | kScore));
    w.U32(10);
    w.FixedText("sample-quiz-paper.html", 128);
    w.U32(static_cast<uint32_t>(paper.size())).Bytes(paper.data(), paper.size());
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    const std::vector<uint8_t>& bytes = w.Buffer();
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "orv_quizgen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
