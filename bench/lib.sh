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

# bench_fail MESSAGE... -> prints "<driver>: MESSAGE" and ends the driver.
bench_fail() {
  echo "$(basename "$(dirname "$0")")/$(basename "$0"): $*" >&2
  exit 1
}

# bench_start_mariadb DIR CPUS BUFFER_POOL -> a fresh MariaDB under DIR on
# CPUS (taskset), on loopback TCP and a socket of its own, with a buffer pool
# of BUFFER_POOL (e.g. 256M) and durability off, as a small server of its
# own; sets db_pid, db_port, db_socket and a login db_user/db_password for the
# servers under test (no privileges yet). db_admin runs SQL as its admin.
bench_start_mariadb() {
  local dir=$1 cpus=$2 pool=$3 as_root=()
  db_socket=$dir/mysqld.sock
  db_port=$(free_port)
  db_user=bench
  db_password=$(openssl rand -hex 16)
  mkdir -p "$dir"
  [ "$(id -u)" -eq 0 ] && as_root=(--user=root)
  mariadb-install-db --no-defaults "${as_root[@]}" --datadir="$dir/data" \
    --auth-root-authentication-method=socket --skip-test-db >"$dir/install.log" 2>&1 ||
    bench_fail "mariadb-install-db failed; see its log:$(echo; tail -n 20 "$dir/install.log")"
  taskset -c "$cpus" mariadbd --no-defaults "${as_root[@]}" --datadir="$dir/data" --socket="$db_socket" \
    --port="$db_port" --bind-address=127.0.0.1 --skip-networking=0 --skip-name-resolve \
    --pid-file="$dir/mariadbd.pid" --log-error="$dir/error.log" \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --innodb-buffer-pool-size="$pool" --innodb-log-file-size=64M \
    --performance-schema=OFF --skip-log-bin --innodb-flush-log-at-trx-commit=0 </dev/null >/dev/null 2>&1 &
  db_pid=$!
  for _ in $(seq 1 150); do
    db_admin -e 'SELECT 1' >/dev/null 2>&1 && break
    kill -0 "$db_pid" 2>/dev/null || break
    sleep 0.2
  done
  db_admin -e 'SELECT 1' >/dev/null 2>&1 || bench_fail "MariaDB did not start:$(echo; tail -n 20 "$dir/error.log")"
  db_admin -e "CREATE USER '$db_user'@'127.0.0.1' IDENTIFIED BY '$db_password'"
}

db_admin() { mariadb --no-defaults --socket="$db_socket" -u"$(id -un)" "$@"; }

# bench_start_site BIN SOURCE SITE DB CPUS [ENV_LINE...] -> runs BIN in the
# site tree SITE (the templates, static files and migrations of the source
# tree SOURCE) on CPUS over database DB of bench_start_mariadb's server,
# with the settings lines ENV_LINE besides the port and the database; sets
# server_pid and server_port once it listens.
bench_start_site() {
  local bin=$1 source=$2 site=$3 db=$4 cpus=$5
  shift 5
  mkdir -p "$site/cmd/app" "$site/config" "$site/internal"
  cp -R "$source/internal/templates" "$site/internal/templates"
  cp -R "$source/web" "$site/web"
  # Servers from before the migrations have none to copy.
  if [ -d "$source/db/migrations" ]; then
    mkdir -p "$site/db"
    cp -R "$source/db/migrations" "$site/db/migrations"
  fi
  server_port=$(free_port)
  (
    umask 077
    printf '%s\n' "APP_PORT=$server_port" "DB_HOST=127.0.0.1" "DB_PORT=$db_port" "DB_NAME=$db" \
      "DB_USER=$db_user" "DB_PASSWORD=$db_password" "STATIC_VERSION=1" "GA_ENABLED=false" "$@" \
      >"$site/config/.env"
  )
  (cd "$site/cmd/app" && exec taskset -c "$cpus" "$bin") </dev/null >"$site/blog.log" 2>&1 &
  server_pid=$!
  wait_for_port "$server_port" 400 || bench_fail "the server $bin did not start:$(echo; tail -n 20 "$site/blog.log")"
}

# bench_build_before REV REPO DIR -> builds the server of commit REV of REPO
# under DIR (its sources in DIR/src, the build in DIR/build; inside the
# repository's build folder, ccache finds what earlier builds of the same
# files left); sets before_bin and before_src.
bench_build_before() {
  local rev=$1 repo=$2 dir=$3 launcher=()
  rm -rf "$dir"
  mkdir -p "$dir/src"
  git -C "$repo" archive "$rev" | tar -x -C "$dir/src"
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  (cmake -S "$dir/src" -B "$dir/build" -DBLOG_TESTS=OFF -DBLOG_BENCH=OFF "${launcher[@]}" &&
    cmake --build "$dir/build" -j4 --target blog) >"$dir/build.log" 2>&1 ||
    bench_fail "building $rev failed:$(echo; tail -n 20 "$dir/build.log")"
  before_bin=$dir/build/blog
  before_src=$dir/src
}
