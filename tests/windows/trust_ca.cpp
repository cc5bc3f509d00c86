// trust_ca.exe < ca.der: adds the certificate read from standard input (DER)
// to the local machine's root store, so that WinHTTP checks the loopback test
// service's certificate against it as Windows checks any other. Used only on
// a test machine's wine prefix.
#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <string>

int main() {
  std::string der;
  char buf[4096];
  DWORD n = 0;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  while (ReadFile(in, buf, sizeof buf, &n, nullptr) && n > 0) der.append(buf, n);
  if (der.empty()) {
    std::fprintf(stderr, "trust_ca: no certificate on standard input\n");
    return 2;
  }
  HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                  CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
  if (!root) {
    std::fprintf(stderr, "trust_ca: no root store (error %lu)\n", GetLastError());
    return 1;
  }
  BOOL ok = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING,
                                             reinterpret_cast<const BYTE*>(der.data()),
                                             static_cast<DWORD>(der.size()),
                                             CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  DWORD code = GetLastError();
  CertCloseStore(root, 0);
  if (!ok) {
    std::fprintf(stderr, "trust_ca: the certificate was not added (error %lu)\n", code);
    return 1;
  }
  return 0;
}
