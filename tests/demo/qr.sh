#!/bin/sh
# parlo-demo qr-encode and qr-scan: a round trip, and what each refusal says.
# usage: qr.sh <parlo-demo>
set -u
demo=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# expect <status> <text in the output> <command...>
expect() {
    want_status=$1
    want_text=$2
    shift 2
    "$demo" "$@" >"$dir/out" 2>&1
    status=$?
    [ "$status" -eq "$want_status" ] || fail "$* exited with $status, not $want_status: $(cat "$dir/out")"
    grep -qF -- "$want_text" "$dir/out" || fail "$* did not say \"$want_text\": $(cat "$dir/out")"
}

expect 0 "pixel code on a" qr-encode "Parlo smoke test ✓" "$dir/code.png" --level Q --size 250
expect 0 "Parlo smoke test ✓" qr-scan "$dir/code.png"
expect 0 "Parlo smoke test ✓" qr-scan "$dir/code.png" 300 200
expect 1 "no matrix code found" qr-scan "$dir/missing.png"
expect 2 'unknown level "X": use one of L, M, Q, H' qr-encode hello "$dir/x.png" --level X
expect 2 'unknown level "m": use one of L, M, Q, H' qr-encode hello "$dir/x.png" --level m
expect 1 "less than one pixel per module" qr-encode hello "$dir/x.png" --size 10
expect 1 "over the image allocation limit" qr-encode hello "$dir/x.png" --size 100000
expect 1 "too long for a QR code" qr-encode "$(printf '%03000d' 0)x" "$dir/x.png" --level H
[ ! -e "$dir/x.png" ] || fail "a refused code was written"

[ "$failures" -eq 0 ] && echo "all qr-encode and qr-scan checks passed"
[ "$failures" -eq 0 ]
