#include <QCoreApplication>
#include <benchmark/benchmark.h>

// Benchmarks run inside a Qt application: stores, timers and sockets need its event loop.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
