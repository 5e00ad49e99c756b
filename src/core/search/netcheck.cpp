/*
 * Decides whether the machine is online from two system queries: the IPv4 address its own host
 * name resolves to, and whether any non-loopback interface is up with an IPv4 or IPv6 address.
 */
#include "core/search/netcheck.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace lumitra {

QString LocalHostAddress()
{
    // The buffer starts zeroed and gethostname gets one byte less than its size, so the name stays
    // terminated even when it is truncated.
    char name[64] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0 || !list)
        return {};
    QString result;
    for (const addrinfo *a = list; a; a = a->ai_next) {
        if (a->ai_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto *in = reinterpret_cast<const sockaddr_in *>(a->ai_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            result = QString::fromLatin1(text);
    }
    freeaddrinfo(list);
    return result;
}

bool hasNonLoopbackInterface()
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (const ifaddrs *i = list; i && !found; i = i->ifa_next) {
        if (!i->ifa_addr || !(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK))
            continue;
        found = i->ifa_addr->sa_family == AF_INET || i->ifa_addr->sa_family == AF_INET6;
    }
    freeifaddrs(list);
    return found;
}

bool isOnline(const QString &hostAddress, bool nonLoopbackInterfaceUp)
{
    return hostAddress != QLatin1String("127.0.0.1") || nonLoopbackInterfaceUp;
}

bool isOnline()
{
    return isOnline(LocalHostAddress(), hasNonLoopbackInterface());
}

} // namespace lumitra
