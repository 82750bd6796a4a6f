// SPDX-License-Identifier: MIT
// The kinds of random input that the reader's tests read every way and compare with the plain
// reading (testing/plain_reading.hpp). Each kind stresses one part of the reader: the split of
// values across chunks and blocks, the batch of plain chunks and the values it must leave to the
// reader, the values of nine to eleven bytes, the strides of records, and the layouts of
// separators with bad values among them. The plain reading, not the generator, says what each
// input holds, so a generator is free to make values that are out of range or not integers.
#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace random_inputs {

using Random = std::mt19937;

inline std::string digits(Random& random, unsigned count) {
  std::string text;
  for (unsigned d = 0; d < count; ++d) {
    text += static_cast<char>('0' + random() % 10);
  }
  return text;
}

inline char any_separator(Random& random) {
  constexpr std::string_view kSeparators = " \t\n\v\f\r";
  return kSeparators[random() % kSeparators.size()];
}

// Values of every length from one byte to eleven, signed with either sign or not, each followed
// by one to three separators of any kind: values and separators fall at every place of the
// chunks and the blocks. Only Integers, so that the input is read to its end.
inline std::string values_of_every_length(Random& random, int values) {
  std::string input;
  for (int i = 0; i < values; ++i) {
    std::string text = digits(random, 1 + random() % 10);
    if (const unsigned sign = random() % 3; sign != 0) {
      text.insert(text.begin(), sign == 1 ? '-' : '+');
    }
    const std::string_view number = std::string_view(text).substr(text.front() == '+' ? 1 : 0);
    std::int32_t value = 0;
    if (std::from_chars(number.data(), number.data() + number.size(), value).ec != std::errc()) {
      continue;
    }
    input += text;
    for (unsigned gap = 1 + random() % 3; gap > 0; --gap) {
      input += any_separator(random);
    }
  }
  return input;
}

// Mostly the values that the converters take a chunk at a time (at most eight bytes, with minus
// signs or none at all), with now and then one that the reader must take by itself: long, with
// a plus sign, with 70 leading zeros, or after 70 blanks.
inline std::string runs_of_short_values(Random& random, int values, bool with_minus_signs) {
  std::string input;
  for (int i = 0; i < values; ++i) {
    std::string text;
    switch (random() % 64) {
      case 0:
        text = '1' + digits(random, 8 + random() % 2);
        break;
      case 1:
        text = '+' + digits(random, 1 + random() % 7);
        break;
      case 2:
        text = std::string(70, '0') + digits(random, 3);
        break;
      case 3:
        input.append(70, ' ');
        [[fallthrough]];
      default:
        if (with_minus_signs && random() % 2 == 0) {
          text = '-';
        }
        text += digits(random, 1 + random() % 8);
        if (text.size() > 8) {
          text.pop_back();
        }
    }
    input += text;
    for (unsigned gap = 1 + random() % 2; gap > 0; --gap) {
      input += any_separator(random);
    }
  }
  return input;
}

inline std::string runs_of_unsigned_short_values(Random& random, int values) {
  return runs_of_short_values(random, values, false);
}

inline std::string runs_of_signed_short_values(Random& random, int values) {
  return runs_of_short_values(random, values, true);
}

// Integers as a random Integer is written, most of ten digits, with their extremes, leading
// zeros and short values among them: chunks that the converters take whole, range and all.
inline std::string integers_of_any_length(Random& random, int values) {
  static constexpr std::array<std::string_view, 10> kExtremes = {
      "2147483647", "-2147483648", "02147483647", "-0000000001", "1000000000",
      "-999999999", "00000000000", "7",           "-12345678",   "123456789"};
  std::string input;
  for (int i = 0; i < values; ++i) {
    if (random() % 8 == 0) {
      input += kExtremes[random() % kExtremes.size()];
    } else {
      input += std::to_string(static_cast<std::int32_t>(random()));
    }
    input += random() % 16 == 0 ? '\n' : ' ';
  }
  return input;
}

// Short values mostly, and now and then a random Integer, a plus sign, twelve leading zeros, a
// run of blanks longer than a chunk, or 41 values of one digit (32 to a chunk), which a stride
// passes over many records at a time.
inline std::string values_of_every_kind(Random& random, int values) {
  std::string input;
  for (int i = 0; i < values; ++i) {
    switch (random() % 32) {
      case 0:
        input += std::to_string(static_cast<std::int32_t>(random()));
        break;
      case 1:
        input += '+' + digits(random, 1 + random() % 9);
        break;
      case 2:
        input.append(12, '0');
        input += digits(random, 2);
        break;
      case 3:
        input.append(70, ' ');
        input += digits(random, 1);
        break;
      case 4:
        for (int digit = 0; digit < 40; ++digit) {
          input += digits(random, 1) + ' ';
        }
        input += digits(random, 1);
        break;
      default:
        if (random() % 3 == 0) {
          input += '-';
        }
        input += digits(random, 1 + random() % 6);
    }
    input += random() % 5 == 0 ? '\n' : ' ';
  }
  return input;
}

inline std::string random_separators(Random& random) {
  switch (random() % 16) {
    case 0:
      return "\r\n";
    case 1:
      return " \n ";
    case 2:
      return std::string(4, ' ').substr(random() % 4);
    case 3:
      return "\t";
    case 4:
      return random() % 8 == 0 ? std::string(70 + random() % 70, ' ') : "\n";
    case 5:
      return {any_separator(random)};
    default:
      return " ";
  }
}

// A value of one to eleven bytes: the extremes and long values often, with leading zeros and
// signs of both kinds now and then, and, with_bad, now and then something that is not an
// Integer at all.
inline std::string random_value(Random& random, bool with_bad) {
  static constexpr std::array<std::string_view, 11> kExtremes = {
      "2147483647",  "-2147483648", "02147483647", "-0000000001", "1000000000", "-999999999",
      "00000000000", "0",           "-12345678",   "123456789",   "+2147483647"};
  static constexpr std::array<std::string_view, 13> kBad = {
      "12x",         "-",  "+",    "--1", "4294967296", "2147483648", "-2147483649",
      "99999999999", "1-", "\x01", "+-5", "4300000000", "-5099999999"};
  const unsigned kind = random() % 64;
  if (with_bad && kind == 0) {
    return std::string(kBad[random() % kBad.size()]);
  }
  if (kind < 12) {
    return std::string(kExtremes[random() % kExtremes.size()]);
  }
  if (kind < 24) {
    return std::to_string(static_cast<std::int32_t>(random()));
  }
  std::string text = random() % 3 == 0 ? "-" : "";
  return text + digits(random, 1 + random() % 8);
}

// Values of one to eleven bytes after every layout of separators, and now and then a word after
// the last one, as another program's input that follows.
inline std::string layouts(Random& random, int values, bool with_bad) {
  std::string input;
  for (int i = 0; i < values; ++i) {
    input += random_value(random, with_bad);
    input += random_separators(random);
  }
  if (random() % 3 == 0) {
    input += "NEXT\n";
  }
  return input;
}

inline std::string layouts_of_integers(Random& random, int values) {
  return layouts(random, values, false);
}

inline std::string layouts_with_bad_values(Random& random, int values) {
  return layouts(random, values, true);
}

struct Kind {
  const char* name;
  std::string (*make)(Random& random, int values);  // an input of about values values
};

inline constexpr std::array<Kind, 7> kKinds = {{
    {"values of every length", values_of_every_length},
    {"runs of short values", runs_of_unsigned_short_values},
    {"runs of short values with minus signs", runs_of_signed_short_values},
    {"Integers of any length", integers_of_any_length},
    {"values of every kind", values_of_every_kind},
    {"every layout", layouts_of_integers},
    {"every layout with bad values", layouts_with_bad_values},
}};

}  // namespace random_inputs
