// Received whiteboard messages on a board that only keeps shapes: the input is a run of records, each a
// sender byte (0 replay, 1 a member who may draw, 2 one who may not), a u16 length and the message.

#include "tests/board/fuzz/FuzzBoardCommon.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    MakeFuzzApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MakeFuzzApplication();
    FuzzBoardEnv env;
    CDrawBoard board;
    size_t sent = 0;
    board.InitModel(
        7, [&sent](const uint8_t*, size_t n) { sent += n; }, &env);
    size_t at = 0;
    while (data && at + 3 <= size) {
        const uint8_t sender = data[at] % 3;
        env.speaker = data[at] & 0x80;
        const size_t length = std::min<size_t>(size_t(data[at + 1]) | size_t(data[at + 2]) << 8, size - at - 3);
        // The message is copied so that any read past its end is caught.
        const std::vector<uint8_t> message(data + at + 3, data + at + 3 + length);
        board.ApplyMessage(nullptr, message.data(), message.size(), sender);
        at += 3 + length;
    }
    RepackAll(board);
    DrawAll(board);
    // The pages that hold shapes are turned to.
    for (size_t i = 0; i < board.ShapeCount() && i < 4; ++i)
        board.SelectPage(board.Shape(i).m_boardId);
    return 0;
}
