// A small HEX file and what the loader sends for it with -r: each line with
// its eight pad bytes and CR LF, then the run command.
#pragma once

#include <string>

namespace testing_support {

const std::string kSampleHex = ":0100000041BE\r\n:02001000424369\r\n:00000001FF\r\n";
const std::string kSamplePad(8, '\xFF');
const std::string kSampleWire = ":0100000041BE" + kSamplePad + "\r\n:02001000424369" + kSamplePad +
                                "\r\n:00000001FF" + kSamplePad + "\r\n*";

}  // namespace testing_support
