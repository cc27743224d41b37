// Naming an exception that no one handled.
#include "flash/DescribeException.h"

#include <new>

namespace kq308::flash {

std::string DescribeException(const std::exception_ptr& error) {
    try {
        // The pointer must not be null. The handler for bad_alloc stands before that of its base
        // std::exception, which would otherwise take it.
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& e) {
        return std::string("internal error: ") + e.what();
    } catch (...) {
        return "internal error: an unknown exception";
    }
}

}  // namespace kq308::flash
