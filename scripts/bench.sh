#!/usr/bin/env bash
# Builds and runs every benchmark; ends with one table — measure | anchor | program | ratio |
# target — computed in this run: anchor and program interleaved, the median of five runs each.
# Exits non-zero when a target is missed. Big files go to /dev/shm (memory, so the disk's
# write-back does not decide the times); about 6 GB of it are needed at the peak.
#   bash scripts/bench.sh           # everything (about 15 minutes)
#   bash scripts/bench.sh quick     # without the 100 M-line and 500 k-link rows
set -euo pipefail
cd "$(dirname "$0")/.."
quick="${1:-}"
bash scripts/install-deps.sh
missing=()
for p in libbenchmark-dev time python3 trayer xvfb xauth; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
fi
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMITRA_BUILD_TESTS=OFF -DLUMITRA_BUILD_BENCH=ON >/dev/null
cmake --build build-bench --target bench_core bench_tool bench_core_tool bench_idle lumitra lumitra-watchd >/dev/null
source scripts/env.sh
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="qt.webenginecontext.info=false;*.warning=false"

tool="$(pwd)/build-bench/bench_tool"            # the subcommands that need the windows or the engine
core="$(pwd)/build-bench/bench_core_tool"       # the others, in a program of the core alone
program="$(pwd)/build-bench/lumitra"
work=/dev/shm/lumitra-bench
rm -rf "$work"; mkdir -p "$work"
trap 'rm -rf "$work"; [ -n "${server:-}" ] && kill "$server" 2>/dev/null; [ -n "${idle_server:-}" ] && kill "$idle_server" 2>/dev/null || true' EXIT
rows=()
failed=0

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# The proportional set size of a process and all its descendants, in KB.
descendants() { local p; for p in $(pgrep -P "$1"); do echo "$p"; descendants "$p"; done; }
pss_tree() {
  local total=0 p
  for p in "$1" $(descendants "$1"); do
    total=$((total + $(awk '/^Pss:/ { print $2 }' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)))
  done
  echo "$total"
}
seconds() { /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -1; }
field() { grep "^$1 " | awk '{ print $2 }'; }
# row MEASURE ANCHOR PROGRAM UNIT TARGET-KIND LIMIT: ratio (program/anchor) or absolute targets.
row() {
  local measure="$1" anchor="$2" prog="$3" unit="$4" kind="$5" limit="$6" ratio ok
  ratio=$(awk -v a="$anchor" -v p="$prog" 'BEGIN { printf (a > 0 ? "%.2f" : "-"), (a > 0 ? p / a : 0) }')
  case "$kind" in
    ratio) ok=$(awk -v r="$ratio" -v l="$limit" 'BEGIN { print (r <= l) ? "yes" : "NO" }'); target="≤ ${limit}×" ;;
    min-ratio) ok=$(awk -v r="$ratio" -v l="$limit" 'BEGIN { print (r >= l) ? "yes" : "NO" }'); target="≥ ${limit}×" ;;
    max) ok=$(awk -v p="$prog" -v l="$limit" 'BEGIN { print (p <= l) ? "yes" : "NO" }'); target="≤ ${limit} ${unit}" ;;
  esac
  [ -n "$prog" ] || ok=NO # a measurement that did not come is no success
  [ "$ok" = yes ] || failed=1
  rows+=("| $measure | $anchor $unit | $prog $unit | $ratio | $target | $ok |")
  echo "  $measure: anchor $anchor $unit, program $prog $unit ($ratio) — target $target: $ok" >&2
}

echo "Google Benchmark (core paths):" >&2
./build-bench/bench_core --benchmark_min_time=0.2 2>/dev/null | grep -E "^(Generate|Count|Filter|Record)" >&2 || true

echo "Matching" >&2
out=$(./build-bench/bench_core --benchmark_filter='FilterPage(/|EveryOption/)' --benchmark_repetitions=5 \
        --benchmark_report_aggregates_only=true --benchmark_min_time=0.3 2>/dev/null)
row "filter the titles of a 100 k-link page, every match option on, keyword patterns (anchor: the exact filter) (ms)" \
    "$(awk '/^FilterPage\/100000_median/ { print $2 }' <<<"$out")" "$(awk '/^FilterPageEveryOption\/100000_median/ { print $2 }' <<<"$out")" ms ratio 2

echo "Counting a list" >&2
"$core" write-plain 22000000 "$work/list.txt"
a=(); p=()
for i in 1 2 3 4 5; do
  a+=("$(seconds wc -l "$work/list.txt")"); p+=("$(seconds "$core" count "$work/list.txt")")
done
[ "$("$core" count "$work/list.txt")" = "$(wc -l < "$work/list.txt")" ] || { echo "counts differ" >&2; exit 1; }
row "count a 1 GB, 22 M-line list (s)" "$(printf '%s\n' "${a[@]}" | median)" "$(printf '%s\n' "${p[@]}" | median)" s ratio 1.5
out=$("$tool" stall "$work/list.txt")
row "longest pause of the window while it counts that list (ms)" "$(field anchor_ms <<<"$out" | xargs printf '%.1f')" "$(field program_ms <<<"$out" | xargs printf '%.1f')" ms max 100
rm -f "$work/list.txt"
head -c 2000000000 /dev/zero | tr '\0' 'x' > "$work/oneline.txt"
wcmem=$(/usr/bin/time -f %M wc -l "$work/oneline.txt" 2>&1 >/dev/null | tail -1)
mem=$("$core" count-rss "$work/oneline.txt" | field peak_kb | cut -d. -f1)
row "memory counting a 2 GB list with no line break (KB)" "$wcmem" "$mem" KB max 16384
rm -f "$work/oneline.txt"

echo "Generating lists" >&2
sizes=(10000000); [ "$quick" = quick ] || sizes+=(100000000)
for n in "${sizes[@]}"; do
  "$core" write-plain "$n" "$work/plain.txt"
  expected=$(cksum < "$work/plain.txt"); rm -f "$work/plain.txt"
  for path in core window; do
    a=(); p=()
    if [ "$path" = core ]; then bin="$core"; else bin="$tool"; fi
    # Each run on its own in memory: a file already there would make the next one slower.
    for i in 1 2 3 4 5; do
      a+=("$(seconds "$core" write-plain "$n" "$work/plain.txt")"); rm -f "$work/plain.txt"
      p+=("$(seconds "$bin" "write-$path" "$n" "$work/$path.txt")")
      [ "$(cksum < "$work/$path.txt")" = "$expected" ] || { echo "the $path output differs from the plain writer's" >&2; exit 1; }
      rm -f "$work/$path.txt"
    done
    row "write $((n / 1000000)) M list lines, $path (s)" "$(printf '%s\n' "${a[@]}" | median)" "$(printf '%s\n' "${p[@]}" | median)" s ratio 1.5
  done
done

echo "Harvesting pages" >&2
# Half a million links at the most: on a page of a million the engine's renderer runs out of memory
# while loading, whoever reads it (a bare QWebEngineView too).
links=(10000 100000); [ "$quick" = quick ] || links+=(500000)
for n in "${links[@]}"; do
  out=$("$tool" harvest "$n")
  prog=$(field program_ms <<<"$out"); cpp=$(field cpp_ms <<<"$out")
  row "harvest a $((n / 1000)) k-link page, rows in the model (ms)" "$(field anchor_ms <<<"$out" | xargs printf '%.0f')" "$(printf '%.0f' "$prog")" ms ratio 1.1
  # The C++ share is judged where it is more than noise: a 10 k-link harvest takes a few
  # milliseconds of C++ in all.
  [ "$n" -ge 100000 ] && row "  its C++ share (% of the harvest)" "-" "$(awk -v c="$cpp" -v p="$prog" 'BEGIN { printf "%.1f", 100 * c / p }')" % max 10
done

echo "Thread rows" >&2
for n in 10000 100000; do
  out=$("$tool" thread-rows "$n")
  anchor=$(field anchor_ms <<<"$out")
  row "read a $((n / 1000)) k-row listing as threads (anchor: its plain link harvest) (ms)" "$(printf '%.0f' "$anchor")" "$(field program_ms <<<"$out" | xargs printf '%.0f')" ms ratio 2
  row "  the thread keys of its links (anchor: that harvest) (ms)" "$(printf '%.0f' "$anchor")" "$(field keys_ms <<<"$out" | xargs printf '%.1f')" ms ratio 0.05
done

echo "Result rows" >&2
out=$("$tool" rows 1000000)
text=$(field text_bytes_per_row <<<"$out"); total=$(field bytes_per_row <<<"$out")
row "bytes a row above its UTF-16 text, 1 M rows (B)" "$(printf '%.0f' "$text")" "$(awk -v t="$total" -v x="$text" 'BEGIN { printf "%.0f", t - x }')" B max 120
row "append 100 rows to 1 M (anchor: to 1,000), view included (ms)" "$(field append_anchor_ms <<<"$out" | xargs printf '%.1f')" "$(field append_ms <<<"$out" | xargs printf '%.1f')" ms ratio 1.5

echo "History" >&2
out=$("$core" history-record)
row "record a page of 10,000 results (anchor: a plain insert of the same rows and keys, two indexes) (ms)" "$(field anchor_ms <<<"$out" | xargs printf '%.1f')" "$(field program_ms <<<"$out" | xargs printf '%.1f')" ms ratio 1.25
out=$("$tool" history-open)
row "open the history window, 1,000 searches / 1 M results (anchor: empty) (ms)" "$(field anchor_ms <<<"$out" | xargs printf '%.1f')" "$(field program_ms <<<"$out" | xargs printf '%.1f')" ms max 300

echo "The command line over 1,000 loopback pages" >&2
mkdir -p "$work/site"
python3 - "$work/site" <<'PY'
import sys
site = sys.argv[1]
for p in range(1000):
    links = ''.join(f'<div><a href="/t/{p}-{i}">第{i}帖 {"投票评选" if i % 10 == 0 else "闲聊"}</a></div>' for i in range(100))
    open(f'{site}/p{p}.html', 'w', encoding='utf-8').write(f'<!DOCTYPE html><meta charset=utf-8><body>{links}</body>')
PY
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/site" >/dev/null 2>&1 & server=$!
sleep 1
for p in $(seq 0 999); do echo "http://127.0.0.1:$port/p$p.html"; done > "$work/pages.txt"
a=(); p=(); am=(); pm=()
for i in 1 2 3; do
  out=$("$tool" bare-loop "$work/pages.txt"); a+=("$(field pages_per_second <<<"$out")"); am+=("$(field peak_kb <<<"$out")")
  start=$(date +%s.%N)
  /usr/bin/time -f %M -o "$work/rss" "$program" scan "$work/pages.txt" --interval 0 --no-history --quiet --must 投票 >/dev/null
  p+=("$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.2f", 1000 / (e - s) }')"); pm+=("$(cat "$work/rss")")
done
row "lumitra scan --interval 0: pages a second (anchor: a bare engine loop)" "$(printf '%s\n' "${a[@]}" | median | xargs printf '%.1f')" "$(printf '%s\n' "${p[@]}" | median)" "pages/s" min-ratio 0.8
row "  peak memory over those 1,000 pages (KB)" "$(printf '%s\n' "${am[@]}" | median | cut -d. -f1)" "$(printf '%s\n' "${pm[@]}" | median)" KB ratio 1.15

echo "Rounds: forums side by side, a round that stops where nothing is unseen" >&2
rounds="$work/rounds"; mkdir -p "$rounds"
cp build-bench/lumitra build-bench/lumitra-watchd "$rounds/"
round_servers=()
# Four forums, each its own host, ten listing pages each; the list shuffled.
for h in 2 3 4 5; do
  mkdir -p "$rounds/site$h"
  python3 - "$rounds/site$h" "$h" <<'PY'
import sys
site, h = sys.argv[1], sys.argv[2]
for p in range(1, 11):
    links = ''.join(f'<div><a href="/t/{p}-{i}">第{i}帖 {"投票评选" if i % 10 == 0 else "闲聊"} {h}-{p}</a></div>' for i in range(100))
    open(f'{site}/p{p}.html', 'w', encoding='utf-8').write(f'<!DOCTYPE html><meta charset=utf-8><body>{links}</body>')
PY
  python3 -m http.server 8801 --bind "127.0.0.$h" --directory "$rounds/site$h" >/dev/null 2>&1 & round_servers+=($!)
done
trap 'rm -rf "$work"; kill "${round_servers[@]}" 2>/dev/null; [ -n "${server:-}" ] && kill "$server" 2>/dev/null; [ -n "${idle_server:-}" ] && kill "$idle_server" 2>/dev/null || true' EXIT
sleep 1
for h in 2 3 4 5; do for p in $(seq 1 10); do echo "http://127.0.0.$h:8801/p$p.html"; done; done | shuf > "$rounds/forums.txt"
(cd "$rounds" && ./lumitra watch add forums --list forums.txt --must 投票 --interval 1 --every 10080 --paused >/dev/null 2>&1 \
   && ./lumitra watch defaults --parallel-hosts 4 >/dev/null 2>&1)
a=(); p=()
for i in 1 2 3; do
  a+=("$(seconds "$rounds/lumitra" scan "$rounds/forums.txt" --threads --must 投票 --interval 1 --no-history --quiet)")
  p+=("$(seconds "$rounds/lumitra" watch run forums)")
done
"$rounds/lumitra" scan "$rounds/forums.txt" --threads --must 投票 --interval 1 --no-history --quiet > "$rounds/one.txt" 2>/dev/null
"$rounds/lumitra" watch results forums > "$rounds/side.txt" 2>/dev/null
cmp -s "$rounds/one.txt" "$rounds/side.txt" || { echo "the rounds' results differ from the walk one page at a time" >&2; exit 1; }
row "a round over 4 forums × 10 pages, interval 1 s, 4 at once (anchor: the same list one page at a time) (s)" \
    "$(printf '%s\n' "${a[@]}" | median)" "$(printf '%s\n' "${p[@]}" | median)" s ratio 0.35
# A board of 200 listing pages, newest first; between two rounds three threads come to page 1.
mkdir -p "$rounds/board"
board() {
  python3 - "$rounds/board" "$1" <<'PY'
import sys
site, fresh = sys.argv[1], int(sys.argv[2])
for p in range(1, 201):
    first = [f'<div><a href="/t/new-{i}">投票 新帖 {i}</a></div>' for i in range(fresh)] if p == 1 else []
    links = ''.join(first + [f'<div><a href="/t/{p}-{i}">第{i}帖 {"投票评选" if i % 10 == 0 else "闲聊"}</a></div>' for i in range(100)])
    open(f'{site}/p{p}.html', 'w', encoding='utf-8').write(f'<!DOCTYPE html><meta charset=utf-8><body>{links}</body>')
PY
}
board 0
python3 -m http.server 8801 --bind 127.0.0.6 --directory "$rounds/board" >/dev/null 2>&1 & round_servers+=($!)
sleep 1
for p in $(seq 1 200); do echo "http://127.0.0.6:8801/p$p.html"; done > "$rounds/board.txt"
(cd "$rounds" && ./lumitra watch add board --list board.txt --must 投票 --interval 1 --every 10080 --paused --stop-when-seen >/dev/null 2>&1)
full=$(seconds "$rounds/lumitra" watch run board)
board 3
again=$(seconds "$rounds/lumitra" watch run board)
loaded=$(python3 - "$rounds" <<'PY'
import sqlite3, sys, glob
db = sqlite3.connect(glob.glob(sys.argv[1] + '/tibrexhistory/*.db')[0])
print(db.execute("SELECT pages FROM searches WHERE id = (SELECT max(id) FROM searches)").fetchone()[0])
PY
)
row "the second round of a 200-page board, 3 new threads on page 1, stop-when-seen (anchor: its full first round) (s)" \
    "$full" "$again" s ratio 0.03
row "  pages that round loaded" "200" "$loaded" pages max 2
# A board of 20 listing pages of 50 thread rows; a watch that follows all 1,000 threads against
# the same watch following none, each round right after the other over the same board, the
# replies of every thread one more each time.
mkdir -p "$rounds/rows"
rowboard() {
  python3 - "$rounds/rows" "$1" <<'PY'
import sys
site, more = sys.argv[1], int(sys.argv[2])
for p in range(1, 21):
    rows = []
    for i in range(50):
        t = (p - 1) * 50 + i + 1
        rows.append(f'<tbody id="normalthread_{t}"><tr><td class="icn"><a href="thread-{t}-1-{p}.html"><img src="f.gif" alt=""></a></td>'
                    f'<th class="common"><a href="thread-{t}-1-{p}.html" class="s xst">二手 第{t}帖 出闲置一件</a></th>'
                    f'<td class="by"><cite><a href="space-uid-{t % 40}.html">作者{t % 40}</a></cite><em><span>2026-12-13</span></em></td>'
                    f'<td class="num"><a href="thread-{t}-1-{p}.html" class="xi2">{t % 30 + more}</a><em>{t * 3 + more}</em></td></tr></tbody>')
    open(f'{site}/forum-2-{p}.html', 'w', encoding='utf-8').write(
        '<!DOCTYPE html><meta charset=utf-8><body><table id="threadlisttableid">' + ''.join(rows) + '</table></body>')
PY
}
rowboard 0
python3 -m http.server 8801 --bind 127.0.0.7 --directory "$rounds/rows" >/dev/null 2>"$rounds/rows.log" & round_servers+=($!)
sleep 1
for p in $(seq 1 20); do echo "http://127.0.0.7:8801/forum-2-$p.html"; done > "$rounds/rows.txt"
for name in plain followed; do
  (cd "$rounds" && ./lumitra watch add "$name" --list rows.txt --no-filter --interval 1 --every 10080 --paused \
     --notify json://127.0.0.1:9/hook >/dev/null 2>&1)
done
"$rounds/lumitra" watch run followed >/dev/null 2>&1
"$rounds/lumitra" watch follow followed $(for t in $(seq 1 1000); do echo "http://127.0.0.7:8801/thread-$t-1-$(( (t - 1) / 50 + 1 )).html"; done) >/dev/null 2>&1
requests() { grep -c '"GET /forum-2-' "$rounds/rows.log" || true; } # the listing pages (pictures come from the cache as it likes)
a=(); p=(); al=(); pl=()
for i in 1 2 3 4 5; do
  rowboard "$i"
  before=$(requests); a+=("$(seconds "$rounds/lumitra" watch run plain)"); al+=($(( $(requests) - before )))
  before=$(requests); p+=("$(seconds "$rounds/lumitra" watch run followed)"); pl+=($(( $(requests) - before )))
done
told=$(python3 - "$rounds" <<'PY'
import sqlite3, sys, glob
db = sqlite3.connect(glob.glob(sys.argv[1] + '/tibrexhistory/*.db')[0])
print(db.execute("SELECT count(*) FROM notifications WHERE kind = 'replies'").fetchone()[0])
PY
)
[ "$told" -ge 5 ] || { echo "the followed threads' replies were not told ($told messages)" >&2; exit 1; }
row "a round of a watch following 1,000 threads on 20 pages (anchor: the same round following none) (s)" \
    "$(printf '%s\n' "${a[@]}" | median)" "$(printf '%s\n' "${p[@]}" | median)" s ratio 1.1
row "  listing pages that round loaded (anchor: the round following none)" \
    "$(printf '%s\n' "${al[@]}" | median)" "$(printf '%s\n' "${pl[@]}" | median)" pages ratio 1.00
out=$("$core" dispositions)
row "what became of every link, kept with the rounds: 100 rounds × 1,000 links, 20 new a round (B a link on disk)" \
    "-" "$(field bytes_per_link <<<"$out" | xargs printf '%.1f')" B max 32
out=$("$tool" link-memory 2000)
row "memory of links seen, on disk, 200,000 links (B a link)" "-" "$(field bytes_per_link <<<"$out" | xargs printf '%.1f')" B max 16
row "  its look-up for a 100-link page, keys and remembering included (anchor: harvesting that page) (ms)" \
    "$(field harvest_ms <<<"$out" | xargs printf '%.3f')" "$(field memory_ms <<<"$out" | xargs printf '%.4f')" ms ratio 0.05

echo "Waiting between rounds" >&2
# The anchor: a bare Qt Core event loop, idle.
./build-bench/bench_idle & anchor_pid=$!
sleep 2
idle_anchor=$(pss_tree "$anchor_pid")
kill "$anchor_pid"; wait "$anchor_pid" 2>/dev/null || true
# The service, after its round of one watch over a loopback page, waiting for the next.
svc="$work/service"; mkdir -p "$svc/site"
cp build-bench/lumitra build-bench/lumitra-watchd "$svc/"
echo '<meta charset=utf-8><a href="/t/1">投票评选</a>' > "$svc/site/p.html"
idle_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$idle_port" --bind 127.0.0.1 --directory "$svc/site" >/dev/null 2>&1 & idle_server=$!
echo "http://127.0.0.1:$idle_port/p.html" > "$svc/list.txt"
(cd "$svc" && ./lumitra watch add idle --list list.txt --every 600 >/dev/null 2>&1)
"$svc/lumitra" watch daemon 2>/dev/null & daemon=$!
for i in $(seq 1 60); do
  sleep 1
  [ "$(pgrep -P "$daemon" | wc -l)" -eq 0 ] && [ "$(cd "$svc" && ./lumitra watch list --format jsonl | grep -c '"last_end":"finished"')" -eq 1 ] && break
done
sleep 3
row "the service waiting between rounds, all its processes (PSS, KB; anchor: a bare Qt Core event loop)" "$idle_anchor" "$(pss_tree "$daemon")" KB max 15360
kill "$daemon"; wait "$daemon" 2>/dev/null || true
# The program started hidden at login, its window never opened, in a desktop with a tray.
hidden_kb=$(env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  eval "$2"
  trayer --edge bottom >/dev/null 2>&1 & t=$!
  sleep 1
  "$1/lumitra" --hidden >/dev/null 2>&1 & p=$!
  sleep 8
  pss_tree $p
  kill $p $t; wait 2>/dev/null' _ "$svc" "$(declare -f descendants pss_tree)")
row "the program started hidden (--hidden), window never opened, all its processes (PSS, KB; anchor: idem)" "$idle_anchor" "$hidden_kb" KB max 61440

echo
echo "Measured $(date -u +%Y-%m-%d) on $(nproc) cores ($(uname -m)); medians of interleaved runs."
echo
echo "| measure | anchor | program | ratio | target | met |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
exit "$failed"
