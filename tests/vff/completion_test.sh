#!/usr/bin/env bash
# vff's bash completion as bash-completion loads it: options, the values of
# those that take a fixed set, directories for --directory, and the members
# of the folder file on the line where a member is named. The vff it runs
# is the one on PATH, or the second argument.
set -euo pipefail
if [[ -n ${2-} ]]; then PATH=$(dirname "$2"):$PATH; fi
source "$(dirname "$0")/../completion_support.sh" "$1"
mkdir out
touch f.tv1
touch A.TXT MAP1.DAT MAP2.DAT
vff -cq m.tv1 A.TXT MAP1.DAT MAP2.DAT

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
expect "vff --delete m.tv1 M" "MAP1.DAT MAP2.DAT "
expect "vff --delete m.tv1 A.TXT " "A.TXT MAP1.DAT MAP2.DAT "
expect "vff --rename m.tv1 MAP1" "MAP1.DAT "
expect "vff --rename m.tv1 MAP1.DAT " " "
expect "vff -l m.tv1 -F M" "MAP1.DAT MAP2.DAT "
expect "vff -t m.tv1 --exclude A" "A.TXT "
expect "vff --comp" "--compact --compare "
expect "vff --compare --by" "--bytes "
expect "vff --compare f" "f.tv1 "
expect "vff --compare f.tv1 m.tv1 " " "
echo "completion ok"
