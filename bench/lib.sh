# shellcheck shell=bash
# shellcheck disable=SC2034,SC2154 # globals shared with the drivers that source this
# Helpers shared by the wrk + nginx bench drivers (bench/*/run); source it.
# The drivers set `duration` (seconds per wrk run) and `connections` before
# calling bench_wrk; bench_split_cpus sets `threads`, `server_cpus` and
# `client_cpus`.

# bench_require TOOL... -> fails naming the first tool not on PATH.
bench_require() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; return 1; }
  done
}

# Servers under test get the first `threads` CPUs; wrk runs with as many
# threads on the next ones when there are enough, else on all of them.
bench_split_cpus() {
  local cpus
  cpus=$(nproc)
  threads=$(( cpus >= 8 ? 4 : (cpus >= 2 ? cpus / 2 : 1) ))
  server_cpus="0-$((threads - 1))"
  if [ "$cpus" -ge $((threads * 2)) ]; then
    client_cpus="$threads-$((threads * 2 - 1))"
  else
    client_cpus="0-$((cpus - 1))"
  fi
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# wait_for_port PORT [TRIES] -> waits TRIES x 50 ms (default 5 s) for a listener.
wait_for_port() {
  for _ in $(seq 1 "${2:-100}"); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  echo "nothing listens on port $1" >&2
  return 1
}

# stop_process PID -> ends a process this driver started and reaps it.
stop_process() {
  [ -n "$1" ] && kill "$1" 2>/dev/null && wait "$1" 2>/dev/null || true
}

# write_nginx_conf DIR PORT ROOT HTTP_DIRECTIVES -> writes DIR/nginx.conf: a
# foreground nginx with `threads` workers, its pid, log and temp files under
# DIR, keep-alive without limits, no access log, serving ROOT on 127.0.0.1:PORT.
# HTTP_DIRECTIVES (types and the like) go into the http block.
write_nginx_conf() {
  local dir=$1 port=$2 root=$3 directives=$4
  cat >"$dir/nginx.conf" <<CONF
worker_processes $threads;
daemon off;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $dir/body;
  proxy_temp_path $dir/proxy;
  fastcgi_temp_path $dir/fastcgi;
  uwsgi_temp_path $dir/uwsgi;
  scgi_temp_path $dir/scgi;
  sendfile on;
  keepalive_requests 1000000;
  keepalive_timeout 60s;
  $directives
  server {
    listen 127.0.0.1:$port;
    root $root;
  }
}
CONF
}

# bench_wrk URL [WRK_OPTION...] -> prints wrk's report of one run of
# `duration` seconds; fails when any answer was not 2xx/3xx or sockets
# failed, unless `wrk_allow_errors` is 1 (for pages that answer 404 on
# purpose): then socket errors are only noted on stderr, since nginx closes
# a few keep-alive connections after its error pages. wrk runs `wrk_threads`
# threads (default: `threads`).
bench_wrk() {
  local url=$1 out
  shift
  out=$(timeout --foreground $((duration + 20)) taskset -c "$client_cpus" \
    wrk -t "${wrk_threads:-$threads}" -c "$connections" -d "${duration}s" "$@" "$url") ||
    { echo "wrk failed against $url" >&2; return 1; }
  if [ "${wrk_allow_errors:-0}" = 1 ]; then
    if grep -q 'Socket errors' <<<"$out"; then
      echo "note: $url: $(grep 'Socket errors' <<<"$out" | sed 's/^ *//')" >&2
    fi
  elif grep -qE 'Non-2xx|Socket errors' <<<"$out"; then
    echo "$out" >&2
    echo "error answers from $url" >&2
    return 1
  fi
  printf '%s\n' "$out"
}
