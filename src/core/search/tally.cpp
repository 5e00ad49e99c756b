/*
 * Keeps a search's running summary and, when a recorder is set, mirrors it into the history: begin
 * opens the record, page counts each page and its results, and end closes the record once. The
 * first recorder failure stops recording for the rest of the search and is reported through the
 * problem handler.
 */
#include "core/search/tally.h"

namespace lumitra {

void SearchTally::report(const Done &done)
{
    if (!done && m_problem)
        m_problem(done.problem());
}

void SearchTally::begin(const SearchStart &start)
{
    m_summary = SearchSummary{};
    m_open = true;
    m_recording = false;
    if (m_recorder) {
        const Done begun = m_recorder->beginSearch(start);
        m_recording = bool(begun);
        report(begun);
    }
    m_summary.recorded = m_recording;
}

void SearchTally::page(const PageRecord &page, QList<ResultEntry> &listed)
{
    if (m_recording) {
        const Done recorded = m_recorder->recordPage(page, listed);
        if (!recorded) {
            // Recording stops at the first failure, so a broken history is reported once rather
            // than once a page, and later pages are only counted.
            m_recording = false;
            m_summary.recorded = false;
            report(recorded);
        }
    }
    ++m_summary.pages;
    if (isFailure(page.outcome)) {
        ++m_summary.failedPages;
        m_summary.failedLines.append(page.line);
    }
    m_summary.results += qint32(listed.size());
    for (const ResultEntry &e : listed) {
        if (!e.isNew)
            continue;
        ++m_summary.newResults;
        if (m_summary.newTitles.size() < kNewTitlesKept)
            m_summary.newTitles.append(e.title);
    }
}

void SearchTally::end(SearchEnd end, qint32 lastLine)
{
    if (!m_open)
        return;
    m_open = false;
    m_summary.end = end;
    m_summary.lastLine = lastLine;
    if (m_recording) {
        m_recording = false;
        report(m_recorder->endSearch(end));
    }
}

} // namespace lumitra
