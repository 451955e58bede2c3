#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace quorva::test {

// What a command-line tool did: its exit code (-1 when it did not end normally in time) and its output.
struct ToolRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs program with args and the given environment, waiting at most timeoutMs; a tool that hangs or
// crashes is killed and reported with exit code -1 and no output, so a test fails on it instead of waiting.
inline ToolRun runProgram(const QString &program, const QStringList &args,
                          const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                          int timeoutMs = 60'000)
{
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.start(program, args);
    ToolRun result;
    if (!tool.waitForFinished(timeoutMs) || tool.exitStatus() != QProcess::NormalExit) {
        tool.kill();
        tool.waitForFinished();
        return result;
    }
    result.exitCode = tool.exitCode();
    result.out = QString::fromUtf8(tool.readAllStandardOutput());
    result.err = QString::fromUtf8(tool.readAllStandardError());
    return result;
}

} // namespace quorva::test
