#pragma once
// A slow line on loopback, for tests of clients on an uplink such as a DSL or
// mobile line: the test process moves into a network namespace of its own,
// whose loopback carries the bytes toward one server port at a fixed rate
// through a modem's queue (tc: an htb class and a bfifo), and the bytes back
// at full speed. The client under test keeps its own socket settings; only the
// line is slow.
//
//   QString why;
//   if (!testsupport::enterOwnNetwork(&why)) QSKIP(qPrintable(why));
//   ... start the server on 127.0.0.1 ...
//   QVERIFY2(testsupport::shapeLineTowards(server.port(), 600, 1024 * 1024, &why), qPrintable(why));
//
// Making a network namespace and shaping its loopback needs root (or the
// capabilities CAP_SYS_ADMIN and CAP_NET_ADMIN) and the programs ip and tc.
#include <QString>

namespace testsupport {

// Moves the calling thread into a new network namespace whose loopback is up
// with the MTU of an Ethernet line (1500) and sends no larger packets. Every thread and process the
// calling thread starts afterwards shares it; threads started before stay in
// the old one, so call it first, from the test's main thread. False with the
// reason where the machine cannot do it.
bool enterOwnNetwork(QString* why);

// From now on the bytes toward 127.0.0.1:`port` go at `kbitPerSecond`, through
// a queue of `queueBytes` (a modem's buffer: the bytes the line holds before
// it drops); everything else on loopback stays as fast as the machine.
// Replaces the shape an earlier call gave. Only inside enterOwnNetwork().
bool shapeLineTowards(int port, int kbitPerSecond, int queueBytes, QString* why);

}  // namespace testsupport
