#!/bin/sh
# words.dat, the spelling checker's main word list: the words of a system
# word list (one a line, such as Debian's wamerican), lower-cased, sorted,
# each once.
#   scripts/make-words.sh /usr/share/dict/american-english build/words.dat
set -e
in=$1
out=$2
LC_ALL=C tr -d '\r' <"$in" | LC_ALL=C tr 'A-Z' 'a-z' | LC_ALL=C sort -u | grep -v '^$' >"$out.tmp"
mv "$out.tmp" "$out"
