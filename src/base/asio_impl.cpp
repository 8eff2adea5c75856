// The one translation unit that compiles Asio and Beast; every other file
// includes their headers only (separate compilation keeps builds tolerable).
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
