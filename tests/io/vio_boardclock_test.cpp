#include "io/vio_boardclock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Read {
  bool report;       // a periodic report, or any other packet
  uint32_t hostMs;   // when the host read it
  uint32_t boardMs;  // the board time it is given
};

struct Case {
  const char* name;
  uint32_t start;           // host time of the first report (near the clock's wrap, too)
  std::vector<Read> reads;  // times relative to start
};

// Reports every 50 ms read in time teach the period; the rows after them are each case's.
std::vector<Read> Learned(std::vector<Read> then) {
  std::vector<Read> reads = {{true, 0, 0}, {true, 50, 50}, {true, 100, 100}, {true, 150, 150}};
  reads.insert(reads.end(), then.begin(), then.end());
  return reads;
}

TEST(VioBoardClock, PlacesEachPacketWhereTheBoardSentIt) {
  const Case kCases[] = {
      {"until the period is known the host's time is the board's",
       0,
       {{true, 0, 0},
        {false, 10, 10},
        {true, 50, 50},
        {false, 51, 51},
        {true, 52, 52},
        {false, 52, 52}}},
      {"read in time", 0, Learned({{false, 160, 160}, {true, 200, 200}, {false, 249, 249}})},
      {"a report read late, the next in time: the board's time runs on by periods", 0,
       Learned({{true, 230, 200}, {false, 240, 210}, {true, 270, 250}, {false, 275, 255}})},
      {"a burst after a stall: each report a period after the last, each packet at the report "
       "before it, in time again once caught up",
       0,
       Learned({{false, 160, 160},
                {false, 400, 160},
                {true, 400, 200},
                {false, 400, 200},
                {true, 400, 250},
                {false, 401, 251},
                {true, 401, 300},
                {true, 402, 350},
                {true, 402, 400},
                {false, 420, 418},
                {true, 450, 450}})},
      {"the board back on the bus: the reports it kept follow on from the last before", 0,
       Learned({{true, 2150, 200},
                {false, 2150, 200},
                {true, 2150, 250},
                {true, 2151, 300},
                {false, 2160, 309},
                {true, 2200, 350}})},
      {"never back in time", 0,
       Learned({{false, 199, 199}, {false, 240, 199}, {true, 260, 200}, {false, 262, 202}})},
      {"across the clock's wrap", 0xFFFFFF80u,
       Learned({{false, 400, 150},
                {true, 400, 200},
                {true, 401, 250},
                {true, 402, 300},
                {true, 403, 350},
                {true, 404, 400},
                {false, 420, 416}})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    vio_board_clock clock = {};
    for (size_t i = 0; i < c.reads.size(); i++) {
      const Read& r = c.reads[i];
      const uint32_t host = c.start + r.hostMs;
      // A report the board sent before the host read it was queued.
      const int how = r.hostMs == r.boardMs ? 0 : VIO_REPORT_QUEUED;
      const uint32_t got = r.report ? vio_board_clock_report(&clock, host, how)
                                    : vio_board_clock_packet(&clock, host);
      EXPECT_EQ(c.start + r.boardMs, got) << "read " << i << " at " << r.hostMs;
    }
  }
}

// A stall or a report the board left out moves the learned period little, and reports the host
// found queued not at all. Nor does the time a link was away; and until three intervals agree
// with their median, no period is taken, so that a few stalls of different lengths early on cannot
// set one too long (it would keep out every interval that could mend it).
TEST(VioBoardClock, LearnsThePeriodFromReportsReadInTime) {
  const int Q = VIO_REPORT_QUEUED, L = VIO_REPORT_LINK_AGAIN;
  struct Gap {
    uint32_t ms;
    int how;
  };
  struct LearnCase {
    const char* name;
    std::vector<Gap> gaps;  // after a first report
    uint32_t period;
  };
  const LearnCase kCases[] = {
      {"a stall, a report left out and a burst",
       {{10, 0},
        {10, 0},
        {10, 0},
        {500, 0},
        {10, 0},
        {20, 0},
        {10, 0},
        {0, Q},
        {0, Q},
        {0, Q},
        {0, Q},
        {0, Q},
        {0, Q},
        {0, Q},
        {0, Q},
        {10, 0}},
       10},
      {"reports left out, a link made again and a stall first, then reports in time",
       {{50, 0}, {150, 0}, {5930, L}, {2123, 0}, {50, 0}, {50, 0}},
       50},
      {"stalls first: no period yet", {{50, 0}, {2000, 0}, {3000, 0}}, 0},
      {"a burst while the period is not known",
       {{0, Q}, {1, Q}, {1, Q}, {0, Q}, {50, 0}, {50, 0}, {50, 0}},
       50},
  };
  for (const LearnCase& c : kCases) {
    SCOPED_TRACE(c.name);
    vio_board_clock clock = {};
    uint32_t t = 1000;
    vio_board_clock_report(&clock, t, 0);
    for (const Gap& g : c.gaps) {
      t += g.ms;
      vio_board_clock_report(&clock, t, g.how);
    }
    EXPECT_EQ(c.period, clock.periodMs);
  }
}

}  // namespace
