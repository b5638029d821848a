// The step trace, switched on for this process by naming a file: one whole line per step in the
// form the latency benchmark reads, stamped with the machine-wide monotonic clock, from several
// threads at once without lines running into each other.
#include "common/base/Trace.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

double MonotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

TEST(Trace, OneWholeLinePerStepInTheNamedFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("trace.log");
    // Read once, at the first step of the process: this test is the first to trace.
    ASSERT_EQ(setenv("ORVELLO_TRACE", QFile::encodeName(path).constData(), 1), 0);
    ASSERT_TRUE(TraceEnabled());

    constexpr int kThreads = 4, kSteps = 300;
    const double before = MonotonicSeconds();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            const std::string step = "step-" + std::to_string(t);
            for (int i = 0; i < kSteps; ++i)
                TraceStep(step.c_str(), i % 2 ? "with detail" : nullptr);
        });
    for (std::thread& t : threads)
        t.join();
    const double after = MonotonicSeconds();

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), kThreads * kSteps);
    const QRegularExpression form(QStringLiteral(R"(^orvello-trace (\d+) (\d+\.\d{6}) \+\d+\.\d{3} step-(\d)( with detail)?$)"));
    int perThread[kThreads] = {};
    for (const QString& line : lines) {
        const auto m = form.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        EXPECT_EQ(m.captured(1).toInt(), int(getpid()));
        const double at = m.captured(2).toDouble();
        EXPECT_GE(at, before - 1e-6);
        EXPECT_LE(at, after + 1e-6);
        ++perThread[m.captured(3).toInt()];
    }
    for (int n : perThread)
        EXPECT_EQ(n, kSteps);
}
