// SPDX-License-Identifier: MIT
// Built by no target: the tests refuse_record_* compile it with a record whose fields are FIRST
// and SECOND, which no record may be, and pass when the compiler refuses it with what a record
// must be.
#include <cstdint>

#include "console/console.hpp"

// Read with no fields given, as a linter reads every file, it is a record that is one.
#if !defined(FIRST)
#define FIRST std::int32_t
#define SECOND console::Ignored
#endif

struct Record {
  FIRST first;
  SECOND second;
};

int main() {
  console::Console console("refused_record");
  console.read_record_runs<Record>(1, [](const console::RecordsRun& /*run*/) {});
  return 0;
}
