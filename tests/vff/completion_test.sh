#!/usr/bin/env bash
# vff's bash completion as bash-completion loads it: options, the values of
# those that take a fixed set, and directories for --directory.
set -euo pipefail
source "$(dirname "$0")/../completion_support.sh" "$1"
mkdir out
touch f.tv1

expect "vff --li" "--list "
expect "vff --progress " "always auto never "
expect "vff --color=n" "never "
expect "vff --hash=sha" "sha1 sha256 "
expect "vff --hash=md5,sh" "md5,sha1 md5,sha256 "
expect "vff -d " "out "
expect "vff -l f" "f.tv1 "
expect "vff --cr" "--create "
expect "vff --up" "--update --uppercase "
expect "vff -U --upd" "--update "
expect "vff --al" "--allow-overlap "
expect "vff -c new.tv1 f" "f.tv1 "
echo "completion ok"
