// The station's pattern over port names, as the Windows build matches COM
// names and both builds tell network ports apart.
#include <gtest/gtest.h>

#include "port_watch.h"

namespace {

using serial::port_watch_detail::WildcardMatch;

struct WildcardCase {
  const char* pattern;
  const char* name;
  bool fold_case;
  bool matches;
};

const WildcardCase kWildcardCases[] = {
    {"COM*", "COM5", true, true},
    {"COM*", "com12", true, true},
    {"COM*", "COM", true, true},
    {"COM*", "XCOM5", true, false},
    {"COM1?", "COM12", true, true},
    {"COM1?", "COM1", true, false},
    {"COM1?", "COM123", true, false},
    {"COM5?", "COM50", true, true},
    {"COM5", "COM50", true, false},
    {"*5", "COM55", true, true},
    {"*5*", "COM151", true, true},
    {"C*M*5", "COM5", true, true},
    {"C*M*5", "COM56", true, false},
    {"*", "", true, true},
    {"?", "", true, false},
    {"**", "COM1", true, true},
    {"COM*", "com5", false, false},
    {"/dev/ttyUSB*", "/dev/ttyUSB0", false, true},
    {"/dev/ttyUSB*", "/dev/ttyusb0", false, false},
};

TEST(PortWatchTest, WildcardsMatchAsAGlobDoes) {
  for (const WildcardCase& c : kWildcardCases)
    EXPECT_EQ(WildcardMatch(c.pattern, c.name, c.fold_case), c.matches)
        << c.pattern << " against " << c.name << (c.fold_case ? " (any case)" : "");
}

// A network port cannot be watched for: a single load tries it at once.
TEST(PortWatchTest, NetworkPortsCountAsPresent) {
  EXPECT_TRUE(serial::PortPresent("rfc2217://lab-rack:3333"));
  EXPECT_TRUE(serial::PortPresent("SOCKET://127.0.0.1:1"));
  EXPECT_FALSE(serial::port_watch_detail::IsNetworkName("rfc2217:/lab"));
  EXPECT_FALSE(serial::port_watch_detail::IsNetworkName("COM5"));
}

}  // namespace
