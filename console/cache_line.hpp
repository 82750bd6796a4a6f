// SPDX-License-Identifier: MIT
// Arrays that start on a cache line, for the blocks and the batches that the programs stream
// through: the system copies into a block fastest there, and the vector loads and stores of a
// batch cross no more lines than they must.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace console {

inline constexpr std::size_t kCacheLineBytes = 64;

namespace detail {

struct FreeCacheLines {
  void operator()(void* array) const {
    ::operator delete[](array, std::align_val_t{kCacheLineBytes});
  }
};

}  // namespace detail

// An array of plain data, as the programs' values, bytes and masks are, that starts on a cache
// line. Where the memory cannot be had, std::bad_alloc is thrown, as by std::make_unique.
template <class T>
using CacheLineArray = std::unique_ptr<T[], detail::FreeCacheLines>;

// count elements whose bytes are left unset.
template <class T>
CacheLineArray<T> cache_line_array(std::size_t count) {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>,
                "plain data, which the bytes of the memory are a value of");
  return CacheLineArray<T>(
      static_cast<T*>(::operator new[](count * sizeof(T), std::align_val_t{kCacheLineBytes})));
}

// count elements whose bytes are all zero.
template <class T>
CacheLineArray<T> zeroed_cache_line_array(std::size_t count) {
  CacheLineArray<T> array = cache_line_array<T>(count);
  std::memset(array.get(), 0, count * sizeof(T));
  return array;
}

}  // namespace console
