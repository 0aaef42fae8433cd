#!/usr/bin/env bash
# A wanted message that crosses many 2048-byte records is read from its
# input file with one system call: tovarne converts a file of one 48 kB
# message under strace, and the reads on the input file's descriptor are
# counted: the record that holds the message head, the record that holds
# its end marker (checked before the message is offered; here the last,
# short record of the file, with the probe that finds the end of the file)
# and the whole message.
#   one_read_per_message.sh BIN_DIR FIXTURE
set -euo pipefail
bin=$(cd "$1" && pwd)
fixture=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
if ! command -v strace > /dev/null; then echo "strace not installed: skipped"; exit 0; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$fixture" "$work/input.grib1"
size=$(stat -c %s "$work/input.grib1")
# The leak checker of a sanitizer build cannot run under ptrace.
(cd "$work" && ASAN_OPTIONS=detect_leaks=0 strace -f -o trace -e trace=openat,close,read,pread64,lseek "$bin/tovarne" input.grib1 > out)
# The calls on the input's descriptor between its open and its close.
awk -v size="$size" '
  /openat\(.*"input.grib1"/ { split($0, a, "= "); fd = a[2] + 0; open = 1; next }
  open && $0 ~ ("close\\(" fd "\\)") { open = 0; next }
  open && $0 ~ ("(read|pread64)\\(" fd ",") { reads++; if ($0 ~ (", " size ", 0\\) += " size "$")) whole++ }
  open && $0 ~ ("lseek\\(" fd ",") { seeks++ }
  END { printf "reads on the input: %d, seeks: %d, whole-message reads: %d\n", reads, seeks, whole
        exit !(whole == 1 && reads <= 4 && seeks == 0) }' "$work/trace"
