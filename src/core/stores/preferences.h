#pragma once

#include "core/base/expected.h"
#include "core/news/telling.h"

#include <QString>
#include <QStringList>

namespace lumitra {

class HistoryStore;

// Named settings of the data folder that every program shares (the window, the service, the
// command line), kept in the history database's `settings` table:
//   default_channels  the notification addresses of watches that name none (one a line)
//   feed_server       where the service serves the Atom feeds ("127.0.0.1:8790"; empty: nowhere)
//   parallel_hosts    how many forums a round loads at once (1 to 8, default 3)
//   telling           the quiet hours and digest of watches that have none of their own (the
//                     JSON object of a watch's telling, without groups)
//   proxy             the proxy of watches that name none ("" for none)
class Preferences
{
public:
    explicit Preferences(HistoryStore &history) : m_history(history) {}

    Expected<QString> value(const QString &name) const; // "" when never set
    Done setValue(const QString &name, const QString &value); // "" removes it

    Expected<QStringList> defaultChannels() const;
    Done setDefaultChannels(const QStringList &channels); // checked: every address must parse
    Expected<QString> feedServer() const;
    Done setFeedServer(const QString &address);           // checked: host[:port]
    Telling defaultTelling() const; // none when unset or unreadable
    Done setDefaultTelling(const Telling &telling); // checked; groups belong to a watch, not here
    QString defaultProxy() const;
    Done setDefaultProxy(const QString &proxy); // checked
    int parallelHosts() const;                            // 1 to 8; 3 when unset or unreadable
    Done setParallelHosts(int hosts);

    static constexpr int kDefaultFeedPort = 8790;

private:
    HistoryStore &m_history;
};

// Where the feed server listens, as the user writes it: "host[:port]" — an IPv4 address, an IPv6
// one in brackets ("[::1]:8790"; bare when no port follows) or "localhost" — or ":port" alone for
// this machine (127.0.0.1). The port is 1 to 65,535, kDefaultFeedPort when none is given. Every
// address of the machine only when the user writes 0.0.0.0 or [::]. Anything else is refused,
// naming the part that is wrong.
struct ServerAddress
{
    QString host;
    quint16 port = Preferences::kDefaultFeedPort;
    QString text() const; // "127.0.0.1:8790", "[::1]:8790": as it is kept and shown
};
Expected<ServerAddress> parseServerAddress(const QString &text);

} // namespace lumitra
