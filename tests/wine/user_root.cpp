// Adds an authority to, or removes it from, the current user's trusted root store: what
// "certutil -user -addstore Root <file>" does on Windows, for Wine, whose certutil does
// nothing. The Windows build's tests use it to trust their services' authority.
//
//   user_root add|remove <certificate.pem>
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "add") != 0 && std::strcmp(argv[1], "remove") != 0)) {
        std::fprintf(stderr, "usage: user_root add|remove <certificate.pem>\n");
        return 2;
    }
    std::FILE* file = std::fopen(argv[2], "rb");
    if (file == nullptr) return 3;
    std::string pem;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) pem.append(chunk, n);
    std::fclose(file);

    BYTE der[16384];
    DWORD der_size = sizeof der;
    if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der, &der_size, nullptr,
                              nullptr)) {
        return 4;
    }
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                     CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (store == nullptr) return 5;
    bool ok = false;
    if (std::strcmp(argv[1], "add") == 0) {
        ok = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der, der_size,
                                              CERT_STORE_ADD_REPLACE_EXISTING, nullptr) != FALSE;
    } else {
        PCCERT_CONTEXT wanted = CertCreateCertificateContext(X509_ASN_ENCODING, der, der_size);
        PCCERT_CONTEXT held = wanted == nullptr ? nullptr
            : CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING,
                                         wanted, nullptr);
        ok = held == nullptr || CertDeleteCertificateFromStore(held) != FALSE;  // frees held
        if (wanted != nullptr) CertFreeCertificateContext(wanted);
    }
    CertCloseStore(store, 0);
    return ok ? 0 : 6;
}
