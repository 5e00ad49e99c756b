#include "ui/widgets.h"

#include "core/files/integers.h"

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

namespace lumitra::ui {

// ---- the interval box -----------------------------------------------------------------------

IntervalSpinBox::IntervalSpinBox(QWidget *parent)
    : QSpinBox(parent)
{
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

QValidator::State IntervalSpinBox::validate(QString &input, int &) const
{
    // Digits (with a sign) may be typed freely; the range is applied when the text is read.
    for (qsizetype i = 0; i < input.size(); ++i) {
        const QChar c = input.at(i);
        const bool sign = i == 0 && (c == QLatin1Char('-') || c == QLatin1Char('+'));
        if (!sign && !c.isDigit() && c != QLatin1Char(' '))
            return QValidator::Invalid;
    }
    const auto value = parseDecimal(input);
    if (value && *value >= minimum() && *value <= maximum() && !input.endsWith(QLatin1Char(' ')))
        return QValidator::Acceptable;
    return QValidator::Intermediate;
}

void IntervalSpinBox::fixup(QString &input) const
{
    input = QString::number(valueFromText(input));
}

int IntervalSpinBox::valueFromText(const QString &text) const
{
    const auto value = parseDecimal(text.trimmed());
    if (!value)
        return 1;
    return std::clamp(*value, minimum(), maximum());
}

int IntervalSpinBox::currentValue()
{
    interpretText(); // what is typed counts, even while the box has the focus
    return value();
}

// ---- the keyword memos ----------------------------------------------------------------------

KeywordMemo::KeywordMemo(QWidget *parent)
    : QPlainTextEdit(parent)
{
}

void KeywordMemo::setKeywords(const QString &text)
{
    ++m_generation;
    m_held.reset();
    m_loading = false;
    m_pending.clear();
    setReadOnly(false);
    setToolTip(QString());

    qsizetype longest = 0;
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        longest = std::max(longest, end - start);
        start = end + 1;
    }
    if (text.size() <= kShownAtOnce && longest <= kLongestShownLine) {
        setPlainText(text);
        return;
    }
    if (text.size() > kShownInSlices || longest > kLongestShownLine) {
        m_held = text;
        setPlainText(QStringLiteral("（关键词共 %1 个字符，太长，不在此显示；搜索照常使用全部关键词。"
                                    "右键选择“清空关键词”可重新输入。）").arg(text.size()));
        setReadOnly(true);
        setToolTip(toPlainText());
        return;
    }
    // Filled in slices of lines, so the window stays usable meanwhile.
    clear();
    setReadOnly(true);
    m_pending = text;
    m_pendingAt = 0;
    m_loading = true;
    const quint64 generation = m_generation;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == m_generation)
            loadSlice();
    });
}

void KeywordMemo::loadSlice()
{
    constexpr qsizetype kSlice = 64 * 1024;
    qsizetype end = std::min(m_pending.size(), m_pendingAt + kSlice);
    if (end < m_pending.size()) {
        const qsizetype lineEnd = m_pending.indexOf(QLatin1Char('\n'), end);
        end = lineEnd < 0 ? m_pending.size() : lineEnd + 1;
    }
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(m_pending.mid(m_pendingAt, end - m_pendingAt));
    m_pendingAt = end;
    if (m_pendingAt < m_pending.size()) {
        const quint64 generation = m_generation;
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == m_generation)
                loadSlice();
        });
        return;
    }
    m_pending.clear();
    m_loading = false;
    setReadOnly(false);
}

QString KeywordMemo::keywords() const
{
    if (m_held)
        return *m_held;
    if (m_loading)
        return m_pending;
    return toPlainText();
}

void KeywordMemo::release()
{
    setKeywords(QString());
}

void KeywordMemo::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu(event->pos());
    if (m_held) {
        menu->addSeparator();
        menu->addAction(QStringLiteral("清空关键词"), this, &KeywordMemo::release);
    }
    menu->exec(event->globalPos());
    delete menu;
}

} // namespace lumitra::ui
