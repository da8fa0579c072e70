// Asio's own functions, compiled once here rather than inline in every unit that includes its
// headers (most units do, through the endpoint and buffer types).
#include <boost/asio/impl/src.hpp>
