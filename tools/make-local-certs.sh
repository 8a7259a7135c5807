#!/usr/bin/env bash
# Makes, once, a local certificate authority and a certificate for localhost signed by it.
# The local world service presents the localhost certificate; a client built for the
# service host "localhost" trusts this authority besides the system's trust store.
# The authority is name-constrained to localhost, 127.0.0.1 and ::1, so even with its key
# it can vouch for no other name; an authority made before it had the constraints is made
# anew (a localhost client build then rebuilds, since it embeds ca.pem).
# Output directory: $QUILLMERE_DEV_DIR, or ~/.local/share/quillmere-dev.
set -euo pipefail
dir="${QUILLMERE_DEV_DIR:-$HOME/.local/share/quillmere-dev}"
if [ -s "$dir/ca.pem" ] && [ -s "$dir/localhost.pem" ] && [ -s "$dir/localhost.key" ] &&
   openssl x509 -in "$dir/ca.pem" -noout -ext nameConstraints 2>/dev/null | grep -q 'DNS:localhost'; then
    exit 0
fi
mkdir -p "$dir"
chmod 700 "$dir"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Quillmere local development CA" \
    -addext "basicConstraints=critical,CA:TRUE,pathlen:0" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -addext "nameConstraints=critical,permitted;DNS:localhost,permitted;IP:127.0.0.1/255.255.255.255,permitted;IP:::1/ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff" \
    -keyout "$tmp/ca.key" -out "$tmp/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout "$tmp/localhost.key" \
    -out "$tmp/localhost.csr" 2>/dev/null
printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature,keyEncipherment" \
    "extendedKeyUsage=serverAuth" "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1" > "$tmp/ext.cnf"
openssl x509 -req -in "$tmp/localhost.csr" -CA "$tmp/ca.pem" -CAkey "$tmp/ca.key" -CAcreateserial \
    -days 825 -extfile "$tmp/ext.cnf" -out "$tmp/localhost.pem" 2>/dev/null
# The keys and the leaf first, the authority last: a run cut short leaves an old or no
# ca.pem, and the check above then makes the whole set anew.
install -m 600 "$tmp/ca.key" "$tmp/localhost.key" "$dir/"
install -m 644 "$tmp/localhost.pem" "$dir/"
install -m 644 "$tmp/ca.pem" "$dir/"
echo "[setup] made a local certificate authority in $dir"
