#pragma once
// One edit written as the programs write it, through the one transaction.

#include <span>

#include "writer/transaction.hpp"

namespace test {

inline writer::WriteOutcome write_one(const writer::WriteRequest& request, const writer::Edit& edit)
{
    return writer::write(request, std::span(&edit, 1));
}

}  // namespace test
