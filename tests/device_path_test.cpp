/*
 * Checks how serial::DevicePath turns a port name into a device path; _WIN32 picks which set of
 * expectations is compiled.
 */
#include <gtest/gtest.h>

#include "serial_port.h"

namespace {

TEST(DevicePathTest, PortNamesMapToThePlatformsDevices) {
#ifdef _WIN32
  EXPECT_EQ(serial::DevicePath("COM1"), "COM1");
  EXPECT_EQ(serial::DevicePath("COM9"), "COM9");
  // Win32 reserves only COM1 to COM9 as plain names, so higher numbers need the device prefix.
  EXPECT_EQ(serial::DevicePath("COM12"), "\\\\.\\COM12");
  EXPECT_EQ(serial::DevicePath("COM256"), "\\\\.\\COM256");
  EXPECT_EQ(serial::DevicePath("\\\\.\\COM3"), "\\\\.\\COM3");
  EXPECT_EQ(serial::DevicePath("COM0"), "COM0");
  // Device names know no case.
  EXPECT_EQ(serial::DevicePath("com10"), "\\\\.\\COM10");
  EXPECT_EQ(serial::DevicePath("Com256"), "\\\\.\\COM256");
  // Without a prefix the name keeps its case.
  EXPECT_EQ(serial::DevicePath("com3"), "com3");
#else
  // COM counts from 1 and ttyS from 0, so COM9 becomes ttyS8.
  EXPECT_EQ(serial::DevicePath("COM1"), "/dev/ttyS0");
  EXPECT_EQ(serial::DevicePath("COM9"), "/dev/ttyS8");
  EXPECT_EQ(serial::DevicePath("com3"), "/dev/ttyS2");
  EXPECT_EQ(serial::DevicePath("cOm1"), "/dev/ttyS0");
  // Only the legacy nine are mapped; anything else is a path.
  EXPECT_EQ(serial::DevicePath("COM12"), "COM12");
  EXPECT_EQ(serial::DevicePath("/dev/ttyUSB0"), "/dev/ttyUSB0");
#endif
}

}  // namespace
