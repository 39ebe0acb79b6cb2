#!/usr/bin/env bash
# mzsf-report against the test server: the sample's tb_sf copied over, then the statistics and
# the report from the server equal those of the .mdb; each failure gives its exit code and never
# the password.
# A report's own data component over the server gives what it gives over the file.
# Usage: cli.sh <mzsf-report> <examples folder> <server info file> <own-data.fr3>
set -uo pipefail
exe=$1 examples=$2 info=$3 owndata=$4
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

# The report's own connection: the same rows from the server as from the file beside it, the
# server's dialect in the detail statement; a wrong password is one line, and never shown.
sed 's|Data Source=mzsf.mdb;Persist Security Info=False;Jet OLEDB:Database Password=Geheim-42|Data Source=mzsf.mdb|' \
    "$owndata" >own-file.fr3
sed "s|DatabaseName=\"[^\"]*\"|DatabaseName=\"$cs\"|; s|select top 2 \(.*\) order by 编号|select \1 order by 编号 limit 2|" \
    "$owndata" >own-server.fr3
expect 1 "own data from the file" "$exe" --report own-file.fr3 --csv own-file.csv
expect 1 "own data from the server" "$exe" --report own-server.fr3 --csv own-server.csv
grep -q '手术费' own-server.csv || fail "no rows from the server: $(head -3 own-server.csv)"
cmp -s own-file.csv own-server.csv || fail "the server's own-data report differs: $(diff own-file.csv own-server.csv | head)"
sed "s|DatabaseName=\"[^\"]*\"|DatabaseName=\"$(server Secret-123)\"|" "$owndata" >own-wrong.fr3
expect 1 "own data with a wrong password" "$exe" --report own-wrong.fr3 --csv own-wrong.csv
grep -q '^ADODatabase1: .*password authentication failed' err.txt || fail "the wrong password's line: $(cat err.txt)"

expect 3 "a wrong password" "$exe" --statistics --connection "$(server Secret-123)"
grep -q 'password authentication failed' err.txt || fail "the wrong password's error: $(cat err.txt)"
expect 3 "no server on the port" "$exe" --statistics --connection "$(server "$password" 1)"
expect 3 "a missing table on the server" "$exe" --statistics --connection "$cs;Database=postgres"
grep -q 'tb_sf' err.txt || fail "the missing table's error: $(cat err.txt)"
expect 2 "--db and --connection" "$exe" --statistics --db mzsf.mdb --connection "$cs"
echo ok
