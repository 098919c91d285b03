# SPDX-License-Identifier: GPL-2.0-or-later
# Signatures for the benches, sourced by them: random ones in the numbers
# a bench asks for, and one that finds EICAR (put together from two halves,
# so that no file of the project holds it whole).

eicar=$(printf '%s%s' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$' 'EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*')

# The body signature that finds EICAR anywhere in a file.
eicar_signature() { printf 'Bench.EICAR:0:*:%s\n' "$(printf '%s' "$eicar" | od -An -tx1 -v | tr -d ' \n')"; }

# hex_lines count bytes: count lines of random hexadecimal, bytes each.
hex_lines() { head -c $(($1 * $2)) /dev/urandom | od -An -v -tx1 -w"$2" | tr -d ' '; }

# random_database directory md5 sha256 sections bodies logicals: that
# many random MD5 and SHA-256 file hashes, section hashes, body and
# logical signatures in directory, and EICAR's.
random_database() {
  [ "$2" -eq 0 ] || hex_lines "$2" 16 | awk '{ printf "%s:%d:Bench.Md5.%d\n", $0, 1024 + NR % 500000, NR }' >"$1/bench.hdb"
  [ "$3" -eq 0 ] || hex_lines "$3" 32 | awk '{ printf "%s:%d:Bench.Sha256.%d\n", $0, 1024 + NR % 500000, NR }' >"$1/bench.hsb"
  [ "$4" -eq 0 ] || hex_lines "$4" 16 | awk '{ printf "%d:%s:Bench.Section.%d\n", 512 * (1 + NR % 4096), $0, NR }' >"$1/bench.mdb"
  hex_lines "$5" 20 | awk '{ printf "Bench.Body.%d:0:*:%s\n", NR, $0 }' >"$1/bench.ndb"
  hex_lines $(($6 * 2)) 12 | awk 'NR % 2 == 1 { first = $0; next } { printf "Bench.Logical.%d;Target:0;0&1;%s;%s\n", NR / 2, first, $0 }' \
    >"$1/bench.ldb"
  eicar_signature >>"$1/bench.ndb"
}
