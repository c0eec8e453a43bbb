/*
 * Runs the serial port functions against a simulated line, a pty reached through a link in a
 * temporary directory. Each test plays both ends: it calls the functions on the port and writes,
 * reads, replaces or unplugs the far side through the line object. The fixture initialises the
 * port before each test and closes it afterwards, whether or not the test left it open.
 */
#include "io/serialport.h"

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "tests/support/sim_serial.h"
#include "tests/support/testenv.h"

namespace {

class SerialPortTest : public ::testing::Test {
 protected:
  // The port has no initialiser of its own, and TearDown closes it even in a test that never opens
  // it.
  void SetUp() override { serialport_init(&port); }
  void TearDown() override { serialport_close(&port); }
  testenv::TempDir dir;
  serialport port;
};

TEST_F(SerialPortTest, OpensALinkedPtyRawAtTheSpeedAndReadsWithoutWaiting) {
  iotest::SimSerialLine line(dir / "dev0");
  ASSERT_EQ(serialport_open(&port, line.link().c_str(), 921600), 0);
  struct termios t;
  ASSERT_EQ(tcgetattr(port.fd, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), (speed_t)B921600);
  EXPECT_EQ(t.c_cflag & CSIZE, (tcflag_t)CS8);
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  // With line editing, echo and signal characters off, input need not wait for a line end and
  // control bytes stay data; without OPOST a line feed goes out alone.
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);

  uint8_t buf[16];
  EXPECT_EQ(serialport_read(&port, buf, sizeof buf), 0);  // nothing waiting: no wait
  // The explicit length keeps the zero byte and the 'c' after it, which a plain C string would
  // lose.
  ASSERT_TRUE(line.Write(std::string("a\r\nb\0c", 6)));
  EXPECT_EQ(serialport_read(&port, buf, sizeof buf), 6);  // bytes pass unchanged
  EXPECT_EQ(std::string((char*)buf, 6), std::string("a\r\nb\0c", 6));
  EXPECT_EQ(serialport_write(&port, "xyz\n", 4, 100), 4);
  EXPECT_EQ(line.Read(), "xyz\n");

  ASSERT_TRUE(line.Write("stale"));
  EXPECT_EQ(serialport_flush(&port), 0);
  EXPECT_EQ(serialport_read(&port, buf, sizeof buf), 0);
}

TEST_F(SerialPortTest, ReplacedOrRemovedNodeIsNoticed) {
  iotest::SimSerialLine line(dir / "dev0");
  ASSERT_EQ(serialport_open(&port, line.link().c_str(), 115200), 0);
  EXPECT_EQ(serialport_node_replaced(&port), 0);
  line.Replace();
  EXPECT_EQ(serialport_node_replaced(&port), 1);
  // Opening again without a close in between works, and the check then compares with the new node.
  ASSERT_EQ(serialport_open(&port, line.link().c_str(), 115200), 0);
  EXPECT_EQ(serialport_node_replaced(&port), 0);
  unlink(line.link().c_str());
  EXPECT_EQ(serialport_node_replaced(&port), 1);
  serialport_close(&port);
  // A closed port has no node to compare, so the answer is 0 although the link is gone.
  EXPECT_EQ(serialport_node_replaced(&port), 0);
}

// Open tells its failures apart: -1 for a missing path, -2 for a file that is no terminal, -3 for
// a speed it does not support.
TEST_F(SerialPortTest, FailuresOfOpenReadAndWrite) {
  EXPECT_EQ(serialport_open(&port, (dir / "missing").c_str(), 115200), -1);
  testenv::WriteFile(dir / "plain", "not a terminal");
  EXPECT_EQ(serialport_open(&port, (dir / "plain").c_str(), 115200), -2);
  EXPECT_FALSE(serialport_is_open(&port));
  iotest::SimSerialLine line(dir / "dev0");
  EXPECT_EQ(serialport_open(&port, line.link().c_str(), 12345), -3);
  uint8_t buf[4];
  EXPECT_EQ(serialport_read(&port, buf, 4), -1);  // closed
  EXPECT_EQ(serialport_write(&port, "x", 1, 10), -1);
  EXPECT_EQ(serialport_flush(&port), -1);

  // The far side going away is a failed read, not an empty one.
  ASSERT_EQ(serialport_open(&port, line.link().c_str(), 115200), 0);
  line.Unplug();
  EXPECT_EQ(serialport_read(&port, buf, 4), -1);
}

TEST_F(SerialPortTest, WriteGivesUpAfterItsTimeOutWhenTheLineStaysFull) {
  iotest::SimSerialLine line(dir / "dev0");
  ASSERT_EQ(serialport_open(&port, line.link().c_str(), 115200), 0);
  std::string block(4096, 'x');
  int total = 0, last;
  // Nobody reads the far side: the line fills and a write comes back short.
  for (int i = 0; i < 1000; i++) {
    last = serialport_write(&port, block.data(), (int)block.size(), 1);
    // A full line may take 0 bytes, which is still a short write; only a negative result is a
    // failure.
    ASSERT_GE(last, 0);
    total += last;
    if (last < (int)block.size()) break;
  }
  EXPECT_LT(last, (int)block.size());
  // Partial writes were added to the total as well, so the far side must hold exactly the bytes
  // reported as written.
  EXPECT_EQ((int)line.Read().size(), total);
}

serialport_info gFake[2] = {{"/dev/ttyUSB0", 0x0C70, 0x0784}, {"/dev/ttyS0", 0, 0}};
// Returns 2 even when max let it fill fewer, so the listing with room for one shows that
// serialport_list limits the count to max.
int FakeList(serialport_info* out, int max) {
  int n = max < 2 ? max : 2;
  for (int i = 0; i < n; i++) out[i] = gFake[i];
  return 2;
}

TEST_F(SerialPortTest, PortsAreListedWithTheirUsbIds) {
  serialport_info found[4];
  serialport_list(found, 4);  // the machine's own list: whatever it holds, nothing breaks
  serialport_list_hook_set(FakeList);
  ASSERT_EQ(serialport_list(found, 4), 2);
  EXPECT_STREQ(found[0].path, "/dev/ttyUSB0");
  EXPECT_EQ(found[0].usbVid, 0x0C70);
  EXPECT_EQ(found[0].usbPid, 0x0784);
  EXPECT_EQ(found[1].usbVid, 0);
  EXPECT_EQ(serialport_list(found, 1), 1);
  // The hook outlives the test, so it is taken out again.
  serialport_list_hook_set(nullptr);
}

}  // namespace
