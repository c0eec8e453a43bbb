// Loading a 64 MiB file plain (FileLoad) and digest-prefixed (CryptoLoadDigestFile, which
// checks the SHA-1 of the data) against a bare read() of the same file into a ready buffer,
// the most this machine can do; and SHA-1 throughput alone. The files sit in the page cache
// after they are written, so the reads measure the copy, not the disk. Each load runs twice:
// into a new buffer (what callers usually do: the first touch of 64 MiB of fresh memory is
// part of the cost) and into a caller's buffer that is reused, as the bare read's is.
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

void BareRead(benchmark::State& state) {
  MakeFiles();
  std::vector<char> buffer(kFileSize);
  for (auto _ : state) {
    int fd = open(gPlain.c_str(), O_RDONLY);
    size_t done = 0;
    while (done < buffer.size()) {
      ssize_t n = read(fd, buffer.data() + done, buffer.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kFileSize));
}
BENCHMARK(BareRead)->Unit(benchmark::kMillisecond);

void PlainLoad(benchmark::State& state) {
  MakeFiles();
  for (auto _ : state) {
    void* buffer = nullptr;
    int length = 0;
    if (FileLoad(gPlain.c_str(), &buffer, &length, nullptr, nullptr, 0) != 0) {
      state.SkipWithError("load failed");
      break;
    }
    benchmark::DoNotOptimize(buffer);
    free(buffer);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kFileSize));
}
BENCHMARK(PlainLoad)->Unit(benchmark::kMillisecond);

void PlainLoadIntoBuffer(benchmark::State& state) {
  MakeFiles();
  std::vector<char> mine(kFileSize);
  for (auto _ : state) {
    void* buffer = mine.data();
    int length = kFileSize;
    if (FileLoad(gPlain.c_str(), &buffer, &length, nullptr, nullptr, 0) != 0) {
      state.SkipWithError("load failed");
      break;
    }
    benchmark::DoNotOptimize(buffer);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kFileSize));
}
BENCHMARK(PlainLoadIntoBuffer)->Unit(benchmark::kMillisecond);

void DigestLoad(benchmark::State& state) {
  MakeFiles();
  for (auto _ : state) {
    void* buffer = nullptr;
    int length = 0;
    if (CryptoLoadDigestFile(DIGEST_SHA1, gDigest.c_str(), &buffer, &length, nullptr, nullptr,
                             0) != 0) {
      state.SkipWithError("load failed");
      break;
    }
    benchmark::DoNotOptimize(buffer);
    free(buffer);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kFileSize));
}
BENCHMARK(DigestLoad)->Unit(benchmark::kMillisecond);

void DigestLoadIntoBuffer(benchmark::State& state) {
  MakeFiles();
  std::vector<char> mine(kFileSize);
  for (auto _ : state) {
    void* buffer = mine.data();
    int length = kFileSize;
    if (CryptoLoadDigestFile(DIGEST_SHA1, gDigest.c_str(), &buffer, &length, nullptr, nullptr,
                             0) != 0) {
      state.SkipWithError("load failed");
      break;
    }
    benchmark::DoNotOptimize(buffer);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kFileSize));
}
BENCHMARK(DigestLoadIntoBuffer)->Unit(benchmark::kMillisecond);

void Sha1(benchmark::State& state) {
  std::vector<char> data(static_cast<size_t>(state.range(0)), 'q');
  unsigned char digest[DIGEST_MAX_SIZE];
  for (auto _ : state) {
    int length = sizeof digest;
    CryptoDigest(DIGEST_SHA1, data.data(), static_cast<int>(data.size()), digest, &length);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Sha1)->Arg(4096)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
