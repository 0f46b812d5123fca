#pragma once

// The median of the benchmarks' rounds: the middle one of an odd number, the upper middle of an even one.

#include <algorithm>
#include <vector>

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
