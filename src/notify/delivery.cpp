#include "notify/delivery.h"

#include "core/channels.h"
#include "core/history.h"
#include "core/outbox.h"
#include "notify/sender.h"

namespace lumitra {

Delivery deliverDue(HistoryStore &history, const QDateTime &now, qint64 watchId)
{
    Delivery d;
    Outbox outbox(history);
    const auto due = outbox.claimDue(now, watchId);
    if (!due) {
        d.problems << due.problem();
        return d;
    }
    for (const Outbox::Message &m : *due) {
        const auto channel = parseChannel(m.channel);
        const auto notice = Notice::fromJson(m.payload);
        Done sent = !channel ? Done(problem(channel.problem()))
                    : !notice ? Done(problem(notice.problem()))
                              : sendNotice(*channel, *notice);
        const QDateTime at = QDateTime::currentDateTimeUtc();
        if (sent) {
            ++d.delivered;
            if (Done done = outbox.delivered(m.id, at); !done)
                d.problems << done.problem();
        } else {
            ++d.failed;
            d.problems << QStringLiteral("%1：%2").arg(maskedChannel(m.channel), sent.problem());
            if (Done done = outbox.failed(m, sent.problem(), at); !done)
                d.problems << done.problem();
        }
    }
    return d;
}

} // namespace lumitra
