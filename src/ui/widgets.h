#pragma once

#include <QPlainTextEdit>
#include <QSpinBox>

namespace lumitra::ui {

// The interval box: any whole number may be typed (so "99" can be typed at all); when the box
// loses the focus, or the search reads it, the value is brought into the range ("99" reads 60,
// "0" reads 1) and text that is not a whole number reads as 1.
class IntervalSpinBox : public QSpinBox
{
    Q_OBJECT
public:
    explicit IntervalSpinBox(QWidget *parent = nullptr);
    int currentValue(); // the value of what the box shows now, typed text included

protected:
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
    int valueFromText(const QString &text) const override;
};

// A keyword memo that stays usable whatever the keyword file holds. A text of some thousand
// lines is shown at once; a long one is filled in a slice at a time after the window is up;
// one too large to lay out without freezing the window (megabytes, or a line of tens of
// thousands of characters) is kept and used as it is, and the memo says so instead of showing
// it, until the user clears it.
class KeywordMemo : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit KeywordMemo(QWidget *parent = nullptr);

    void setKeywords(const QString &text);
    QString keywords() const;
    bool isHoldingText() const { return m_held.has_value(); }
    bool isLoading() const { return m_loading; }

    static constexpr qsizetype kShownAtOnce = 256 * 1024;    // characters
    static constexpr qsizetype kShownInSlices = 4 * 1024 * 1024;
    static constexpr qsizetype kLongestShownLine = 20000;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void loadSlice();
    void release();

    std::optional<QString> m_held; // the keywords when they are not shown
    QString m_pending;             // what is still to be filled in
    qsizetype m_pendingAt = 0;
    bool m_loading = false;
    quint64 m_generation = 0;
};

} // namespace lumitra::ui
