#!/usr/bin/env bash
# mzsf-report against the test server: the sample's tb_sf copied over, then the statistics and
# the report from the server equal those of the .mdb; each failure gives its exit code and never
# the password.
# Usage: cli.sh <mzsf-report> <examples folder> <server info file>
set -uo pipefail
exe=$1 examples=$2 info=$3
read -r port user password _ _ < "$info" || { echo "FAIL: no test server"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cp "$examples/mzsf.mdb" "$examples/123.fr3" "$work/"
cd "$work"
bindir=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
database=cli_$$_$RANDOM
PGPASSWORD=$password "$bindir/psql" -h 127.0.0.1 -p "$port" -U "$user" -d postgres -qc "create database $database" ||
    fail "cannot make a database"
server() { echo "Provider=MSDASQL;Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=${2:-$port};Database=$database;Uid=$user;Pwd=$1"; }
cs=$(server "$password")

expect() { # code, what, command...
    local code=$1 what=$2; shift 2
    "$@" >out.txt 2>err.txt; local got=$?
    [ "$got" -eq "$code" ] || fail "$what: exit $got, not $code: $(cat err.txt)"
    ! grep -qF -- "$password" out.txt err.txt || fail "$what: the password was shown"
    ! grep -qF -- "Secret-123" out.txt err.txt || fail "$what: the wrong password was shown"
}

expect 0 "copy" "$exe" --quiet --copy-table tb_sf --to "$cs"
expect 4 "copy onto an existing table" "$exe" --copy-table tb_sf --to "$cs"
grep -q 'already exists' err.txt && grep -q '没有改动它' err.txt || fail "the existing table's error: $(cat err.txt)"
expect 3 "a table the file does not have" "$exe" --copy-table tb_missing --to "$cs"
expect 2 "a target that is not a server" "$exe" --copy-table tb_sf --to "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.mdb"

expect 0 "statistics from the file" "$exe" --statistics
cp out.txt file.txt
expect 0 "statistics from the server" "$exe" --statistics --connection "$cs"
cmp -s out.txt file.txt || fail "the server's totals differ: $(diff file.txt out.txt)"

expect 0 "report from the file" "$exe" --pdf file.pdf
expect 0 "report from the server" "$exe" --connection "$cs" --pdf server.pdf
[ "$(pdftotext file.pdf -)" = "$(pdftotext server.pdf -)" ] ||
    fail "the reports differ: $(diff <(pdftotext file.pdf -) <(pdftotext server.pdf -) | head)"

expect 3 "a wrong password" "$exe" --statistics --connection "$(server Secret-123)"
grep -q 'password authentication failed' err.txt || fail "the wrong password's error: $(cat err.txt)"
expect 3 "no server on the port" "$exe" --statistics --connection "$(server "$password" 1)"
expect 3 "a missing table on the server" "$exe" --statistics --connection "$cs;Database=postgres"
grep -q 'tb_sf' err.txt || fail "the missing table's error: $(cat err.txt)"
expect 2 "--db and --connection" "$exe" --statistics --db mzsf.mdb --connection "$cs"
echo ok
