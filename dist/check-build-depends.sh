#!/usr/bin/env bash
# check-build-depends.sh SOURCE_DIR
# Every package that scripts/setup.sh installs to build the program (its "program" list:
# compilers, build tools and -dev packages) is a Build-Depends of the Debian package, so a
# library added to the build is not forgotten in the package.
set -euo pipefail
src=$1
wanted=$(sed -n '/^program=(/,/^)/p' "$src/scripts/setup.sh" | sed '1d;$d' | tr -s ' \t' '\n\n' |
         grep -E -- '-dev$|^(cmake|ninja-build|pkg-config|qt6-base-dev-tools)$' | sort -u)
declared=$(sed -n '/^Build-Depends:/,/^[A-Z]/p' "$src/debian/control" | sed '$d' |
           sed 's/^Build-Depends://' | tr ',' '\n' | sed 's/(.*)//; s/|.*//' | tr -d ' \t' | grep -v '^$' | sort -u)
missing=$(comm -23 <(echo "$wanted") <(echo "$declared"))
if [ -n "$missing" ]; then
    echo "debian/control lacks these Build-Depends that scripts/setup.sh builds with:" $missing >&2
    exit 1
fi
echo "debian/control declares every build package of scripts/setup.sh"
