#!/usr/bin/env bash
# bench.sh BUILD_DIR: every benchmark of the suite, against the loopback test
# service; prints the tables and writes BENCHMARKS.md at the top of the tree.
# ./dev bench builds the bench preset and runs this. Nothing here asserts on
# time: a missed target is reported, never failed.
#
# Every loop has a fixed count and every process a time limit; all traffic
# goes to 127.0.0.1. Generated inputs are kept in /tmp/konnektor-bench so a
# second run does not make them again.
set -euo pipefail
build=$(cd "${1:?usage: bench.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$build/bench
ca=$build/test-ca
inputs=/tmp/konnektor-bench
runs=11     # timed uploads per side and protocol
mem_runs=3  # fresh processes per payload
py=/usr/bin/python3

run=$(mktemp -d /tmp/konnektor-bench-run-XXXXXX)
service_pid=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  rm -rf "$run"
}
trap cleanup EXIT

say() { echo "== $*" >&2; }
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k/1024}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a/b}'; }
# field NAME LINE: the value of NAME=... in a driver's output line.
field() { sed -nE "s/.*(^| )$1=(\"[^\"]*\"|[^ ]*).*/\2/p" <<<"$2" | tr -d '"'; }
# verdict MEASURED LIMIT [UNIT]: "met" or how far over the limit it is.
verdict() {
  awk -v m="$1" -v l="$2" -v u="${3:-}" 'BEGIN {
    if (m <= l) printf "met (%.2f× the limit)", m/l
    else if (u == "") printf "**missed** by %.2f (%.2f× the limit)", m-l, m/l
    else printf "**missed** by %.1f %s (%.2f× the limit)", m-l, u, m/l }'
}

# ---- inputs -----------------------------------------------------------------
make_inputs() {
  mkdir -p "$inputs"
  # Sparse: 500 MiB of nothing on disk; refused after the first 10 MiB + 1 byte.
  [ -f "$inputs/narx-500m.csv" ] || truncate -s 500M "$inputs/narx-500m.csv"
  if [ ! -f "$inputs/narx-9m.csv" ]; then
    awk 'BEGIN {srand(9); printf "kod;nomi;narxi;qoldiq\r\n";
                for (i = 0; i < 400000; i++) printf "%d;Mahsulot %d %c;%.2f;%d\r\n",
                  100000+i, int(rand()*1e6), 65+int(rand()*8), rand()*1e5, int(rand()*1000)}' \
      >"$inputs/narx-9m.csv.tmp"
    truncate -s 9M "$inputs/narx-9m.csv.tmp"
    mv "$inputs/narx-9m.csv.tmp" "$inputs/narx-9m.csv"
  fi
  if [ ! -f "$inputs/narx-40m.xlsx" ]; then
    say "making the 40 MiB picture workbook (the slimming tests' own, from tests/fixtures)"
    mkdir -p "$run/workbook"
    "$py" -c 'import sys; sys.path.insert(0, sys.argv[1]); import make_workbooks; make_workbooks.big(sys.argv[2], sys.argv[2])' \
      "$root/tests/fixtures" "$run/workbook"
    mv "$run/workbook/pictures_40mib.xlsx" "$inputs/narx-40m.xlsx"
  fi
  printf 'kod;nomi;narxi\r\n1001;Non;3000\r\n1002;Sut;9500\r\n' >"$inputs/narx-small.csv"
}

# ---- the loopback service ---------------------------------------------------
start_service() {
  bash "$root/tests/service/make-ca.sh" "$ca" >/dev/null
  mkfifo "$run/in" "$run/ports"
  node "$root/tests/service/service.js" --certdir "$ca" --name bench \
    <"$run/in" >"$run/ports" 2>"$run/service.log" &
  service_pid=$!
  exec 3>"$run/in"  # the service ends when this closes
  local ports
  read -r ports <"$run/ports"
  port=$(sed -E 's/.*"https":([0-9]+).*/\1/' <<<"$ports")
  control=$(sed -E 's/.*"control":([0-9]+).*/\1/' <<<"$ports")
  server=https://localhost:$port
}
ctl() {  # ctl METHOD PATH [JSON]
  curl -sS --max-time 30 -X "$1" ${3:+-H 'content-type: application/json' --data "$3"} \
    "http://127.0.0.1:$control$2"
}
reset_service() { ctl POST /reset '{}' >/dev/null; }

# The program's request, made by the curl command line: the same multipart
# form, headers, CA and host.
curl_cmd=(curl -sS -o /dev/null -w '%{http_code} %{http_version}' --max-time 60
  --cacert "$ca/ca.pem" -H 'X-API-Key: bench-kalit' -A 'Zarvon_KT-konnektor/1.2'
  -H 'Accept:' -H 'Expect:' -H 'Accept-Encoding: gzip')
curl_post() { "${curl_cmd[@]}" -F "file=@$1;type=application/octet-stream" "$server/v1/1c/price-file"; }
send_once() { timeout 120 "$bin/bench_send" "$server" "$1"; }

# ---- 2. the payload's memory ------------------------------------------------
bench_payload() {
  say "the payload's memory: one send in a fresh process, $mem_runs times each"
  local out=$run/payload.md
  {
    echo "| file | outcome | peak resident (median of $mem_runs) | resident before send | peak − before | target ≤ 32 MiB |"
    echo "|---|---|---|---|---|---|"
  } >"$out"
  local name label
  for name in narx-500m.csv narx-40m.xlsx narx-9m.csv; do
    case $name in
      narx-500m.csv) label="500 MiB CSV (sparse)" ;;
      narx-40m.xlsx) label="40 MiB workbook (slimmed, then sent)" ;;
      narx-9m.csv) label="9 MiB CSV" ;;
    esac
    local peaks=() starts=() line="" i
    for ((i = 0; i < mem_runs; i++)); do
      line=$(send_once "$inputs/$name")
      peaks+=("$(field peak_kib "$line")")
      starts+=("$(field start_rss_kib "$line")")
      reset_service
    done
    local peak start outcome
    peak=$(median "${peaks[@]}")
    start=$(median "${starts[@]}")
    outcome="status $(field status "$line")"
    [ -n "$(field error "$line")" ] && outcome="refused: $(field error "$line")"
    echo "| $label | $outcome | $(mib "$peak") MiB | $(mib "$start") MiB | $(mib $((peak - start))) MiB | $(verdict "$(mib "$peak")" 32 MiB) |" >>"$out"
    echo "bench_send $name: $line" >>"$run/raw.txt"
  done
}

# ---- 3. the upload ----------------------------------------------------------
# The HTTP version each side actually used, from the service's records of one
# small upload each (read outside the timed loop: the records hold the bodies).
check_versions() {
  reset_service
  local k c versions
  k=$(send_once "$inputs/narx-small.csv")
  c=$(curl_post "$inputs/narx-small.csv")
  versions=$(ctl GET /requests | grep -o '"httpVersion":"[^"]*"' | cut -d'"' -f4 | tr '\n' ' ')
  reset_service
  echo "konnektor $(field status "$k"), curl ${c%% *}; HTTP versions seen by the service: $versions"
}

# timed KIND FILE: one upload as a whole process, bash's own clock around it
# (no extra process); prints "WALL_MS CPU_MS" and leaves the output in
# $run/timed.txt.
timed() {
  local TIMEFORMAT='%3R %3U %3S' t
  if [ "$1" = konnektor ]; then
    t=$( { time "$bin/bench_send" "$server" "$2" >"$run/timed.txt" 2>/dev/null; } 2>&1)
  else
    t=$( { time curl_post "$2" >"$run/timed.txt" 2>/dev/null; } 2>&1)
  fi
  reset_service
  awk '{printf "%.1f %.1f", $1*1000, ($2+$3)*1000}' <<<"$t"
}

# Peak resident memory and minor page faults of one upload (GNU time).
faults() {  # faults KIND FILE
  if [ "$1" = konnektor ]; then
    /usr/bin/time -f '%M %R' -o "$run/time.txt" "$bin/bench_send" "$server" "$2" >/dev/null
  else
    /usr/bin/time -f '%M %R' -o "$run/time.txt" "${curl_cmd[@]}" \
      -F "file=@$2;type=application/octet-stream" "$server/v1/1c/price-file" >/dev/null
  fi
  reset_service
  tail -n 1 "$run/time.txt"
}

bench_upload() {
  local out=$run/upload.md
  {
    echo "| protocol | konnektor, wall | curl, wall | wall ratio | konnektor, CPU | curl, CPU | CPU ratio | target: wall ratio ≤ 1.1 |"
    echo "|---|---|---|---|---|---|---|---|"
  } >"$out"
  local alpn
  for alpn in h2 http1; do
    say "the upload over $alpn: $runs runs each side, interleaved"
    ctl POST /config "{\"alpn\":\"$alpn\"}" >/dev/null
    echo "upload $alpn check: $(check_versions)" >>"$run/raw.txt"
    local kw=() kc=() cw=() cc=() i t
    for ((i = 0; i < runs; i++)); do
      t=$(timed konnektor "$inputs/narx-9m.csv")
      [ "$(field status "$(cat "$run/timed.txt")")" = 200 ] || { echo "upload failed: $(cat "$run/timed.txt")" >&2; return 1; }
      kw+=("${t% *}") kc+=("${t#* }")
      t=$(timed curl "$inputs/narx-9m.csv")
      [ "$(cut -d' ' -f1 "$run/timed.txt")" = 200 ] || { echo "curl upload failed: $(cat "$run/timed.txt")" >&2; return 1; }
      cw+=("${t% *}") cc+=("${t#* }")
    done
    echo "upload $alpn wall ms, konnektor: ${kw[*]} | curl: ${cw[*]}" >>"$run/raw.txt"
    echo "upload $alpn CPU ms, konnektor: ${kc[*]} | curl: ${cc[*]}" >>"$run/raw.txt"
    local w1 w2 c1 c2 proto=HTTP/2
    w1=$(median "${kw[@]}") w2=$(median "${cw[@]}") c1=$(median "${kc[@]}") c2=$(median "${cc[@]}")
    [ "$alpn" = http1 ] && proto=HTTP/1.1
    echo "| $proto | $w1 ms | $w2 ms | $(ratio "$w1" "$w2") | $c1 ms | $c2 ms | $(ratio "$c1" "$c2") | $(verdict "$(ratio "$w1" "$w2")" 1.1) |" >>"$out"
  done
  ctl POST /config '{"alpn":"h2"}' >/dev/null
  local side
  {
    echo
    echo "| one 9 MiB upload over HTTP/2 (median of $mem_runs) | peak resident | minor page faults |"
    echo "|---|---|---|"
    for side in konnektor curl; do
      local m=() f=() r
      for ((i = 0; i < mem_runs; i++)); do
        r=$(faults "$side" "$inputs/narx-9m.csv")
        m+=("${r% *}") f+=("${r#* }")
      done
      echo "| $side | $(mib "$(median "${m[@]}")") MiB | $(median "${f[@]}") |"
    done
  } >>"$out"
}

# ---- 4. waiting -------------------------------------------------------------
# The real program, started in a fresh folder of its own; its memory read
# from /proc once the start-up (and, with a price file, the first upload) is
# done.
program_memory() {  # program_memory LABEL WITH_FILE
  local home=$run/program-$2
  mkdir -p "$home/narx" "$home/data"
  cp "$build/konnektor" "$home/"
  printf 'server=%s\r\nkalit=bench-kalit\r\npapka=%s\r\n' "$server" "$home/narx" \
    >"$home/konnektor_sozlama.txt"
  local done_file=$home/konnektor.log
  if [ "$2" = upload ]; then
    cp "$inputs/narx-small.csv" "$home/narx/narx.csv"
    touch -d '-1 minute' "$home/narx/narx.csv"
    done_file=$home/konnektor_holat.json
  fi
  XDG_DATA_HOME=$home/data "$home/konnektor" </dev/null >"$home/console.txt" 2>&1 &
  local pid=$! i
  for ((i = 0; i < 100; i++)); do
    [ -s "$done_file" ] && grep -q 'Kuzatilmoqda' "$home/console.txt" && break
    sleep 0.1
  done
  sleep 0.5  # the pass's own work after the record is written
  local rss hwm pss priv
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
  hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
  pss=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup")
  priv=$(awk '/^Private_(Clean|Dirty):/ {s += $2} END {print s}' "/proc/$pid/smaps_rollup")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  reset_service
  echo "| $1 | $(mib "$rss") MiB | $(mib "$hwm") MiB | $(mib "$pss") MiB | $(mib "$priv") MiB | $(verdict "$(mib "$rss")" 10 MiB) |"
}

wait_row() {  # wait_row LABEL LINE
  local line=$2
  echo "| $1 | $(mib "$(field rss_kib "$line")") MiB | $(mib "$(field hwm_kib "$line")") MiB | $(mib "$(field pss_kib "$line")") MiB | $(mib "$(field private_kib "$line")") MiB | $(verdict "$(mib "$(field rss_kib "$line")")" 10 MiB) |"
}

passes_memory() {  # passes_memory LABEL FILE
  local home=$run/wait-$(basename "$2")
  mkdir -p "$home/narx"
  cp "$2" "$home/narx/narx.csv"
  local out
  out=$(timeout 300 "$bin/bench_wait" "$server" "$home" "$home/narx")
  reset_service
  local ups
  ups=$(field uploads_ok "$(grep '^bench: uploads_ok' <<<"$out")")
  wait_row "driver, $1: after start-up" "$(grep '^bench: start ' <<<"$out")"
  wait_row "driver, $1: after the first pass (one upload)" "$(grep '^bench: first ' <<<"$out")"
  wait_row "driver, $1: after 100 passes ($ups uploads)" "$(grep '^bench: end ' <<<"$out")"
  grep '^bench: map-' <<<"$out" | sed "s/^bench: /$(basename "$2") /" >>"$run/maps.txt"
}

curl_refused_memory() {
  local peaks=() i
  for ((i = 0; i < mem_runs; i++)); do
    ctl POST /reply '{"status":401,"body":"{\"message\":\"kalit\"}"}' >/dev/null
    /usr/bin/time -f '%M' -o "$run/time.txt" "${curl_cmd[@]}" \
      -F "file=@$inputs/narx-small.csv;type=application/octet-stream" "$server/v1/1c/price-file" >/dev/null
    peaks+=("$(tail -n 1 "$run/time.txt")")
  done
  reset_service
  echo "| curl command line, one refused request (401), for comparison | – | $(mib "$(median "${peaks[@]}")") MiB | – | – | – |"
}

bench_wait() {
  say "waiting: the program's memory after start and after 100 passes"
  local out=$run/wait.md
  {
    echo "| what | resident (VmRSS) | peak (VmHWM) | proportional (Pss) | private | target ≤ 10 MiB resident |"
    echo "|---|---|---|---|---|---|"
    program_memory "konnektor, just started, empty folder" empty
    program_memory "konnektor, just started, after its first upload (small CSV)" upload
    passes_memory "small CSV" "$inputs/narx-small.csv"
    passes_memory "9 MiB CSV" "$inputs/narx-9m.csv"
    curl_refused_memory
  } >"$out"
}

# One pass's CPU time: Google Benchmark's median of 5 repetitions.
bench_pass() {
  say "one pass over 10,000 and 100,000 files (Google Benchmark)"
  "$bin/bench_pass" --benchmark_format=csv >"$run/pass.csv" 2>"$run/pass.err"
  cat "$run/pass.err" >>"$run/raw.txt"
  local out=$run/pass.md
  cpu() { awk -F, -v n="\"$1/$2/" 'index($1, n) == 1 && $1 ~ /_median"$/ {print $4}' "$run/pass.csv"; }
  {
    echo "| files | the pass (runPass) | listDir alone | floor: readdir + one stat a file | readdir alone | pass ÷ floor | target ≤ 20 ms (10,000 files) |"
    echo "|---|---|---|---|---|---|---|"
    local n label
    for n in 10000 100000; do
      label=$([ "$n" = 10000 ] && echo 10,000 || echo 100,000)
      local p l f r v="–"
      p=$(cpu pass "$n")
      l=$(cpu listDir "$n")
      f=$(cpu floor "$n")
      r=$(cpu readdir "$n")
      [ "$n" = 10000 ] && v=$(verdict "$p" 20 ms)
      printf '| %s | %.1f ms | %.1f ms | %.1f ms | %.1f ms | %s | %s |\n' \
        "$label" "$p" "$l" "$f" "$r" "$(ratio "$p" "$f")" "$v"
    done
  } >"$out"
}

# ---- profiles ---------------------------------------------------------------
# Where a pass's user-space instructions go (callgrind counts no kernel time;
# the floor columns above show that part): each function's own cost and its
# share of all the instructions inside runPass.
profile_pass() {
  say "profile: callgrind of three passes over 10,000 files"
  valgrind --tool=callgrind --callgrind-out-file="$run/cg.out" --toggle-collect='runPass*' \
    "$bin/bench_pass" --profile 10000 3 >/dev/null 2>&1
  callgrind_annotate "$run/cg.out" >"$run/cg.txt" 2>/dev/null
  awk '/PROGRAM TOTALS/ {gsub(",", "", $1); total = $1}
       /^-+$/ {sep++; next}
       sep >= 5 && $1 ~ /^[0-9,]+$/ {print; if (++n == 10) exit}
       END {if (total) printf "%.1f million instructions a pass\n", total / 3e6}' "$run/cg.txt" \
    | sed -E ':a; s/<[^<>]*>//g; ta; :b; s/\([^()]*[^()%]\)//g; tb; s/\(\)//g; s/ \[[^]]*\/([^]/]*)\]$/  [\1]/; s/\?\?\?://; s# [^ ]*/[^ /:]*:# #'
}

# What holds the heap at its peak during one send of the 9 MiB CSV.
profile_send() {
  say "profile: heaptrack of one send of the 9 MiB CSV"
  heaptrack -o "$run/ht" "$bin/bench_send" "$server" "$inputs/narx-9m.csv" >/dev/null 2>&1
  reset_service
  local file
  file=$(ls "$run"/ht.* | head -n 1)
  heaptrack_print "$file" 2>/dev/null >"$run/ht.txt"
  grep -E '^peak heap memory consumption' "$run/ht.txt"
  awk '/^PEAK MEMORY CONSUMERS/ {on = 1; next} on && /peak memory consumed over/ {print; getline; print "   " $0; n++}
       n == 4 {exit}' "$run/ht.txt" | sed -E ':a; s/<[^<>]*>//g; ta; :b; s/\([^()]*\)//g; tb'
}

# ---- 1. slimming (bench/slim_bench.py) --------------------------------------
bench_slim() {
  local script=$root/bench/slim_bench.py
  if [ -f "$script" ]; then
    say "slimming: bench/slim_bench.py"
    /usr/bin/python3 "$script" "$build" >"$run/slim.md" 2>"$run/slim.err" \
      || echo "slim_bench.py failed: $(tail -n 5 "$run/slim.err")" >>"$run/slim.md"
  else
    echo "slimming: not yet built" >"$run/slim.md"
  fi
}

# ---- the report -------------------------------------------------------------
machine() {
  local cpu mem
  cpu=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)
  mem=$(awk '/^MemTotal:/ {printf "%.1f GiB", $2/1048576}' /proc/meminfo)
  echo "- CPU: $cpu, $(nproc) cores; memory $mem; $(uname -sr)"
  echo "- load average (1, 5, 15 min) at the start: $load_start; at the end: $(cut -d' ' -f1-3 /proc/loadavg). The machine is shared with other work, so wall times wander; CPU times wander less"
  echo "- $(curl --version | head -n 1)"
  echo "- $(g++ --version | head -n 1); build: the \`bench\` preset (Release, service host localhost, the test CA)"
  echo "- tree: $(git -C "$root" rev-parse --short HEAD)$(git -C "$root" diff --quiet HEAD -- src || echo ' with local changes in src/'), $(date -u '+%Y-%m-%d %H:%M UTC')"
}

write_report() {
  local md=$root/BENCHMARKS.md
  {
    echo "# Benchmarks"
    echo
    echo "Made by \`./dev bench\` (bench/bench.sh); the figures are from one run on the machine below."
    echo "Benchmarks are not tests: nothing asserts on time, and CI does not run them."
    echo
    echo "## The machine"
    echo
    machine
    echo
    echo "## 1. Slimming"
    echo
    cat "$run/slim.md"
    echo
    echo "## 2. The payload's memory: one \`send\` in a fresh process"
    echo
    echo "\`bench_send SERVER FILE\` calls \`httpInit\` and \`send\` once against the loopback service; the peak is the"
    echo "process's \`getrusage\` maximum resident set, \"before send\" its VmRSS after \`httpInit\`."
    echo
    cat "$run/payload.md"
    echo
    echo "Heap at its peak during one send of the 9 MiB CSV (heaptrack; sizes in decimal megabytes, capacity reserved):"
    echo
    echo '```'
    cat "$run/heap.txt"
    echo '```'
    echo
    echo "## 3. The upload: a 9 MiB CSV, median of $runs"
    echo
    echo "Each run is a fresh process doing one TLS connection and one multipart POST; the two sides alternate."
    echo "The konnektor's side is \`bench_send\` (start-up's \`httpInit\`, then \`send\`). Wall and CPU (user + system) are bash's"
    echo "\`time\` of the whole process; CPU time is the steadier figure on a busy machine."
    echo "HTTP/1.1 is had by the service offering only \`http/1.1\` by ALPN (\`POST /config {\"alpn\":\"http1\"}\`); both sides ask for HTTP/2."
    echo
    cat "$run/upload.md"
    echo
    echo "## 4. Waiting"
    echo
    echo "Resident memory. \"konnektor\" is the real program (bench build) read through /proc/PID; \"driver\" is \`bench_wait\`:"
    echo "the same start-up, then 100 passes (\`runPass\`) with the price file given a new time before every tenth."
    echo "Resident counts shared library pages in full; Pss divides them among the processes that share them; private is this process's alone."
    echo
    cat "$run/wait.md"
    echo
    echo "Where the resident set lies (KiB resident, KiB private, mapping), from the driver:"
    echo
    echo '```'
    grep -E '^narx-small.csv map-(start|end)' "$run/maps.txt" | sed -E 's/^narx-small.csv map-//'
    echo '```'
    echo
    echo "One pass's CPU time (user + system of the thread), median of 5 repetitions, over folders of empty"
    echo "price files whose newest has been sent (the pass looks and returns), warm caches:"
    echo
    cat "$run/pass.md"
    echo
    echo "Where a pass's user-space instructions go (callgrind: each function's own instructions as a share of the pass's, three passes over 10,000 files; kernel time is not counted):"
    echo
    echo '```'
    cat "$run/callgrind.txt"
    echo '```'
    echo
    echo "## Commands"
    echo
    echo '```'
    echo "./dev bench                                   # builds the bench preset, runs bench/bench.sh build/bench"
    echo "bench_send https://localhost:PORT FILE        # 2, 3: one send in a fresh process"
    echo "$(printf '%q ' "${curl_cmd[@]}")-F 'file=@FILE;type=application/octet-stream' https://localhost:PORT/v1/1c/price-file"
    echo "bench_wait https://localhost:PORT HOME FOLDER # 4: start-up and 100 passes"
    echo "bench_pass --benchmark_format=csv             # 4: one pass, Google Benchmark"
    echo "valgrind --tool=callgrind --toggle-collect='runPass*' bench_pass --profile 10000 3"
    echo "heaptrack bench_send https://localhost:PORT narx-9m.csv"
    echo '```'
    echo
    echo "Raw figures of this run:"
    echo
    echo '```'
    cat "$run/raw.txt"
    echo '```'
    if [ -f "$root/bench/findings.md" ]; then
      echo
      cat "$root/bench/findings.md"
    fi
  } >"$md"
  echo "wrote $md" >&2
}

print_tables() {
  local f
  for f in slim payload upload wait pass; do
    echo
    cat "$run/$f.md"
  done
}

load_start=$(cut -d' ' -f1-3 /proc/loadavg)
make_inputs
start_service
: >"$run/raw.txt"
bench_slim
bench_payload
bench_upload
bench_wait
bench_pass
profile_pass >"$run/callgrind.txt"
profile_send >"$run/heap.txt"
write_report
print_tables
