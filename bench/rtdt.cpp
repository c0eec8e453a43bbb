// Typed records: writing and reading 10,000 records as text lines and as XML, against copying
// the same bytes from memory (the floor any format has to pay).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "datatypes/rtdt.h"
#include "datatypes/rtdttext.h"
#include "datatypes/rtdtxml.h"

namespace {

const char* const kHeader =
    "typedef struct { float x; float y; float z; } BenchVec;\n"
    "typedef struct {\n"
    "  int id; unsigned int flags; uns8 level; short step; float speed; double total;\n"
    "  BenchVec pos; int slots[4]; RTDataSmallString name;\n"
    "} BenchRecord;\n";

struct BenchRecord {
  int32_t id;
  uint32_t flags;
  uint8_t level;
  uint8_t pad;
  int16_t step;
  float speed;
  double total;
  float pos[3];
  int32_t slots[4];
  char name[64];
};

enum { kRecords = 10000 };

struct Fixture {
  RTDTParser reg;
  std::vector<BenchRecord> records;
  std::vector<std::string> texts;
  std::vector<std::string> xmls;
  size_t textBytes = 0;
  size_t xmlBytes = 0;

  Fixture() {
    RTDT_Init(&reg, 4, nullptr, nullptr);
    RTDT_ParseHeader(&reg, kHeader);
    RTDT_CreateHashTable(&reg, 64, nullptr, nullptr);
    records.resize(kRecords);
    for (int i = 0; i < kRecords; i++) {
      BenchRecord& r = records[i];
      memset(&r, 0, sizeof r);
      r.id = i;
      r.flags = 0x80000000u | (uint32_t)i;
      r.level = (uint8_t)i;
      r.step = (int16_t)(i * 3);
      r.speed = 0.5f + (float)i / 7.0f;
      r.total = i * 1.25;
      for (int k = 0; k < 3; k++) r.pos[k] = (float)(i + k);
      for (int k = 0; k < 4; k++) r.slots[k] = i * k;
      snprintf(r.name, sizeof r.name, "record %d", i);
      char* out = nullptr;
      int length = 0;
      RTDT_WriteText(&reg, "BenchRecord", &r, &out, &length, nullptr, nullptr);
      texts.emplace_back(out);
      textBytes += texts.back().size();
      free(out);
      out = nullptr;
      RTDT_WriteXML(&reg, "BenchRecord", &r, &out, &length);
      xmls.emplace_back(out);
      xmlBytes += xmls.back().size();
      free(out);
    }
  }
};

Fixture& Data() {
  static Fixture f;
  return f;
}

void BM_MemoryCopyOfTextBytes(benchmark::State& state) {
  Fixture& f = Data();
  std::vector<char> sink(4096);
  for (auto _ : state) {
    for (const std::string& t : f.texts) {
      memcpy(sink.data(), t.data(), t.size() < sink.size() ? t.size() : sink.size());
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * f.textBytes));
}

void BM_WriteText(benchmark::State& state) {
  Fixture& f = Data();
  static char buffer[4096];
  for (auto _ : state) {
    for (const BenchRecord& r : f.records) {
      char* out = buffer;
      int length = sizeof buffer;
      benchmark::DoNotOptimize(
          RTDT_WriteText(&f.reg, "BenchRecord", &r, &out, &length, nullptr, nullptr));
    }
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * f.textBytes));
}

void BM_ReadText(benchmark::State& state) {
  Fixture& f = Data();
  BenchRecord r;
  for (auto _ : state) {
    for (const std::string& t : f.texts) {
      benchmark::DoNotOptimize(
          RTDT_ReadText(&f.reg, "BenchRecord", &r, t.c_str(), nullptr, nullptr));
    }
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * f.textBytes));
}

void BM_MemoryCopyOfXmlBytes(benchmark::State& state) {
  Fixture& f = Data();
  std::vector<char> sink(4096);
  for (auto _ : state) {
    for (const std::string& t : f.xmls) {
      memcpy(sink.data(), t.data(), t.size() < sink.size() ? t.size() : sink.size());
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * f.xmlBytes));
}

void BM_WriteXML(benchmark::State& state) {
  Fixture& f = Data();
  static char buffer[4096];
  for (auto _ : state) {
    for (const BenchRecord& r : f.records) {
      char* out = buffer;
      int length = sizeof buffer;
      benchmark::DoNotOptimize(RTDT_WriteXML(&f.reg, "BenchRecord", &r, &out, &length));
    }
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * f.xmlBytes));
}

void BM_ReadXML(benchmark::State& state) {
  Fixture& f = Data();
  BenchRecord r;
  for (auto _ : state) {
    for (const std::string& t : f.xmls) {
      benchmark::DoNotOptimize(RTDT_ReadXML(&f.reg, "BenchRecord", &r, t.c_str()));
    }
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * f.xmlBytes));
}

BENCHMARK(BM_MemoryCopyOfTextBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryCopyOfXmlBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteXML)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadXML)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
