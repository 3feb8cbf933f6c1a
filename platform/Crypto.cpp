/*
 * Wraps OpenSSL's one-shot digest and random generator.
 */
#include "platform/Crypto.h"

#include <openssl/rand.h>
#include <openssl/evp.h>

#include <climits>

namespace Platform {

std::string Sha1(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // On failure the result is empty instead of 20 bytes.
    if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha1(), nullptr) != 1) return std::string();
    return std::string(reinterpret_cast<const char*>(digest), size);
}

bool RandomBytes(void* buffer, std::size_t length) {
    // RAND_bytes takes an int, which a larger length would not fit.
    if (length > INT_MAX) return false;
    return RAND_bytes(static_cast<unsigned char*>(buffer), static_cast<int>(length)) == 1;
}

}  // namespace Platform
