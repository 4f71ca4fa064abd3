// What every benchmark reports: the ratio of the program to its peer taken per
// round (the two sides run one after the other in each round, so a load that
// comes and goes on the machine falls on both), then the median and the range
// of the rounds, and whether the goal is met.
#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

namespace nuv::bench {

struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
};

inline Spread spreadOf(std::vector<double> values) {
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

// The ratios of the rounds, program over peer; a peer of no measurable cost
// counts as a microsecond.
inline std::vector<double> ratiosOf(const std::vector<double>& program,
                                    const std::vector<double>& peer) {
    std::vector<double> ratios;
    for (size_t i = 0; i < program.size() && i < peer.size(); ++i)
        ratios.push_back(program[i] / std::max(peer[i], 1e-6));
    return ratios;
}

enum class Goal { AtMost, AtLeast };

// Prints "LABEL: median M (range L - H) over N rounds, goal at most G: met" and
// answers whether the median meets the goal.
inline bool reportRatio(const char* label, const std::vector<double>& ratios, Goal goal,
                        double limit) {
    Spread s = spreadOf(ratios);
    bool met = !ratios.empty() && (goal == Goal::AtMost ? s.median <= limit : s.median >= limit);
    std::printf("%s: median %.2f (range %.2f - %.2f) over %zu rounds, goal %s %.2f: %s\n", label,
                s.median, s.low, s.high, ratios.size(),
                goal == Goal::AtMost ? "at most" : "at least", limit, met ? "met" : "NOT met");
    return met;
}

// For figures that have no peer to compare with.
inline void reportFigure(const char* label, const std::vector<double>& values, const char* unit) {
    Spread s = spreadOf(values);
    std::printf("%s: median %.3f %s (range %.3f - %.3f) over %zu rounds\n", label, s.median, unit,
                s.low, s.high, values.size());
}

} // namespace nuv::bench
