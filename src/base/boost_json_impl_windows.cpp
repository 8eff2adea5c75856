// Boost.JSON compiled once into the program. The Linux build links Debian's
// static libboost_json instead; Debian has no MinGW build of it, and the
// library is meant to be built this way as well.
#include <boost/json/src.hpp>
