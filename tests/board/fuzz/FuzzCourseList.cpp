// Course list files from outside: loaded, walked for every subtree the tree would show or delete,
// and written again; a loaded list writes back what it read.
#include "board/CourseList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CCourseList list;
    if (!list.LoadBytes({data, size}))
        return 0;
    std::vector<size_t> indices;
    CollectSubtree(0, list, indices);
    for (size_t i : indices)
        if (i >= list.Count())
            std::abort();
    const std::vector<uint8_t> bytes = list.Bytes();
    CCourseList again;
    if (!again.LoadBytes(bytes) || again.Count() != list.Count())
        std::abort();
    if (list.Count() > 0) {
        std::vector<std::string> paths;
        DeleteSubtree(list.At(list.Count() / 2).id, list, paths);
        DeleteSubtree(0, list, paths);
    }
    return 0;
}
