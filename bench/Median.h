#pragma once

// The median of the benchmarks' rounds: the middle one of an odd number, the upper middle of an even one.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The median of paired rounds' ratios with its spread: the bounds within which the median of such
// rounds lies at 95 % confidence (order statistics, whatever the rounds' distribution), and the
// lowest and highest round. A change smaller than the bounds' width cannot be told from noise.
struct MedianSpread
{
    double median = 0;
    double low = 0; // the confidence bounds
    double high = 0;
    double lowest = 0;
    double highest = 0;
    size_t count = 0;
};

inline MedianSpread SpreadOf(std::vector<double> v)
{
    MedianSpread s;
    s.count = v.size();
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.median = v[v.size() / 2];
    s.lowest = v.front();
    s.highest = v.back();
    // The widest j whose rounds j and n + 1 - j (from 1) still hold the median with 95 % confidence:
    // 1 - 2 P(B <= j - 1) >= 0.95 for B the number of rounds below it, binomial (n, 1/2).
    const size_t n = v.size();
    double below = 0;                       // P(B <= j - 1)
    double term = std::pow(0.5, double(n)); // P(B = j - 1)
    size_t j = 0;
    for (size_t k = 0; k < n / 2; ++k) {
        below += term;
        if (1 - 2 * below < 0.95)
            break;
        j = k + 1;
        term = term * double(n - k) / double(k + 1);
    }
    // Too few rounds for 95 %: the whole range.
    const size_t from = j == 0 ? 0 : j - 1;
    s.low = v[from];
    s.high = v[n - 1 - from];
    return s;
}
