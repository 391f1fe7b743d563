// Paired rounds for the benchmark programs.
//
// A figure sets a candidate against its reference measured in the same run.
// Each round measures every contestant once, in the order they were added,
// and the next round in the reverse order (A B, B A, A B, ...), so that a
// busy moment of the machine touches both sides alike. Rounds repeat until
// the median of every figure's per-round values is stable (the medians after
// the last three rounds agree within the tolerance, and the target lies
// outside the median's 95% confidence interval), up to a cap of rounds and
// seconds.
//
// Every figure prints a line for people and one line "BENCH-FIGURE {json}"
// that bench/run-all collects into its table. The caps come from
// BENCH_MIN_ROUNDS (5), BENCH_MAX_ROUNDS (40), BENCH_MAX_SECONDS (180, per
// set of rounds) and BENCH_TOLERANCE (0.03), as in bench/paired.py.
#ifndef ZORV_BENCH_PAIRED_H_
#define ZORV_BENCH_PAIRED_H_

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorv::bench {

using Measures = std::map<std::string, double>;

inline double EnvNumber(const char* name, double fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atof(text) : fallback;
}

// Wall time of one call of work, in milliseconds.
inline double TimeMs(const std::function<void()>& work) {
  auto began = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// n with a comma between thousands, as figures name their sizes.
inline std::string Count(uint64_t n) {
  std::string digits = std::to_string(n);
  for (long at = static_cast<long>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
  return digits;
}

inline double LoadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : 0;
}

// Half the interquartile range (quartiles interpolated between values).
inline double HalfIqr(std::vector<double> values) {
  if (values.size() < 2) return 0;
  std::sort(values.begin(), values.end());
  auto quartile = [&](double q) {
    const double at = q * static_cast<double>(values.size() - 1);
    const size_t below = static_cast<size_t>(at);
    const double part = at - static_cast<double>(below);
    return below + 1 < values.size() ? values[below] + part * (values[below + 1] - values[below]) : values[below];
  };
  return (quartile(0.75) - quartile(0.25)) / 2;
}

// The distribution-free 95% confidence interval of the median.
inline std::pair<double, double> MedianInterval(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const double n = static_cast<double>(values.size());
  const double half = 1.96 * std::sqrt(n) / 2;
  const long low = std::max(0L, static_cast<long>(std::floor(n / 2 - half)) - 1);
  const long high = std::min(static_cast<long>(n) - 1, static_cast<long>(std::ceil(1 + n / 2 + half)) - 1);
  return {values[low], values[high]};
}

inline std::string Show(double number, const std::string& unit) {
  char text[64];
  if (unit == "x") {
    std::snprintf(text, sizeof(text), "%.2f×", number);
  } else if (!unit.empty() && unit[0] == '+') {
    std::snprintf(text, sizeof(text), "%+.0f %s", number, unit.c_str() + 1);
  } else {
    const int digits = std::fabs(number) < 10 ? 2 : std::fabs(number) < 100 ? 1 : 0;
    std::snprintf(text, sizeof(text), "%.*f%s%s", digits, number, unit.empty() ? "" : " ", unit.c_str());
  }
  return text;
}

struct Target {
  bool at_most = true;
  double limit = 0;

  bool Met(double number) const { return at_most ? number <= limit : number >= limit; }
  std::string Text(const std::string& unit) const { return (at_most ? "≤ " : "≥ ") + Show(limit, unit); }
};

inline Target AtMost(double limit) { return {true, limit}; }
inline Target AtLeast(double limit) { return {false, limit}; }

// How a round's measures give a figure's value, and the scale its stability
// is judged against (a difference: its reference; else the value itself).
struct Measure {
  std::function<double(const Measures&)> of;
  std::string unit;
  std::string reference;  // set for a difference
};

// Candidate over reference: a time next to a time (lower is better).
inline Measure Ratio(std::string candidate, std::string reference) {
  return {[=](const Measures& m) { return m.at(candidate) / m.at(reference); }, "x", {}};
}

// The candidate's rate over the reference's, from their times.
inline Measure Speed(std::string candidate, std::string reference) {
  return {[=](const Measures& m) { return m.at(reference) / m.at(candidate); }, "x", {}};
}

inline Measure Difference(std::string candidate, std::string reference, const std::string& unit = "ms") {
  return {[=](const Measures& m) { return m.at(candidate) - m.at(reference); }, "+" + unit, reference};
}

inline Measure Value(std::string name, const std::string& unit = "ms") {
  return {[=](const Measures& m) { return m.at(name); }, unit, {}};
}

// Prints the human line and the machine line of one figure; answers the
// verdict (none without a target).
inline std::optional<bool> Emit(const std::string& figure, double number, const std::string& unit, double spread,
                                size_t rounds, bool stable, const std::optional<Target>& target, double load) {
  std::optional<bool> met;
  if (target) met = target->Met(number);
  std::string spread_unit = !unit.empty() && unit[0] == '+' ? unit.substr(1) : unit;
  std::string how = rounds == 1 ? "measured once"
                                : "± " + Show(spread, spread_unit) + ", " + std::to_string(rounds) + " rounds";
  std::printf("  %s: %s (%s%s, load %.1f)%s\n", figure.c_str(), Show(number, unit).c_str(), how.c_str(),
              stable ? "" : ", not stable at the cap", load,
              target ? ("; target " + target->Text(unit) + ": " + (*met ? "met" : "MISSED")).c_str() : "");
  nlohmann::ordered_json line = {{"figure", figure},
                                 {"ratio", number},
                                 {"unit", unit},
                                 {"spread", spread},
                                 {"rounds", rounds},
                                 {"stable", stable},
                                 {"target", target ? nlohmann::json(target->Text(unit)) : nlohmann::json()},
                                 {"met", met ? nlohmann::json(*met) : nlohmann::json()},
                                 {"load", std::round(load * 100) / 100}};
  std::printf("BENCH-FIGURE %s\n", line.dump().c_str());
  std::fflush(stdout);
  return met;
}

// A figure measured once (a size, a count): no rounds, no spread.
inline std::optional<bool> Report(const std::string& figure, double number, const std::string& unit,
                                  std::optional<Target> target = std::nullopt) {
  return Emit(figure, number, unit, 0, 1, true, target, LoadAverage());
}

struct RoundsOptions {
  int min_rounds = static_cast<int>(EnvNumber("BENCH_MIN_ROUNDS", 5));
  int max_rounds = static_cast<int>(EnvNumber("BENCH_MAX_ROUNDS", 40));
  double max_seconds = EnvNumber("BENCH_MAX_SECONDS", 180);
  int warmup = 1;
  bool alternate = true;
};

// Contestants measured in alternating order, round after round, and the
// figures made of them.
class Rounds {
 public:
  explicit Rounds(std::string title, RoundsOptions options = {}) : title_(std::move(title)), options_(options) {
    options_.max_rounds = std::max(1, options_.max_rounds);
    options_.min_rounds = std::clamp(options_.min_rounds, 1, options_.max_rounds);
  }

  // measure() answers the contestant's number (usually milliseconds).
  void Add(std::string name, std::function<double()> measure, std::string unit = "ms") {
    contestants_.push_back({std::move(name), std::move(measure), std::move(unit)});
  }

  void Figure(std::string name, Measure measure, std::optional<Target> target = std::nullopt) {
    figures_.push_back({std::move(name), std::move(measure), target});
  }

  // Measures until every figure is settled or a cap is reached; prints and
  // answers each figure's verdict.
  std::vector<std::optional<bool>> Run() {
    std::printf("%s\n", title_.c_str());
    std::fflush(stdout);
    for (int i = 0; i < options_.warmup; ++i) Round(i);
    const auto began = std::chrono::steady_clock::now();
    while (true) {
      rounds_.push_back(Round(rounds_.size()));
      loads_.push_back(LoadAverage());
      bool settled = true;
      for (const auto& figure : figures_) settled = settled && Settled(figure);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      const int done = static_cast<int>(rounds_.size());
      if (done >= options_.min_rounds &&
          (settled || done >= options_.max_rounds || seconds >= options_.max_seconds)) {
        break;
      }
    }
    double load = 0;
    for (double l : loads_) load += l / static_cast<double>(loads_.size());
    std::vector<std::optional<bool>> verdicts;
    for (const auto& figure : figures_) {
      const std::vector<double> values = Values(figure.measure);
      verdicts.push_back(Emit(figure.name, Median(values), figure.measure.unit, HalfIqr(values), values.size(),
                              Settled(figure), figure.target, load));
    }
    std::string medians;
    for (const auto& contestant : contestants_) {
      std::vector<double> values;
      for (const auto& round : rounds_) values.push_back(round.at(contestant.name));
      medians += (medians.empty() ? "" : ", ") + contestant.name + " " + Show(Median(values), contestant.unit);
    }
    std::printf("    medians: %s\n", medians.c_str());
    std::fflush(stdout);
    return verdicts;
  }

 private:
  struct Contestant {
    std::string name;
    std::function<double()> measure;
    std::string unit;
  };
  struct FigureOf {
    std::string name;
    Measure measure;
    std::optional<Target> target;
  };

  Measures Round(size_t index) {
    Measures measures;
    const bool reverse = options_.alternate && index % 2 == 1;
    for (size_t i = 0; i < contestants_.size(); ++i) {
      const Contestant& c = contestants_[reverse ? contestants_.size() - 1 - i : i];
      measures[c.name] = c.measure();
    }
    return measures;
  }

  std::vector<double> Values(const Measure& measure) const {
    std::vector<double> values;
    for (const auto& round : rounds_) values.push_back(measure.of(round));
    return values;
  }

  bool Settled(const FigureOf& figure) const {
    const std::vector<double> values = Values(figure.measure);
    if (values.size() < static_cast<size_t>(std::max(3, options_.min_rounds))) return false;
    double scale = std::fabs(Median(values));
    if (!figure.measure.reference.empty()) {
      std::vector<double> references;
      for (const auto& round : rounds_) references.push_back(round.at(figure.measure.reference));
      scale = std::fabs(Median(references));
    }
    const double tolerance = scale * EnvNumber("BENCH_TOLERANCE", 0.03);
    const double now = Median(values);
    for (size_t back : {1, 2}) {
      if (std::fabs(Median({values.begin(), values.end() - static_cast<long>(back)}) - now) > tolerance) return false;
    }
    if (!figure.target) return true;
    const auto [low, high] = MedianInterval(values);
    return figure.target->Met(low) == figure.target->Met(high);
  }

  std::string title_;
  RoundsOptions options_;
  std::vector<Contestant> contestants_;
  std::vector<FigureOf> figures_;
  std::vector<Measures> rounds_;
  std::vector<double> loads_;
};

}  // namespace zorv::bench

#endif  // ZORV_BENCH_PAIRED_H_
