// Typed records: writing 10,000 records as text lines and as XML (X) against a hand-written
// snprintf writer of exactly the same bytes (X_Peer); reading them back (no standard peer).
// The records are filled through the registry's own member offsets, and their numbers are
// ones that "%f" and "%.20f" render exactly, so that the peer's fixed formats give the bytes
// the registry writes (checked before the run).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "datatypes/rtdt.h"
#include "datatypes/rtdttext.h"
#include "datatypes/rtdtxml.h"

namespace {

// Parsed by the registry at run time. The member names, their order and their types have to agree
// with Values, with the Put calls in Fixture and with both peer formats.
const char* const kHeader =
    "typedef struct { float x; float y; float z; } BenchVec;\n"
    "typedef struct {\n"
    "  int id; unsigned int flags; uns8 level; short step; float speed; double total;\n"
    "  BenchVec pos; int slots[4]; RTDataSmallString name;\n"
    "} BenchRecord;\n";

enum { kRecords = 10000 };

// The values of one record, as the peer prints them.
struct Values {
  int32_t id;
  uint32_t flags;
  uint8_t level;
  int16_t step;
  float speed;
  double total;
  float pos[3];
  int32_t slots[4];
  char name[64];
};

// "%uc" is a number followed by a literal c, so level 7 prints as "7c". Both formats take their
// arguments from the one call in Peer, so their conversions must stay in the same order and of the
// same types.
const char* const kPeerText =
    "# RTDT Data Type BenchRecord\r\n"
    "id = %d\r\nflags = %u\r\nlevel = %uc\r\nstep = %d\r\nspeed = %f\r\n"
    "total = %.20f\r\npos.x = %f\r\npos.y = %f\r\npos.z = %f\r\n"
    "slots[0] = %d\r\nslots[1] = %d\r\nslots[2] = %d\r\nslots[3] = %d\r\n"
    "name.string = %s\r\n";

const char* const kPeerXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<!-- RTDT Data Type BenchRecord-->\r\n<BenchRecord>\r\n"
    "\t\t<id>%d</id>\r\n\t\t<flags>%u</flags>\r\n\t\t<level>%uc</level>\r\n"
    "\t\t<step>%d</step>\r\n\t\t<speed>%f</speed>\r\n\t\t<total>%.20f</total>\r\n"
    "\r\n\t\t\t<pos.x>%f</pos.x>\r\n\t\t\t<pos.y>%f</pos.y>\r\n"
    "\t\t\t<pos.z>%f</pos.z>\r\n"
    "\t\t<slots[0]>%d</slots[0]>\r\n\t\t<slots[1]>%d</slots[1]>\r\n"
    "\t\t<slots[2]>%d</slots[2]>\r\n\t\t<slots[3]>%d</slots[3]>\r\n"
    "\r\n\t\t\t<name.string>%s</name.string>\r\n</BenchRecord>\r\n";

// The peer: one snprintf of the record's values in either form.
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
int Peer(const char* format, const Values& v, char* out, size_t size) {
  // Returns the length of the full text even if size cuts it short, as snprintf does. The casts
  // spell out the types that the conversions expect.
  return snprintf(out, size, format, v.id, v.flags, (unsigned)v.level, (int)v.step, (double)v.speed,
                  v.total, (double)v.pos[0], (double)v.pos[1], (double)v.pos[2], v.slots[0],
                  v.slots[1], v.slots[2], v.slots[3], v.name);
}

struct Fixture {
  RTDTParser reg;
  uint32_t size = 0;
  std::vector<Values> values;
  std::vector<std::vector<unsigned char>> records;
  std::vector<std::string> texts;
  std::vector<std::string> xmls;
  size_t textBytes = 0;
  size_t xmlBytes = 0;

  // Copies n bytes to the member at path (".x" of a compound: its own member) of the record.
  void Put(std::vector<unsigned char>& record, const char* member, const char* inner,
           const void* value, size_t n) {
    // Looks the member up by name on each call. That is slow, but it happens only while the
    // fixture is built, outside any timing.
    const RTDataType* type = RTDT_FindType(&reg, "BenchRecord");
    uint32_t at = 0;
    const RTDataMember* m = RTDT_FindMemberByName(type, member, &at);
    if (!m) abort();
    // The inner member's offset counts from the start of its compound, so the two are added: with
    // pos at 32 and z at 8 within it, the value would go to 40.
    if (inner) {
      uint32_t innerAt = 0;
      if (!RTDT_FindMemberByName(RTDT_FindType(&reg, m->typeName), inner, &innerAt)) abort();
      at += innerAt;
    }
    // Stops the run before a copy could pass the end of the record, for instance when a size given
    // by the caller doesn't fit the registry's layout.
    if (at + n > record.size()) abort();
    memcpy(record.data() + at, value, n);
  }

  // Builds each record three ways, as values, as binary and as the registry's text and XML, and
  // compares both outputs with the peer's. The type has to be parsed before its size or its
  // members can be asked for.
  Fixture() {
    RTDT_Init(&reg, 4, nullptr, nullptr);
    RTDT_ParseHeader(&reg, kHeader);
    RTDT_CreateHashTable(&reg, 64, nullptr, nullptr);
    size = RTDT_GetTypeSize(&reg, "BenchRecord");
    for (int i = 0; i < kRecords; i++) {
      Values v;
      memset(&v, 0, sizeof v);
      v.id = i;
      // The top bit makes the value too large for a signed int, so it must be printed as unsigned:
      // record 0 gives 2147483648.
      v.flags = 0x80000000u | (uint32_t)i;
      // Keeps the low 8 bits, so record 300 has level 44.
      v.level = (uint8_t)i;
      // The largest value is 9999 * 3 = 29997, within 16 bits. Above 10,923 records it would no
      // longer fit.
      v.step = (int16_t)(i * 3);
      // Runs from 0.5 to 16.25 in quarters, which binary floats hold exactly and "%f" prints
      // without rounding. total and pos are multiples of a quarter and a half for the same reason.
      v.speed = 0.5f + (float)(i % 64) * 0.25f;
      v.total = i * 1.25;
      for (int k = 0; k < 3; k++) v.pos[k] = (float)(i + k) * 0.5f;
      for (int k = 0; k < 4; k++) v.slots[k] = i * k;
      snprintf(v.name, sizeof v.name, "record %d", i);
      values.push_back(v);

      // Starts zeroed, so padding and the unused tail of the name have fixed contents.
      std::vector<unsigned char> r(size, 0);
      Put(r, "id", nullptr, &v.id, 4);
      Put(r, "flags", nullptr, &v.flags, 4);
      Put(r, "level", nullptr, &v.level, 1);
      Put(r, "step", nullptr, &v.step, 2);
      Put(r, "speed", nullptr, &v.speed, 4);
      Put(r, "total", nullptr, &v.total, 8);
      Put(r, "pos", "x", &v.pos[0], 4);
      Put(r, "pos", "y", &v.pos[1], 4);
      Put(r, "pos", "z", &v.pos[2], 4);
      Put(r, "slots", nullptr, v.slots, 16);
      Put(r, "name", nullptr, v.name, strlen(v.name) + 1);
      records.push_back(r);

      // With a null pointer the writer supplies the buffer, which is released with free below; the
      // timed loops pass their own instead.
      char* out = nullptr;
      int length = 0;
      RTDT_WriteText(&reg, "BenchRecord", r.data(), &out, &length, nullptr, nullptr);
      texts.emplace_back(out);
      textBytes += texts.back().size();
      free(out);
      // Must be null again, or the XML writer would be handed the buffer just freed.
      out = nullptr;
      RTDT_WriteXML(&reg, "BenchRecord", r.data(), &out, &length);
      xmls.emplace_back(out);
      xmlBytes += xmls.back().size();
      free(out);

      char peer[4096];
      Peer(kPeerText, v, peer, sizeof peer);
      // Differing bytes would mean that the two writers do different work, so the run ends here
      // instead of reporting a meaningless ratio.
      if (texts.back() != peer) {
        fprintf(stderr, "text of record %d differs:\n%s\n%s\n", i, texts.back().c_str(), peer);
        abort();
      }
      Peer(kPeerXml, v, peer, sizeof peer);
      if (xmls.back() != peer) {
        fprintf(stderr, "XML of record %d differs:\n%s\n%s\n", i, xmls.back().c_str(), peer);
        abort();
      }
    }
  }
};

// Built on the first call, which each benchmark makes before its timed loop, and then shared by
// all six. The benchmarks only read the records and texts.
Fixture& Data() {
  static Fixture f;
  return f;
}

void WriteText(benchmark::State& state) {
  Fixture& f = Data();
  static char buffer[4096];
  for (auto _ : state) {
    for (const auto& r : f.records) {
      // Pointer and length are passed by address, and the writer may change them, so both are set
      // again for each record.
      char* out = buffer;
      int length = sizeof buffer;
      benchmark::DoNotOptimize(
          RTDT_WriteText(&f.reg, "BenchRecord", r.data(), &out, &length, nullptr, nullptr));
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * f.textBytes));
}

void WriteText_Peer(benchmark::State& state) {
  Fixture& f = Data();
  static char buffer[4096];
  for (auto _ : state) {
    for (const Values& v : f.values) {
      benchmark::DoNotOptimize(Peer(kPeerText, v, buffer, sizeof buffer));
      benchmark::ClobberMemory();
    }
  }
  // Uses the registry's byte count. The fixture has shown the outputs to be identical, so the two
  // rates can be compared directly.
  state.SetBytesProcessed((int64_t)(state.iterations() * f.textBytes));
}

void WriteXML(benchmark::State& state) {
  Fixture& f = Data();
  static char buffer[4096];
  for (auto _ : state) {
    for (const auto& r : f.records) {
      char* out = buffer;
      int length = sizeof buffer;
      benchmark::DoNotOptimize(RTDT_WriteXML(&f.reg, "BenchRecord", r.data(), &out, &length));
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * f.xmlBytes));
}

void WriteXML_Peer(benchmark::State& state) {
  Fixture& f = Data();
  static char buffer[4096];
  for (auto _ : state) {
    for (const Values& v : f.values) {
      benchmark::DoNotOptimize(Peer(kPeerXml, v, buffer, sizeof buffer));
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * f.xmlBytes));
}

void ReadText(benchmark::State& state) {
  Fixture& f = Data();
  // One record buffer of the registry's size is reused for all texts and isn't cleared in between,
  // so the time is that of reading alone.
  std::vector<unsigned char> r(f.size);
  for (auto _ : state) {
    for (const std::string& t : f.texts) {
      benchmark::DoNotOptimize(
          RTDT_ReadText(&f.reg, "BenchRecord", r.data(), t.c_str(), nullptr, nullptr));
    }
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * f.textBytes));
}

void ReadXML(benchmark::State& state) {
  Fixture& f = Data();
  std::vector<unsigned char> r(f.size);
  for (auto _ : state) {
    for (const std::string& t : f.xmls) {
      benchmark::DoNotOptimize(RTDT_ReadXML(&f.reg, "BenchRecord", r.data(), t.c_str()));
    }
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * f.xmlBytes));
}

// Each writer is registered right before its peer, so the two results stand next to each other in
// the report.
BENCHMARK(WriteText)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteText_Peer)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteXML)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteXML_Peer)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadText)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadXML)->Unit(benchmark::kMillisecond);

}  // namespace
