#!/usr/bin/env bash
# trust-test-ca.sh PREFIX TRUST_CA_EXE CA_DER: a fresh wine prefix whose
# local machine root store holds the test CA. Without a Windows build there
# is nothing to prepare, and the tests that need it skip.
set -euo pipefail
prefix=$1 helper=$2 der=$3
here=$(dirname "$0")
if [[ ! -f $helper ]]; then
  echo "no Windows build ($helper): nothing to prepare"
  exit 0
fi
bash "$here/wine-run.sh" --down "$prefix"
bash "$here/wine-run.sh" "$prefix" "$helper" <"$der"
