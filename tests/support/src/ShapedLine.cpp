#include "testsupport/ShapedLine.h"

#include "testsupport/ServerUtil.h"

#include <QProcess>
#include <QStringList>

#include <cerrno>
#include <cstring>

#include <sched.h>

namespace testsupport {

namespace {

bool entered = false;

// Runs `program` (found as findBinary does) with `arguments`; false with its
// output when it fails.
bool run(const QString& program, const QStringList& arguments, QString* why) {
    const QString path = findBinary(program);
    if (path.isEmpty()) {
        *why = QStringLiteral("%1 is not installed (the package iproute2 has it)").arg(program);
        return false;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(path, arguments);
    if (process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
        return true;
    }
    *why = QStringLiteral("%1 %2 failed: %3")
               .arg(program, arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAll()).trimmed());
    return false;
}

}  // namespace

bool enterOwnNetwork(QString* why) {
    if (entered) return true;
    if (!haveBinary(QStringLiteral("ip")) || !haveBinary(QStringLiteral("tc"))) {
        *why = QStringLiteral("ip and tc are not installed (the package iproute2 has them): no line can be shaped");
        return false;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
        *why = QStringLiteral("no network namespace of its own can be made here (it needs root): %1")
                   .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    entered = true;
    // A new namespace's loopback is down. An Ethernet MTU, and no segments
    // joined beyond it, give the line packets of the size a real uplink
    // carries: a joined segment of 64 KiB would cross a slow line as one
    // burst, with a second of silence after it.
    return run(QStringLiteral("ip"), {"link", "set", "lo", "mtu", "1500", "gso_max_size", "1500", "up"}, why);
}

bool shapeLineTowards(int port, int kbitPerSecond, int queueBytes, QString* why) {
    if (!entered) {
        *why = QStringLiteral("the line is shaped only in a network of the test's own");
        return false;
    }
    // A fresh root each time: what no filter sends to the slow class goes
    // out directly, at the machine's speed.
    QProcess none;
    none.setProcessChannelMode(QProcess::MergedChannels);
    none.start(findBinary(QStringLiteral("tc")), {"qdisc", "del", "dev", "lo", "root"});
    none.waitForFinished(10000);
    const QString rate = QStringLiteral("%1kbit").arg(kbitPerSecond);
    return run(QStringLiteral("tc"), {"qdisc", "add", "dev", "lo", "root", "handle", "1:", "htb", "default", "2"},
               why) &&
           run(QStringLiteral("tc"),
               {"class", "add", "dev", "lo", "parent", "1:", "classid", "1:1", "htb", "rate", rate, "ceil", rate},
               why) &&
           run(QStringLiteral("tc"),
               {"qdisc", "add", "dev", "lo", "parent", "1:1", "handle", "10:", "bfifo", "limit",
                QString::number(queueBytes)},
               why) &&
           run(QStringLiteral("tc"),
               {"filter", "add", "dev", "lo", "parent", "1:", "protocol", "ip", "prio", "1", "u32", "match", "ip",
                "dport", QString::number(port), "0xffff", "flowid", "1:1"},
               why);
}

}  // namespace testsupport
