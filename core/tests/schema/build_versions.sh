#!/usr/bin/env bash
# Builds, with the sqlite3 shell alone, one database file at every schema
# version 0..11 (v0.db .. v11.db) by running the upgrade statements step by
# step, with the fixture rows added as soon as their tables exist, and writes
# the schema of version 11 to golden.schema.  Usage: build_versions.sh OUTDIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
mkdir -p "$out"
# A version-0 file is a database with nothing in it yet; each later version
# is the previous file with one more step (and its fixture rows).
rm -f "$out"/v*.db
sqlite3 "$out/v0.db" "CREATE TABLE T0 (X); DROP TABLE T0;"
for step in $(seq 1 11); do
  db="$out/v$step.db"
  cp "$out/v$((step - 1)).db" "$db"
  sql=$(cat "$here/$(printf 'step_%02d.sql' "$step")")
  fixture="$here/$(printf 'fixture_after_%02d.sql' "$step")"
  [[ -f "$fixture" ]] && sql+=$'\n'$(cat "$fixture")
  # One process and no syncing per file: these are throw-away fixtures.
  printf 'PRAGMA synchronous = OFF;\nPRAGMA journal_mode = MEMORY;\n%s\n' "$sql" | sqlite3 -bail "$db"
done
sqlite3 "$out/v11.db" .schema > "$out/golden.schema"
