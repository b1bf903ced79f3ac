#!/usr/bin/env bash
# The binary loads libc alone: no C++ runtime, no libgcc_s, no libm.
# With --fails, the binary given must be caught loading something else
# (the unit tests, which link libstdc++), so that the check can fail.
set -u
expect_fail=0
if [ "$1" = --fails ]; then
    expect_fail=1
    shift
fi
list=$(ldd "$1") || { echo "ldd $1 failed"; exit 1; }
others=$(printf '%s\n' "$list" | grep -v -E '^\s*(linux-vdso\.so\.1|libc\.so\.6 =>|/lib.*/ld-linux[^ ]*\.so\.[0-9]+) ')
if [ "$expect_fail" = 1 ]; then
    if [ -z "$others" ]; then
        echo "$1: loads libc alone, but should not"
        exit 1
    fi
    exit 0
fi
if [ -n "$others" ]; then
    echo "$1 loads more than libc:"
    printf '%s\n' "$others"
    exit 1
fi
printf '%s\n' "$list" | grep -q 'libc\.so\.6' || { echo "$1: no libc in: $list"; exit 1; }
