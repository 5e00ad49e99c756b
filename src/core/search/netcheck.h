#pragma once

#include <QString>

namespace lumitra {

// The dotted form of the machine's own IPv4 address: the host name resolved, the last
// address of the answer winning; empty when the name does not resolve.
QString LocalHostAddress();

// Whether any network interface other than loopback is up with an address.
bool hasNonLoopbackInterface();

// The machine is offline when its own address is "127.0.0.1" and no other interface is up.
// (Many systems map the host name to 127.0.0.1 in their hosts file whatever the network
// does, so the address alone would call every such machine offline.)
bool isOnline(const QString &hostAddress, bool nonLoopbackInterfaceUp);
bool isOnline();

} // namespace lumitra
