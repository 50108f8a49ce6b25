// --serial and its options, as a load uses them: the options checked and
// turned into a sequence of numbers, and each board's number reserved and
// turned into the changes to its records.
#pragma once

#include <memory>
#include <string>

#include "options.h"
#include "record_patch.h"
#include "serial_numbers.h"

namespace loader {

// Any --serial option was given.
bool SerialAsked(const LoaderOptions& options);

// The field and the sequence the options ask for, a list read and every
// line of it checked. Throws SerialError (kExitSerialRefused) saying what is
// wrong: an option without --serial=, a counter's and a list's options
// mixed, no --serial-file= for a load, a value that is no number or too
// wide for the field, an offset that is not below the stride.
SerialSource SerialSourceOf(const LoaderOptions& options);

struct BoardSerial {
  SerialValue value;
  LinePatches patches;
};

class BoardSerials {
 public:
  BoardSerials(SerialPlan plan, SerialSource source, std::unique_ptr<StateFiles> files);
  // Before any port: SerialNumbers::Open. Throws SerialError.
  void Open() { numbers_.Open(); }
  // The next board's number, reserved, and its changes. Throws SerialError.
  std::shared_ptr<const BoardSerial> Next();
  bool ran_out() const { return numbers_.ran_out(); }
  // The next `count` boards' numbers and records, nothing reserved: each
  // board's line ("board 1: serial 1000 (field E8030000)") and its records
  // that differ from the file's, lines ended by `line_end`. `all` is false
  // when the sequence runs out before. Throws SerialError.
  std::string Preview(std::size_t count, const std::string& line_end, bool& all);

 private:
  const SerialPlan plan_;
  const std::unique_ptr<StateFiles> files_;
  SerialNumbers numbers_;
};

}  // namespace loader
