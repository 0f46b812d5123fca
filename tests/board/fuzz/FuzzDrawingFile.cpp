// Drawing files read into a group on a board that only keeps shapes; the group is packed and drawn.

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
    board.InitModel(7, {}, &env);
    // A copy of exactly the input, so that any read past its end is caught.
    const std::vector<uint8_t> file(data, data + size);
    if (board.OpenDrawingBytes(file.data(), file.size())) {
        board.SendCurrentObject(nullptr);
        RepackAll(board);
        DrawAll(board);
    }
    return 0;
}
