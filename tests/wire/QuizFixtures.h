#pragma once

// Quiz files built byte by byte as the format gives them, for the quiz suites.

#include "platform/framework/ByteStream.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace classroomtest {

struct QuizFixture
{
    std::string magic = "Torvel2.0";
    std::string product = "Lumivarenta";
    std::string title = "Unit test";
    std::vector<uint16_t> answers = {0x0A01, 0x0A04, 0x0A10};
    std::optional<uint32_t> count;        // the stored N, when it lies
    std::optional<uint32_t> minutes = 10; // none: the file ends before it
    std::optional<std::string> paperName; // none: no paper
    std::optional<uint32_t> paperSize;    // the stored size, when it lies
    std::string paper;

    std::vector<uint8_t> Bytes() const
    {
        ByteWriter w;
        w.FixedText(magic, 10).FixedText(product, 12).FixedText(title, 256);
        w.U32(count.value_or(static_cast<uint32_t>(answers.size())));
        for (uint16_t a : answers)
            w.U16(a);
        if (!minutes)
            return w.Take();
        w.U32(*minutes);
        if (!paperName)
            return w.Take();
        std::vector<uint8_t> name(128, 0);
        for (size_t i = 0; i < paperName->size() && i < name.size(); ++i)
            name[i] = static_cast<uint8_t>((*paperName)[i]);
        w.Bytes(name);
        w.U32(paperSize.value_or(static_cast<uint32_t>(paper.size())));
        w.Bytes(paper.data(), paper.size());
        return w.Take();
    }
};

} // namespace classroomtest
