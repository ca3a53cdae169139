#!/usr/bin/env bash
# vffmount's bash completion as bash-completion loads it: options, FUSE's
# common -o options, a folder file and then a directory.
set -euo pipefail
source "$(dirname "$0")/../completion_support.sh" "$1"
mkdir mnt
touch f.tv1

expect "vffmount --fo" "--foreground "
expect "vffmount -o allow_o" "allow_other "
expect "vffmount -o allow_other,au" "allow_other,auto_unmount "
expect "vffmount -o allow_other,non" "allow_other,nonempty "
expect "vffmount f" "f.tv1 "
expect "vffmount -o allow_other f.tv1 " "mnt "
expect "vffmount -L f.tv1 mnt " " "  # nothing after the mount point
echo "completion ok"
