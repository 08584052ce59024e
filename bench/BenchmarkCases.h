// What the google-benchmark programs share: their cases, a smoke run that
// runs every case briefly to show that it still runs (its times mean
// nothing), and an exit status that says whether a case reported an error.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

namespace bench {

class BenchmarkCases {
public:
    // Takes --smoke out of the command line before google-benchmark reads it.
    BenchmarkCases(int& argc, char** argv) {
        int kept = 0;
        for (int i = 0; i < argc; ++i) {
            if (i > 0 && std::strcmp(argv[i], "--smoke") == 0)
                smoke_ = true;
            else
                argv[kept++] = argv[i];
        }
        argc = kept;
        argv[argc] = nullptr;
    }

    bool smoke() const { return smoke_; }

    // A case's fixed number of iterations and of repetitions: a few in a
    // smoke run, and two repetitions so that what one leaves behind meets
    // the next.
    benchmark::IterationCount iterations(benchmark::IterationCount full) const {
        return smoke_ ? std::min<benchmark::IterationCount>(full, 20) : full;
    }
    int repetitions(int full) const { return smoke_ ? std::min(full, 2) : full; }

    // Registers a case, counted as failed when it reports an error.
    benchmark::internal::Benchmark* add(const std::string& name,
                                        std::function<void(benchmark::State&)> run) {
        return benchmark::RegisterBenchmark(name.c_str(),
                                            [this, run = std::move(run)](benchmark::State& state) {
                                                run(state);
                                                if (state.error_occurred())
                                                    ++failed_;
                                            });
    }

    // Runs the cases the command line selects; the program's exit status:
    // 0 when none reported an error.
    int run(int argc, char** argv) {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            return 2;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        if (failed_ > 0)
            std::fprintf(stderr, "%d runs reported an error\n", failed_);
        return failed_ == 0 ? 0 : 1;
    }

private:
    bool smoke_ = false;
    int failed_ = 0;
};

} // namespace bench
