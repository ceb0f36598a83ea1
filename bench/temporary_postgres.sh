# Sourced by the benchmark scripts that compare against PostgreSQL: a server of their own,
# made with initdb in a temporary folder and listening on a Unix socket there only (run as
# the user postgres when the script runs as root), stopped and removed when the script ends.
# Sets pgbin, work (the temporary folder) and as_server (runs a command as the server's
# user); start_postgres [SERVER OPTIONS] starts the server with user ferrox trusted.

pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[[ -x $pgbin/initdb ]] || { echo "PostgreSQL is missing (scripts/setup installs it)"; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
as_server() { "$@"; }
if [[ $(id -u) -eq 0 ]]; then
  chown postgres "$work"
  as_server() { runuser -u postgres -- "$@"; }
fi
cleanup() {
  as_server "$pgbin/pg_ctl" -D "$work/pgdata" -m fast -w stop > /dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

start_postgres() {
  as_server "$pgbin/initdb" -D "$work/pgdata" -U ferrox -A trust -E UTF8 --no-sync > /dev/null
  as_server "$pgbin/pg_ctl" -D "$work/pgdata" -l "$work/pgdata/server.log" -w \
    -o "-k $work -c listen_addresses='' $*" start > /dev/null
}
