// Beast's own functions (the websocket handshake key, HTTP field names, ...), compiled once here.
#include <boost/beast/src.hpp>
