#!/bin/sh
# Fails when the dynamic linker reports an unresolved symbol in the given shared object.
# Usage: check_undefined_symbols.sh <module.so>
module="$1"

if [ ! -f "$module" ]; then
    echo "no such module: $module"
    exit 1
fi

report=$(ldd -r "$module" 2>&1)
status=$?
undefined=$(printf '%s\n' "$report" | grep -i "undefined symbol")

if [ $status -ne 0 ] || [ -n "$undefined" ]; then
    printf '%s\n' "$report"
    exit 1
fi

echo "no undefined symbols in $module"
