/*
 * Checks the FOSSIL operations by the exact calls they make. The fixture installs a recording
 * driver, whose present, carrier and input members set what the line answers. Each test then
 * compares function numbers, registers or sent text with what is expected.
 */
#include "fossil_port.h"

#include "kit_test_fixture.h"

namespace {

using DosFossilPort = DosKitTest;

TEST_F(DosFossilPort, OpenSetsTheRateWithTheStandardOrExtendedCall) {
  // 0 and 14400 have no rate byte of their own and share 23h with 38400. Above 38400 the function
  // changes to 1Eh and the code moves from AL to CL.
  struct Case {
    uint32_t rate;
    uint8_t function;
    uint8_t al;   // standard call's parameter byte
    uint8_t cl;   // extended call's rate code
  } cases[] = {
      {300, 0x00, 0x43, 0},    {600, 0x00, 0x63, 0},    {1200, 0x00, 0x83, 0},  {2400, 0x00, 0xA3, 0},
      {4800, 0x00, 0xC3, 0},   {9600, 0x00, 0xE3, 0},   {19200, 0x00, 0x03, 0}, {38400, 0x00, 0x23, 0},
      {0, 0x00, 0x23, 0},      {14400, 0x00, 0x23, 0},  {57600, 0x1E, 0, 0x82}, {115200, 0x1E, 0, 0x84},
  };
  for (const Case& c : cases) {
    // Each rate starts with an empty record, so calls[0] is the init call and calls[1] the rate
    // call.
    fossil.calls.clear();
    Session.FossilPort = 1;
    ASSERT_TRUE(FossilOpen(c.rate));
    ASSERT_EQ(fossil.calls.size(), 2u) << c.rate;
    const FossilRegs& init = fossil.calls[0];
    EXPECT_EQ(init.Ah(), 0x04);
    EXPECT_EQ(init.bx, 0);
    EXPECT_EQ(init.dx, 1) << "every call names the port in DX";
    const FossilRegs& set = fossil.calls[1];
    EXPECT_EQ(set.Ah(), c.function) << c.rate;
    EXPECT_EQ(set.dx, 1);
    if (c.function == 0x00) {
      EXPECT_EQ(set.Al(), c.al) << c.rate;
    } else {
      EXPECT_EQ(set.Cl(), c.cl) << c.rate;
      EXPECT_EQ(set.Ch(), 3) << "8 data bits";
      EXPECT_EQ(set.bx, 0) << "no parity, one stop bit";
    }
  }
}

TEST_F(DosFossilPort, NoDriverAnswersOnlyTheInitCall) {
  // A failed init must stop FossilOpen before it sets a rate.
  fossil.present = false;
  EXPECT_FALSE(FossilOpen(2400));
  EXPECT_EQ(fossil.Functions(), (std::vector<uint8_t>{0x04}));
}

TEST_F(DosFossilPort, StatusBitsGiveInputAndCarrier) {
  EXPECT_FALSE(FossilCharWaiting());
  char c = 'x';
  EXPECT_FALSE(FossilGetChar(&c));
  EXPECT_EQ(c, 0);
  EXPECT_EQ(fossil.Functions(), (std::vector<uint8_t>{0x03, 0x03})) << "no receive call without a waiting byte";

  fossil.input.push_back('k');
  EXPECT_TRUE(FossilCharWaiting());
  EXPECT_TRUE(FossilGetChar(&c));
  EXPECT_EQ(c, 'k');
  EXPECT_TRUE(FossilCarrier());
  fossil.carrier = false;
  EXPECT_FALSE(FossilCarrier());
}

TEST_F(DosFossilPort, CloseWithCarrierResetsColoursAndFlushes) {
  FossilClose();
  EXPECT_EQ(Sent(), "\x1b[0m");
  // Carrier status, one send for each of the four bytes of the reset sequence, flush, release.
  EXPECT_EQ(fossil.Functions(), (std::vector<uint8_t>{0x03, 0x01, 0x01, 0x01, 0x01, 0x08, 0x05}));
}

TEST_F(DosFossilPort, CloseWithoutCarrierPurges) {
  fossil.carrier = false;
  FossilClose();
  EXPECT_EQ(Sent(), "");
  // Without carrier nothing is sent: status, purge, release.
  EXPECT_EQ(fossil.Functions(), (std::vector<uint8_t>{0x03, 0x09, 0x05}));
}

TEST_F(DosFossilPort, HangUpLowersDtr) {
  FossilLowerDtr();
  ASSERT_EQ(fossil.calls.size(), 1u);
  EXPECT_EQ(fossil.calls[0].Ah(), 0x06);
  EXPECT_EQ(fossil.calls[0].Al(), 0);
}

}  // namespace
