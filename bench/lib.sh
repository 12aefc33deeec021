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

# bench_site_source REPO DEST -> copies what a server reads from its site
# tree (templates, web/, migrations) as it is now: a change to the working
# tree while a benchmark runs must not reach the servers it starts later.
bench_site_source() {
  local repo=$1 dest=$2
  mkdir -p "$dest/internal" "$dest/db"
  cp -R "$repo/internal/templates" "$dest/internal/templates"
  cp -R "$repo/web" "$dest/web"
  if [ -d "$repo/db/migrations" ]; then cp -R "$repo/db/migrations" "$dest/db/migrations"; fi
}

# bench_start_mariadb DIR [CPUS] [BUFFER_POOL] -> a throwaway MariaDB with its
# files under DIR, on CPUS (taskset; default any), listening on 127.0.0.1 and
# a socket of its own, with a buffer pool of BUFFER_POOL (default 16M, for a
# small blog) and durability off, and an empty database `blog` for a login
# of its own; sets db_pid, db_port, db_socket, db_name, db_user and
# db_password. Prints why on stderr and fails when it does not start.
bench_start_mariadb() {
  local dir=$1 cpus=${2:-} pool=${3:-16M} as_root=() pinned=()
  db_socket=$dir/mysqld.sock
  db_port=$(free_port)
  db_name=blog
  db_user=bench
  db_password=$(openssl rand -hex 16)
  mkdir -p "$dir"
  [ "$(id -u)" -eq 0 ] && as_root=(--user=root)
  [ -n "$cpus" ] && pinned=(taskset -c "$cpus")
  mariadb-install-db --no-defaults "${as_root[@]}" --datadir="$dir/data" \
    --auth-root-authentication-method=socket --skip-test-db >"$dir/install.log" 2>&1 ||
    { echo "mariadb-install-db failed; see its log:$(echo; tail -n 20 "$dir/install.log")" >&2; return 1; }
  # A large blog loads much faster with a log file larger than the default.
  "${pinned[@]}" mariadbd --no-defaults "${as_root[@]}" --datadir="$dir/data" --socket="$db_socket" \
    --port="$db_port" --bind-address=127.0.0.1 --skip-networking=0 --skip-name-resolve \
    --pid-file="$dir/mariadbd.pid" --log-error="$dir/error.log" \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --innodb-buffer-pool-size="$pool" --innodb-log-file-size=64M --key-buffer-size=1M \
    --performance-schema=OFF --skip-log-bin --innodb-flush-log-at-trx-commit=0 </dev/null >/dev/null 2>&1 &
  db_pid=$!
  for _ in $(seq 1 150); do
    bench_db_admin -e 'SELECT 1' >/dev/null 2>&1 && break
    kill -0 "$db_pid" 2>/dev/null || break
    sleep 0.2
  done
  bench_db_admin -e 'SELECT 1' >/dev/null 2>&1 ||
    { echo "MariaDB did not start:$(echo; tail -n 20 "$dir/error.log")" >&2; return 1; }
  bench_db_admin <<SQL
CREATE DATABASE \`$db_name\` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
CREATE USER '$db_user'@'127.0.0.1' IDENTIFIED BY '$db_password';
GRANT ALL PRIVILEGES ON \`$db_name\`.* TO '$db_user'@'127.0.0.1';
SQL
}

# bench_db_admin ARG... -> the mariadb client as the throwaway server's
# admin (the installer gives the invoking system user a socket-authenticated account).
bench_db_admin() { mariadb --no-defaults --socket="$db_socket" -u"$(id -un)" "$@"; }

# bench_start_site BIN SOURCE SITE DB CPUS [ENV_LINE...] -> runs BIN in the
# site tree SITE (the templates, static files and migrations of the source
# tree SOURCE, see bench_site_source) on CPUS over database DB of
# bench_start_mariadb's server: it reads ../../config/.env,
# ../../internal/templates and ../../db/migrations from its working folder
# cmd/app. The lines ENV_LINE are added to its settings besides the port and
# the database. Sets server_pid and server_port once it listens; fails,
# telling why on stderr, when it does not start.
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
  wait_for_port "$server_port" 400 ||
    { echo "the server $bin did not start:$(echo; tail -n 20 "$site/blog.log")" >&2; return 1; }
}

# bench_start_server BIN SOURCE -> bench_start_site on `server_cpus` over
# bench_start_mariadb's database, in a site tree of its own under `work`,
# without mail, with the admin account `admin_user`/`admin_password` (none by
# default) and the lines of `server_env` added to its settings. Sets
# server_site besides what bench_start_site sets.
bench_site_count=0
bench_start_server() {
  bench_site_count=$((bench_site_count + 1))
  server_site=$work/site$bench_site_count
  # wrk's connections, a burst of thousands included, all come from 127.0.0.1.
  bench_start_site "$1" "$2" "$server_site" "$db_name" "$server_cpus" "SMTP_HOST=" "SMTP_PORT=" "SMTP_USER=" \
    "SMTP_PASSWORD=" "ADMIN_EMAIL=" "ADMIN_USER=${admin_user:-}" "ADMIN_PASSWORD=${admin_password:-}" \
    "MAX_CONNS_PER_CLIENT=0" "${server_env:-}"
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
