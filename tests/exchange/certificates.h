// Certificates for the stand-in exchange, made with the `openssl` command at test time (no key is
// kept in the tree): a CA and a leaf it signs for a chosen subject alternative name.
//
//   auto ca = certificate_authority::make(dir / "ca");        // ca.pem, ca.key
//   auto leaf = ca.issue(dir / "leaf", "DNS:localhost,IP:127.0.0.1");
//
// Throws std::runtime_error naming the command that failed. Files live as long as the directory.
#pragma once

#include <filesystem>
#include <string>

namespace mvl::testing {

struct server_certificate {
    std::filesystem::path chain;  // PEM, the leaf only
    std::filesystem::path key;    // PEM, unencrypted
};

class certificate_authority {
public:
    static certificate_authority make(const std::filesystem::path& stem);

    const std::filesystem::path& certificate() const noexcept { return certificate_; }
    server_certificate issue(const std::filesystem::path& stem, const std::string& alt_names) const;

private:
    std::filesystem::path certificate_, key_;
};

}  // namespace mvl::testing
