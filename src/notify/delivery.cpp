#include "notify/delivery.h"

#include "core/news/channels.h"
#include "core/stores/history.h"
#include "core/news/outbox.h"
#include "notify/sender.h"

namespace lumitra {

Delivery deliverDue(HistoryStore &history, const QDateTime &now, qint64 watchId)
{
    Delivery d;
    Outbox outbox(history);
    // What went before but is not in the history yet goes in first: until it is, nothing is
    // claimed, so nothing is sent twice.
    if (Done settled = outbox.settleJournal(); !settled) {
        d.problems << QStringLiteral("已送达的消息尚未记入历史，暂不发送：%1").arg(settled.problem());
        return d;
    }
    const auto due = outbox.claimDue(now, watchId);
    if (!due) {
        d.problems << due.problem();
        return d;
    }
    for (const Outbox::Message &m : *due) {
        if (outbox.sentEarlier(m)) {
            (void)outbox.delivered(m.id, now); // another sender's, noted while this one claimed
            continue;
        }
        // Checked when it was saved: apprise is not asked again at each message.
        const auto channel = parseChannel(m.channel, appriseAssumed);
        const auto notice = Notice::fromJson(m.payload);
        Done sent = !channel ? Done(problem(channel.problem()))
                    : !notice ? Done(problem(notice.problem()))
                              : sendNotice(*channel, *notice, {.messageKey = m.key()});
        const QDateTime at = QDateTime::currentDateTimeUtc();
        if (sent) {
            ++d.delivered;
            if (Done done = outbox.sentAndRecord(m, at); !done)
                d.problems << QStringLiteral("%1：已送达，但暂时无法记入历史（已另行记下，不会重发）：%2")
                                  .arg(maskedChannel(m.channel), done.problem());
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
