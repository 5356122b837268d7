#!/usr/bin/env bash
# Fuzzes certificate parsing for a short while with libFuzzer, in a clang build
# of its own (build-fuzz), on a seed corpus made here with the openssl command.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
seconds="${QUOLEN_FUZZ_SECONDS:-30}"
dir="build-fuzz"

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not installed, skipped"
  exit 0
fi

# Everything is built with coverage and sanitizers so the fuzzer sees into the library.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUOLEN_FUZZ=ON -DQUOLEN_BENCH=OFF "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" >/dev/null
cmake --build "$dir" --target fuzz_certificate -j "$(nproc)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
corpus="$work/corpus"
mkdir -p "$corpus" "$work/keys"

# Seeds: a CA and an ICP-Brasil end entity (otherNames, policies, key usages),
# each as PEM, DER and base64 text.
cat > "$work/ext.cnf" <<'CNF'
[ca]
basicConstraints = critical,CA:TRUE,pathlen:0
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
certificatePolicies = 2.16.76.1.2.201.1
[person]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,nonRepudiation,keyEncipherment
extendedKeyUsage = clientAuth,emailProtection
authorityKeyIdentifier = keyid:always
certificatePolicies = 2.16.76.1.2.1.6,2.16.76.1.2.3.10
subjectAltName = email:fuzz@example.com,otherName:2.16.76.1.3.1;OCTETSTRING:010219801234567890110987654321000001234567890SSPSP ,otherName:2.16.76.1.3.5;PRINTABLESTRING:0123456789011234567SAO PAULO SP,otherName:2.16.76.1.3.3;OCTETSTRING:12345678000199
CNF
openssl req -x509 -newkey rsa:1024 -nodes -keyout "$work/keys/ca.key" -subj "/C=BR/O=Fuzz/CN=Fuzz CA" \
  -days 30 -extensions ca -config <(printf '[req]\ndistinguished_name=dn\n[dn]\n'; cat "$work/ext.cnf") \
  -out "$work/ca.pem" 2>/dev/null
openssl req -new -newkey rsa:1024 -nodes -keyout "$work/keys/person.key" \
  -subj "/C=BR/O=ICP-Brasil/OU=Fuzz/CN=FULANO:12345678901/CN=Second" -out "$work/person.csr" 2>/dev/null
openssl x509 -req -in "$work/person.csr" -CA "$work/ca.pem" -CAkey "$work/keys/ca.key" -set_serial 0xA1 \
  -days 30 -extfile "$work/ext.cnf" -extensions person -out "$work/person.pem" 2>/dev/null
for name in ca person; do
  cp "$work/$name.pem" "$corpus/$name.pem"
  openssl x509 -in "$work/$name.pem" -outform DER -out "$corpus/$name.der"
  openssl base64 -A -in "$corpus/$name.der" > "$corpus/$name.b64"
done

"$dir/tests/fuzz/fuzz_certificate" -max_total_time="$seconds" -max_len=16384 -rss_limit_mb=2048 \
  -print_final_stats=1 "$corpus"
echo "fuzz: no crash in ${seconds}s"

# NMEA decoder: receiver bytes, seeded with the sentences of the decoder's test table.
cmake --build "$dir" --target fuzz_nmea -j "$(nproc)"
nmea_corpus="$work/nmea"
mkdir -p "$nmea_corpus"
n=0
grep -v '^#' tests/gps/data/sentences.txt | sed -n 's/ => .*//p' | while IFS= read -r line; do
  n=$((n + 1))
  printf '%s\r\n' "$line" > "$nmea_corpus/sentence-$n"
done
"$dir/tests/fuzz/fuzz_nmea" -max_total_time="$seconds" -max_len=8192 -rss_limit_mb=2048 \
  -print_final_stats=1 "$nmea_corpus"
echo "fuzz: NMEA decoder, no crash in ${seconds}s"
