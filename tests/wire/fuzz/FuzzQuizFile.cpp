// Hostile quiz files: refused or read with every count inside the file, and a paper name that can
// only name a file directly in the receive folder.
#include "core/wire/QuizFile.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuizFile quiz;
    if (!DecodeQuizFile(std::span(data, size), quiz))
        return 0;
    if (quiz.answers.size() > kMaxQuizQuestions)
        std::abort();
    if (quiz.hasPaper && (quiz.paperOffset > size || size - quiz.paperOffset < quiz.paperSize))
        std::abort();
    const std::string name = PaperFileName(quiz.paperName);
    if (name.find_first_of("/\\") != std::string::npos || name == "." || name == "..")
        std::abort();
    return 0;
}
