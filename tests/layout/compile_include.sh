#!/bin/sh
# compile_include.sh <header> <compiler> <flags>...: compiles a source of the
# one line #include "<header>" with the flags, for its syntax only.
header=$1
compiler=$2
shift 2
printf '#include "%s"\n' "$header" | "$compiler" -std=c++17 -fsyntax-only -x c++ "$@" -
