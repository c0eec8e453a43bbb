// Loading a 64 MiB file plain (FileLoad) and digest-prefixed (CryptoLoadDigestFile, which
// checks the SHA-1 of the data) against the same work done by hand (X_Peer): read() of the
// file into a buffer, plus the SHA-1 of the same bytes for the digest load. The files sit in
// the page cache after they are written, so the reads measure the copy, not the disk; every case
// loads its file once before it is timed, so that none finds it evicted (on a busy machine) or
// still being written back where the case before it found it ready. Each
// load runs twice: into a new buffer (what callers usually do: the first touch of 64 MiB of
// fresh memory is part of the cost, on both sides) and into a caller's buffer that is reused.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/digest.h"
#include "core/fileutil.h"

namespace {

constexpr int kFileSize = 64 << 20;
constexpr int kDigestHead = 4 + 20 + 4;  // digest length, SHA-1, data length

std::once_flag gFilesMade;
std::string gFolder;
std::string gPlain;
std::string gDigest;

struct Cleanup {
  ~Cleanup() {
    if (gFolder.empty()) return;
    unlink(gPlain.c_str());
    unlink(gDigest.c_str());
    rmdir(gFolder.c_str());
  }
} gCleanup;

void MakeFiles() {
  std::call_once(gFilesMade, [] {
    char tmpl[] = "/tmp/zqbench.XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    gFolder = tmpl;
    gPlain = gFolder + "/plain.bin";
    gDigest = gFolder + "/digest.bin";
    std::vector<char> data(kFileSize);
    for (int i = 0; i < kFileSize; i++) data[i] = static_cast<char>(i * 2654435761u >> 24);
    if (FileSave(gPlain.c_str(), data.data(), kFileSize) != 0) abort();
    if (CryptoSaveDigestFile(DIGEST_SHA1, gDigest.c_str(), data.data(), kFileSize) != 0) abort();
  });
}

// The peers: open, read() the whole file into the buffer, close; then the SHA-1 of the data
// when asked (the digest file's data follows its 28-byte head).
void ReadByHand(const std::string& path, char* buffer, size_t size, bool digest) {
  int fd = open(path.c_str(), O_RDONLY);
  size_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, buffer + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  if (digest) {
    unsigned char sum[DIGEST_MAX_SIZE];
    int length = sizeof sum;
    CryptoDigest(DIGEST_SHA1, buffer + kDigestHead, kFileSize, sum, &length);
    benchmark::DoNotOptimize(sum);
  }
  benchmark::DoNotOptimize(buffer);
}

template <bool kDigest>
void LoadByHand(benchmark::State& state) {
  MakeFiles();
  const std::string& path = kDigest ? gDigest : gPlain;
  size_t size = kFileSize + (kDigest ? kDigestHead : 0);
  {
    std::vector<char> warm(size);
    ReadByHand(path, warm.data(), size, kDigest);
  }
  for (auto _ : state) {
    char* buffer = static_cast<char*>(malloc(size));
    ReadByHand(path, buffer, size, kDigest);
    free(buffer);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kFileSize));
}

template <bool kDigest>
void LoadByHandIntoBuffer(benchmark::State& state) {
  MakeFiles();
  const std::string& path = kDigest ? gDigest : gPlain;
  std::vector<char> mine(kFileSize + kDigestHead);
  ReadByHand(path, mine.data(), kFileSize + (kDigest ? kDigestHead : 0), kDigest);
  for (auto _ : state) {
    ReadByHand(path, mine.data(), kFileSize + (kDigest ? kDigestHead : 0), kDigest);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kFileSize));
}

// One load as the program does it: into a new buffer (*buffer null) or the caller's.
int Load(bool digest, void** buffer, int* length) {
  return digest ? CryptoLoadDigestFile(DIGEST_SHA1, gDigest.c_str(), buffer, length, nullptr,
                                       nullptr, 0)
                : FileLoad(gPlain.c_str(), buffer, length, nullptr, nullptr, 0);
}

template <bool kDigest>
void LoadNew(benchmark::State& state) {
  MakeFiles();
  for (int warm = 1;; warm = 0) {
    void* buffer = nullptr;
    int length = 0;
    if (Load(kDigest, &buffer, &length) != 0) return state.SkipWithError("load failed");
    free(buffer);
    if (!warm) break;
  }
  for (auto _ : state) {
    void* buffer = nullptr;
    int length = 0;
    if (Load(kDigest, &buffer, &length) != 0) {
      state.SkipWithError("load failed");
      break;
    }
    benchmark::DoNotOptimize(buffer);
    free(buffer);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kFileSize));
}

template <bool kDigest>
void LoadInto(benchmark::State& state) {
  MakeFiles();
  std::vector<char> mine(kFileSize);
  void* buffer = mine.data();
  int length = kFileSize;
  if (Load(kDigest, &buffer, &length) != 0) return state.SkipWithError("load failed");
  for (auto _ : state) {
    buffer = mine.data();
    length = kFileSize;
    if (Load(kDigest, &buffer, &length) != 0) {
      state.SkipWithError("load failed");
      break;
    }
    benchmark::DoNotOptimize(buffer);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kFileSize));
}

BENCHMARK_TEMPLATE(LoadNew, false)->Name("PlainLoad")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(LoadByHand, false)->Name("PlainLoad_Peer")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(LoadInto, false)->Name("PlainLoadIntoBuffer")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(LoadByHandIntoBuffer, false)
    ->Name("PlainLoadIntoBuffer_Peer")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(LoadNew, true)->Name("DigestLoad")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(LoadByHand, true)->Name("DigestLoad_Peer")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(LoadInto, true)->Name("DigestLoadIntoBuffer")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(LoadByHandIntoBuffer, true)
    ->Name("DigestLoadIntoBuffer_Peer")
    ->Unit(benchmark::kMillisecond);

}  // namespace
