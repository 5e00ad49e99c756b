#pragma once

#include "cli/common.h"
#include "cli/output.h"
#include "core/filter/matchoptions.h"
#include "core/search/settings.h"
#include "core/news/telling.h"

#include <QCommandLineOption>
#include <QList>

namespace lumitra::cli {

// The keyword options `scan` and `watch add|edit` share: --must, --not (repeatable),
// --must-file, --not-file, --no-filter.
QList<QCommandLineOption> keywordOptions();
// The memo text (one keyword a line) the options give for one list: "must" or "not"; nullopt
// when neither the option nor its file was given. Throws UsageError when both were, Error when
// the file cannot be read.
std::optional<QString> keywordMemo(const QCommandLineParser &parser, const QString &option);

// The match options `scan` and `watch add|edit` share: --ignore-case, --fold-width,
// --fold-chinese, --regex (and, with `exact`, --exact that turns them all off, for edit).
QList<QCommandLineOption> matchOptions(bool exact = false);
// The options as given, over `base` (what a watch had): each one given turns its option on.
MatchOptions matchOf(const QCommandLineParser &parser, MatchOptions base = {});

// The thread options `scan` and `watch add|edit` share: --threads, --author, --not-author (each
// repeatable), --min-replies, --min-views (N, or "none" in edit); with `watch`, --no-threads,
// --stickies, --no-stickies, --first-round-news, --no-first-round-news.
QList<QCommandLineOption> threadOptions(bool watch);
// The thread filter as the options given change `base`; throws UsageError for a bad count or two
// options that contradict each other.
ThreadFilter threadFilterOf(const QCommandLineParser &parser, ThreadFilter base);

// How a watch tells (`watch add|edit`, and without groups `watch defaults`): --quiet-hours
// FROM-TO, --no-quiet-hours, --alerts-in-quiet-hours, --no-alerts-in-quiet-hours, --digest HH:MM,
// --no-digest; with groups, --group NAME=k1,k2 and --route NAME=ADDRESS (each repeatable: the
// groups given replace the watch's, routes go to the group they name), --no-groups,
// --quote-replies all|starter|AUTHOR, --no-quote-replies.
QList<QCommandLineOption> tellingOptions(bool groups);
// The telling as the options change `base`; throws UsageError for a time out of form, a route to
// a group not given, or two options that contradict each other.
Telling tellingOf(const QCommandLineParser &parser, Telling base, bool groups);

// --format txt|csv|jsonl; throws UsageError for anything else.
QCommandLineOption formatOption();
ResultOutput::Format formatOf(const QCommandLineParser &parser);

// A keyword file: one keyword a line, in UTF-8 or code page 936, by the rule of the lists.
QString readKeywordFile(const QString &path); // throws Error

} // namespace lumitra::cli
