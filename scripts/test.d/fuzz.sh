#!/usr/bin/env bash
# Fuzzes what the host reads from outside for a short while each, with libFuzzer, in a clang
# build of its own (build-fuzz). One build makes every target; the table below runs each on a
# seed corpus made here at test time. A target: tests/fuzz/<Name>Fuzzer.cpp (built as
# fuzz_<name>), a seed function below, and one row in the table.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
dir="build-fuzz"

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not installed, skipped"
  exit 0
fi

# Everything is built with coverage and sanitizers so the fuzzer sees into the library;
# undefined behaviour is fatal, so a report fails the step instead of scrolling by.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUOLEN_FUZZ=ON -DQUOLEN_TESTS=ON -DQUOLEN_BENCH=OFF "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" >/dev/null
cmake --build "$dir" --target fuzz_all -j "$(nproc)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# frame <file> <message>: a native-messaging frame (4-byte little-endian length, then the bytes).
frame() {
  perl -e 'print pack("V", length($ARGV[0])), $ARGV[0]' "$2" > "$1"
}

# Seeds: a CA and an ICP-Brasil end entity (otherNames, policies, key usages), each as PEM,
# DER and base64 text.
seeds_certificate() {
  local corpus="$1" keys="$work/keys"
  mkdir -p "$keys"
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
  openssl req -x509 -newkey rsa:1024 -nodes -keyout "$keys/ca.key" -subj "/C=BR/O=Fuzz/CN=Fuzz CA" \
    -days 30 -extensions ca -config <(printf '[req]\ndistinguished_name=dn\n[dn]\n'; cat "$work/ext.cnf") \
    -out "$work/ca.pem" 2>/dev/null
  openssl req -new -newkey rsa:1024 -nodes -keyout "$keys/person.key" \
    -subj "/C=BR/O=ICP-Brasil/OU=Fuzz/CN=FULANO:12345678901/CN=Second" -out "$work/person.csr" 2>/dev/null
  openssl x509 -req -in "$work/person.csr" -CA "$work/ca.pem" -CAkey "$keys/ca.key" -set_serial 0xA1 \
    -days 30 -extfile "$work/ext.cnf" -extensions person -out "$work/person.pem" 2>/dev/null
  for name in ca person; do
    cp "$work/$name.pem" "$corpus/$name.pem"
    openssl x509 -in "$work/$name.pem" -outform DER -out "$corpus/$name.der"
    openssl base64 -A -in "$corpus/$name.der" > "$corpus/$name.b64"
  done
}

config_request='{"Service":{"strategy":"WebExtension","vesion":"1"},"transaction":{"name":"QuolenConfig","vesion":"1"}}'
sign_request='{"Service":{"strategy":"WebExtension","vesion":"1"},"transaction":{"name":"Sign","vesion":"1"},"RepositoryType":"PKCS11","Content":"YWJj"}'

# Seeds: whole frames, an empty one, a short prefix, a body shorter than its prefix, a
# prefix beyond the cap.
seeds_frame() {
  local corpus="$1"
  frame "$corpus/config" "$config_request"
  frame "$corpus/base64" "$(printf '%s' "$config_request" | base64 -w0)"
  frame "$corpus/empty" ""
  printf '\005\000' > "$corpus/short-prefix"
  printf '\050\000\000\000{"transaction":' > "$corpus/short-body"
  printf '\377\377\377\377{}' > "$corpus/too-long"
}

# Seeds: base64 texts with and without padding, a JSON object, text that only starts like base64.
seeds_base64() {
  local corpus="$1"
  printf 'YWJj' > "$corpus/plain"
  printf 'YWJjZA==' > "$corpus/padded"
  printf 'YW=j' > "$corpus/early-pad"
  printf '%s' "$config_request" > "$corpus/json"
  printf '%s' "$config_request" | base64 -w0 > "$corpus/json-b64"
  printf 'Error at Command Controller: Transaction not found - X' > "$corpus/text"
}

# Seeds: requests of every shape the road meets: known and unknown transactions, base64,
# comments, the wrong kinds of members, another protocol.
seeds_request() {
  local corpus="$1"
  printf '%s' "$config_request" > "$corpus/config"
  printf '%s' "$sign_request" > "$corpus/sign"
  printf '%s' "$sign_request" | base64 -w0 > "$corpus/sign-b64"
  printf '{"Service":{"strategy":"WebExtension","vesion":"1"},"transaction":{"name":"NoSuch"}}' > "$corpus/unknown"
  printf '{"Service":{"strategy":"Other","vesion":"2"},"transaction":{"name":"Ping"}}' > "$corpus/other-protocol"
  printf '// c\n{"transaction":"Ping" /* c */}' > "$corpus/comments"
  printf '{"Service":[1],"transaction":{"name":{"a":1}}}' > "$corpus/wrong-kinds"
}

# Seeds: requests whose string values are long enough to be set aside, with escapes, comments,
# nested members and long member names around them. The first byte picks the length from which
# a value is set aside.
seeds_longstring() {
  local corpus="$1"
  printf '\004%s' "$sign_request" > "$corpus/sign"
  printf '\001{"a":"0123456789","b":["x\\"yz", "abcdef" /* "c" */, {"k":"vvvvvvvv"}]}' > "$corpus/nested"
  printf '\002// "x"\n{"longer member name":"value value" , "n":12345678901234567890}' > "$corpus/comments"
  printf '\003{"a":"unterminated' > "$corpus/unterminated"
}

# Seeds: the project's configuration and variations of each member the road reads.
seeds_configuration() {
  local corpus="$1"
  cp config/server.json "$corpus/project"
  printf '{"StrategyServer":"WebSocket","Servers":[{"Type":"Local","ip":"127.0.0.1","port":51234}],"Log":{"Info":true}}' \
    > "$corpus/websocket"
  printf '{"Servers":{"a":{"Type":"Local"}},"StrategyServer":["x"],"Log":"True"}' > "$corpus/wrong-kinds"
  printf '// c\n{"SysfsRoot":"/sys","AllowedOrigins":["a",1]} /* c */' > "$corpus/settings"
  printf 'null' > "$corpus/null"
}

# Seeds: the sentences of the decoder's test table, one receiver line each.
seeds_nmea() {
  local corpus="$1" n=0
  while IFS= read -r line; do
    n=$((n + 1))
    printf '%s\r\n' "$line" > "$corpus/sentence-$n"
  done < <(grep -v '^#' tests/gps/data/sentences.txt | sed -n 's/ => .*//p')
}

# Seeds: CMS signed by a self-signed key (verifies) and by the CA of seeds_certificate (its
# chain stops), attached and detached.
seeds_cms() {
  local corpus="$1" keys="$work/keys"
  [ -f "$work/person.pem" ] || seeds_certificate "$(mktemp -d -p "$work")"
  printf 'conte\303\272do assinado\r\n' > "$work/content.bin"
  openssl req -x509 -newkey rsa:1024 -nodes -keyout "$keys/self.key" -subj "/CN=Fuzz Self" -days 30 \
    -out "$work/self.pem" 2>/dev/null
  for signer in self person; do
    openssl cms -sign -binary -md sha256 -nodetach -outform DER -in "$work/content.bin" \
      -signer "$work/$signer.pem" -inkey "$keys/$signer.key" -out "$corpus/$signer-attached.der"
    openssl cms -sign -binary -md sha1 -outform DER -in "$work/content.bin" -signer "$work/$signer.pem" \
      -inkey "$keys/$signer.key" -certfile "$work/ca.pem" -out "$corpus/$signer-detached.der"
  done
}

# target             seed maker            seconds
targets=(
  "fuzz_certificate    seeds_certificate     20"
  "fuzz_frame          seeds_frame           20"
  "fuzz_base64         seeds_base64          20"
  "fuzz_request        seeds_request         20"
  "fuzz_longstringjson seeds_longstring      20"
  "fuzz_configuration  seeds_configuration   20"
  "fuzz_nmeadecoder    seeds_nmea            20"
  "fuzz_cmsverify      seeds_cms             20"
)

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for row in "${targets[@]}"; do
  read -r target seeds seconds <<< "$row"
  seconds="${QUOLEN_FUZZ_SECONDS:-$seconds}"
  corpus="$work/corpus-$target"
  mkdir -p "$corpus"
  "$seeds" "$corpus"
  echo "fuzz: $target for ${seconds}s"
  "$dir/tests/fuzz/$target" -max_total_time="$seconds" -max_len=16384 -rss_limit_mb=2048 \
    -print_final_stats=1 "$corpus"
done
echo "fuzz: no crash in ${#targets[@]} targets"
