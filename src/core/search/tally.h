#pragma once

#include "core/search/recorder.h"

#include <functional>

namespace lumitra {

// What a search did so far, page by page, and its record in the history when it has one. A
// history that fails is told once through `problem`; the search goes on without it.
class SearchTally
{
public:
    using ProblemHandler = std::function<void(const QString &)>;

    void setRecorder(SearchRecorder *recorder) { m_recorder = recorder; } // not owned
    SearchRecorder *recorder() const { return m_recorder; }
    void setProblemHandler(ProblemHandler handler) { m_problem = std::move(handler); }

    void begin(const SearchStart &start);
    // Counts the page and records it with its results (marking them new or seen before).
    void page(const PageRecord &page, QList<ResultEntry> &listed);
    // A list page not loaded (its forum's walk stopped where nothing was unseen).
    void skipped() { ++m_summary.skippedPages; }
    // Ends the search; `lastLine` is the breakpoint. Nothing happens when none is open.
    void end(SearchEnd end, qint32 lastLine);

    bool isOpen() const { return m_open; }
    const SearchSummary &summary() const { return m_summary; }

    static constexpr int kNewTitlesKept = 5;

private:
    void report(const Done &done);

    SearchRecorder *m_recorder = nullptr;
    ProblemHandler m_problem;
    bool m_open = false;
    bool m_recording = false;
    SearchSummary m_summary;
};

} // namespace lumitra
