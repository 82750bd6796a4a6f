// SPDX-License-Identifier: MIT
// The reader's input, a block at a time from a file descriptor: the bytes of the block with room
// before and after them, the lines counted as they go by, and what was not used given back to
// the descriptor at the end.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "console/cache_line.hpp"
#include "console/converters/bytes.hpp"
#include "console/converters/converter.hpp"
#include "console/ready.hpp"

namespace console {

class InputBlock {
 public:
  // Room before the data for the sixteen bytes that end at a value's end, which the converters
  // read; it holds blanks, so that a value at the start of the data has a separator before it
  // there too.
  static constexpr std::size_t kFrontBytes = 16;
  static_assert(kFrontBytes <= kCacheLineBytes, "the room before the data is in its first line");
  // Room after the data for a whole chunk and an eight-byte load past its end. The first byte
  // after the data holds a sentinel that is not a separator, so that a value that reaches the
  // end of the data is never taken as complete.
  static constexpr std::size_t kSlackBytes = converters::kChunkBytes + 8;
  static constexpr char kSentinel = '\0';
  // What a pipe to read from is made to hold, where it holds less and the system allows (see
  // enlarge_pipe).
  static constexpr int kPipeBytes = 256 * 1024;

  // before_wait runs before every read from the descriptor, which may block; count_newlines
  // counts the lines, the processor's own way. The block is made at the first read, so that a
  // reader that reads nothing takes no memory.
  InputBlock(int fd, std::size_t block_bytes, std::function<void()> before_wait,
             converters::CountNewlinesFunction count_newlines)
      : fd_(fd),
        block_bytes_(std::max<std::size_t>(block_bytes, 1)),
        before_wait_(std::move(before_wait)),
        count_newlines_(count_newlines) {
    empty_.fill(static_cast<char>(bytes::kBlank));
    reset(empty_.data() + kFrontBytes);
  }

  InputBlock(const InputBlock&) = delete;
  InputBlock& operator=(const InputBlock&) = delete;
  InputBlock(InputBlock&&) = delete;
  InputBlock& operator=(InputBlock&&) = delete;
  ~InputBlock() = default;

  // The data of the block, [data(), end()); *end() is the sentinel.
  [[nodiscard]] const char* data() const { return data_; }
  [[nodiscard]] const char* end() const { return end_; }
  [[nodiscard]] std::size_t capacity() const { return block_bytes_; }

  // Replaces the data with the next bytes of input; false at the end of input, or where the
  // system refused to read (error() then holds errno). The lines of the data replaced are
  // counted first.
  bool refill() {
    if (end_ != data_) {
      line_of(end_);
      last_byte_ = end_[-1];
    }
    if (!storage_) {
      // Zeroed: the chunk that holds the end of the data is looked at whole, and no byte of it
      // is left unset.
      storage_ = zeroed_cache_line_array<char>(kCacheLineBytes + block_bytes_ + kSlackBytes);
      std::fill_n(storage_.get() + kCacheLineBytes - kFrontBytes, kFrontBytes,
                  static_cast<char>(bytes::kBlank));
      enlarge_pipe(fd_);
    }
    reset(storage_.get() + kCacheLineBytes);
    if (at_end_ || error_ != 0) {
      return false;
    }
    if (before_wait_) {
      before_wait_();
    }
    for (;;) {
      const ssize_t got = ::read(fd_, data_, block_bytes_);
      if (got > 0) {
        end_ = data_ + got;
        // The bytes after the sentinel are what an earlier block left: nothing takes them for
        // values.
        *end_ = kSentinel;
        return true;
      }
      if (got == 0) {
        at_end_ = true;
        return false;
      }
      if (errno == EAGAIN) {  // a non-blocking descriptor with nothing to read yet
        if (const int error = wait_until_ready(fd_, POLLIN); error != 0) {
          error_ = error;
          return false;
        }
      } else if (errno != EINTR) {
        error_ = errno;
        return false;
      }
    }
  }

  [[nodiscard]] int error() const { return error_; }

  // Makes a pipe at fd hold kPipeBytes, where it holds less: its writer then puts more in it
  // each time it runs, and the two wake each other a quarter as often as with Linux's 64 KiB.
  // Fed by cat, a program took two thirds to nine tenths of the time. Nothing else changes: the
  // reads take what is there, as before, and where the system refuses (a user's limit on the
  // memory of pipes), or fd is no pipe, it stays as it is.
  static void enlarge_pipe(int fd) {
#if defined(F_GETPIPE_SZ) && defined(F_SETPIPE_SZ)
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode)) {
      const int holds = ::fcntl(fd, F_GETPIPE_SZ);
      if (holds >= 0 && holds < kPipeBytes) {
        (void)::fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
      }
    }
#else
    (void)fd;
#endif
  }

  // The line of a place in the data, counted from 1, at or after any place asked about before,
  // and at or after the end of the line feeds last taken from a conversion. Every byte is counted
  // once: by the conversion that reads it (take_lines), or at the latest when its block is
  // replaced, so lines cost the fast path next to nothing.
  std::int64_t line_of(const char* place) {
    assert(place >= counted_to_ && place <= end_);
    newlines_ += count_newlines_(counted_to_, place);
    counted_to_ = place;
    return newlines_ + 1;
  }

  // Takes newlines as the line feeds of [from, to), in the data, which a conversion counted as it
  // read them, so that they are not read again: those before from are counted first, as line_of
  // counts them, and of a part counted already (the reader converts from before where a
  // conversion stopped once it leaves a batch), only what is past it is taken.
  void take_lines(const char* from, const char* to, std::int64_t newlines) {
    assert(from <= to && to <= end_);
    if (to == from || to <= counted_to_) {
      return;
    }
    if (from >= counted_to_) {
      line_of(from);
    } else {
      newlines -= count_newlines_(from, counted_to_);
    }
    newlines_ += newlines;
    counted_to_ = to;
  }

  // The last line of the input, once it has ended: a final line feed ends the last line rather
  // than starting another.
  [[nodiscard]] std::int64_t last_line() const {
    return std::max<std::int64_t>(1, newlines_ + (last_byte_ == '\n' ? 0 : 1));
  }

  // Leaves a file or block device just after place in the data, so that the rest is there for
  // whoever reads next: a shell's next command on the same standard input, say. Only a
  // descriptor that can be sought gets this; where the seek fails, nothing is lost that could
  // have been kept.
  void give_back_after(const char* place) const {
    assert(place >= data_ && place <= end_);
    const auto unread = static_cast<off_t>(end_ - place);
    struct stat status = {};
    if (unread == 0 || ::fstat(fd_, &status) != 0 ||
        !(S_ISREG(status.st_mode) || S_ISBLK(status.st_mode))) {
      return;
    }
    ::lseek(fd_, -unread, SEEK_CUR);
  }

 private:
  void reset(char* data) {
    data_ = data;
    end_ = data;
    counted_to_ = data;
    *end_ = kSentinel;
  }

  int fd_;
  std::size_t block_bytes_;
  std::function<void()> before_wait_;
  converters::CountNewlinesFunction count_newlines_;
  // A line that ends with the room before, the data from the next line on, the room after: the
  // system's copy into data 48 bytes past a line, as the heap gave it, made the programs take 1.5
  // to 2.5 % more time.
  CacheLineArray<char> storage_;
  // The data of a block that has none, before the first read: blanks before it and the
  // sentinel, so that the reader finds no value there.
  std::array<char, kFrontBytes + kSlackBytes> empty_{};
  char* data_ = nullptr;
  char* end_ = nullptr;
  const char* counted_to_ = nullptr;  // newlines_ counts the line feeds before this place
  std::int64_t newlines_ = 0;
  char last_byte_ = '\n';
  bool at_end_ = false;
  int error_ = 0;
};

}  // namespace console
