// Asio's TLS functions, apart from the rest so that only what uses TLS links OpenSSL.
#include <boost/asio/ssl/impl/src.hpp>
