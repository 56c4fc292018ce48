// The read cache of parsed profile files, as far as tests look at it.
#pragma once

#include <cstddef>

namespace platform::detail {

// How many parsed files the cache holds now.
std::size_t CachedProfileCount();

} // namespace platform::detail
