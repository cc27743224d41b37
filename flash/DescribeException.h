#pragma once
// The one wording of a fault of ours that reached a last resort (a unit's
// thread, kq308's terminate handler).

#include <exception>
#include <string>

namespace kq308::flash {

// "out of memory", "internal error: WHAT" or "internal error: an unknown
// exception". Building the text may itself throw std::bad_alloc.
std::string DescribeException(const std::exception_ptr& error);

}  // namespace kq308::flash
