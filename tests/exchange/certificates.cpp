/*
 * Runs the openssl command to create a self-signed authority and leaf certificates signed by it,
 * each written beside a caller-chosen path stem. Issuing reads the authority's certificate and key
 * back from disk, so both files must still be there. A command that exits with an error becomes an
 * exception.
 */
#include "tests/exchange/certificates.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace mvl::testing {

namespace {

void run_openssl(const std::string& arguments) {
    const std::string command = "openssl " + arguments + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("certificate command failed: " + command);
}

// Single quotes stop the shell started by std::system from splitting a path at spaces or expanding
// characters such as a dollar sign.
std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

// P-256 keys: made in milliseconds, unlike RSA ones.
constexpr const char* new_key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

}  // namespace

certificate_authority certificate_authority::make(const std::filesystem::path& stem) {
    certificate_authority ca;
    ca.certificate_ = stem.string() + ".pem";
    ca.key_ = stem.string() + ".key";
    run_openssl(std::string("req -x509 ") + new_key + " -days 2 -subj /CN=standin-exchange-ca -keyout " +
                quoted(ca.key_) + " -out " + quoted(ca.certificate_));
    return ca;
}

server_certificate certificate_authority::issue(const std::filesystem::path& stem,
                                                const std::string& alt_names) const {
    server_certificate leaf{stem.string() + ".pem", stem.string() + ".key"};
    const std::filesystem::path request = stem.string() + ".csr", extensions = stem.string() + ".ext";
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // openssl reads it.
    std::ofstream(extensions) << "subjectAltName=" << alt_names << "\n";
    run_openssl(std::string("req ") + new_key + " -subj /CN=standin-exchange -keyout " + quoted(leaf.key) +
                " -out " + quoted(request));
    // The alternative names go in at signing time, since x509 -req does not take extensions from
    // the request by default.
    run_openssl("x509 -req -days 2 -in " + quoted(request) + " -CA " + quoted(certificate_) + " -CAkey " +
                quoted(key_) + " -CAcreateserial -extfile " + quoted(extensions) + " -out " +
                quoted(leaf.chain));
    return leaf;
}

}  // namespace mvl::testing
