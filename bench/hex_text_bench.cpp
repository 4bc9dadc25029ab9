// Throughput of the hex text codec, in bytes of binary data per second.
//
// Usage: hex_text_bench [--benchmark_min_time=1]

#include "hex_text.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

std::vector<uint8_t> randomBytes(size_t size)
{
    std::mt19937 random(1);
    std::vector<uint8_t> bytes(size);
    for (auto &b : bytes)
        b = uint8_t(random());
    return bytes;
}

void BytesToHexTextBench(benchmark::State &state)
{
    const auto bytes = randomBytes(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(BytesToHexText(bytes));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void HexTextToBytesBench(benchmark::State &state)
{
    const std::string text = BytesToHexText(randomBytes(size_t(state.range(0))));
    std::vector<uint8_t> buffer(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(HexTextToBytes(text, buffer));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void IsHexSendTextBench(benchmark::State &state)
{
    const std::string text = BytesToHexText(randomBytes(size_t(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(IsHexSendText(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// 1024 bytes is what one receive chunk and one hex send hold.
BENCHMARK(BytesToHexTextBench)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(HexTextToBytesBench)->Arg(1024);
BENCHMARK(IsHexSendTextBench)->Arg(1024);

} // namespace

BENCHMARK_MAIN();
