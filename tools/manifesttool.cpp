// Writes the file-test manifest of a data set: every regular file under the given folders with
// its size and its SHA-1 digest, enciphered for the file's path under the key material of a
// file-test key file, as one compressed, enciphered manifest file (the game reads the manifests
// of its install folder's "efilemaps"). The paths are listed as the folders are given, so give
// them as the game will open them (its install folder's absolute path).
//   manifesttool KEYFILE OUTFILE FOLDER... [--skip PATH]...
// A skipped path is left out (a file the game itself writes into the data set), and so is an
// empty file (the file test takes no digest of nothing). The listing is sorted; entries name no
// locale and no language, so they are tested whatever the game's.
// Exit status 0, or 1 with a message on standard error (nothing written).
#include <openssl/crypto.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/cipher.h"
#include "core/digest.h"
#include "core/filetest.h"

namespace fs = std::filesystem;

namespace {

int Fail(const std::string& message) {
  fprintf(stderr, "manifesttool: %s\n", message.c_str());
  return 1;
}

// The regular files under folder (symbolic links followed), less the skipped paths.
bool ListFiles(const std::string& folder, const std::vector<std::string>& skip,
               std::vector<std::string>* out) {
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::follow_directory_symlink,
                                      error);
  if (error) return false;
  for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) return false;
    if (!it->is_regular_file(error)) continue;
    const std::string path = it->path().string();
    if (std::find(skip.begin(), skip.end(), path) == skip.end()) out->push_back(path);
  }
  return !error;
}

// The manifest line of one file: "path,size,digest,,"; empty for an empty file.
bool Line(const std::string& path, std::string* line) {
  line->clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream content;
  if (in.peek() == std::ifstream::traits_type::eof()) return in.eof();
  content << in.rdbuf();
  if (!content || in.bad()) return false;
  const std::string data = content.str();
  if (data.size() > 0x7fffffffu) return false;
  uint8_t digest[FILETEST_DIGEST_SIZE];
  if (FileAccess_FileTestDigest(path.c_str(), data.data(), static_cast<int>(data.size()), digest) !=
      0) {
    return false;
  }
  char hex[2 * FILETEST_DIGEST_SIZE + 1];
  if (CryptoHexEncode(digest, FILETEST_DIGEST_SIZE, hex, sizeof hex, 0) != 0) return false;
  *line = path + "," + std::to_string(data.size()) + "," + hex + ",,\n";
  return true;
}

// The text compressed and enciphered with its length in front, as the manifest reader takes it.
int WriteManifest(const std::string& path, const std::string& text, const uint8_t* key,
                  const uint8_t* iv) {
  CipherZip* zip = static_cast<CipherZip*>(calloc(1, sizeof(CipherZip)));
  if (!zip) return CRYPTO_FAILED;
  int rc = CryptoZipOpen(zip, 0, CIPHER_AES256_CBC, path.c_str(), key, 32, iv, 16);
  if (rc == CRYPTO_OK) {
    const uint32_t size = static_cast<uint32_t>(text.size());
    const uint8_t word[4] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                             static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
    int n = 4;
    rc = CryptoZipWrite(zip, word, &n);
    n = static_cast<int>(text.size());
    if (rc == CRYPTO_OK && n > 0) rc = CryptoZipWrite(zip, text.data(), &n);
    const int closed = CryptoZipClose(zip);
    if (rc == CRYPTO_OK) rc = closed;
  }
  free(zip);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> folders, skip;
  for (int i = 3; i < argc; i++) {
    if (strcmp(argv[i], "--skip") == 0) {
      if (++i >= argc) return Fail("--skip needs a path");
      skip.push_back(argv[i]);
    } else {
      folders.push_back(argv[i]);
    }
  }
  if (argc < 4 || folders.empty()) {
    fprintf(stderr, "usage: manifesttool KEYFILE OUTFILE FOLDER... [--skip PATH]...\n");
    return 1;
  }
  const std::string keyFile = argv[1], outFile = argv[2];

  uint8_t* keys = nullptr;
  int keyLength = 0;
  int rc = CryptoReadKeyFile(keyFile.c_str(), &keys, &keyLength);
  if (rc != 0) {
    return Fail("cannot read the key file " + keyFile + " (code " + std::to_string(rc) +
                "; it must be its owner's alone)");
  }
  if (keyLength != FILETEST_KEY_FILE_SIZE) {
    OPENSSL_cleanse(keys, static_cast<size_t>(keyLength));
    free(keys);
    return Fail("the key file " + keyFile + " has " + std::to_string(keyLength) + " bytes, not " +
                std::to_string(FILETEST_KEY_FILE_SIZE));
  }
  uint8_t manifestKey[32], manifestIv[16];
  memcpy(manifestKey, keys, sizeof manifestKey);
  memcpy(manifestIv, keys + 32, sizeof manifestIv);
  FileAccess_SetFileTestKeys(keys, keys + 32, keys + 48, keys + 560);
  OPENSSL_cleanse(keys, static_cast<size_t>(keyLength));
  free(keys);

  int result = 0;
  std::vector<std::string> files;
  for (const std::string& folder : folders) {
    if (!ListFiles(folder, skip, &files)) {
      result = Fail("cannot list the folder " + folder);
      break;
    }
  }
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  std::string text;
  size_t listed = 0;
  for (size_t i = 0; result == 0 && i < files.size(); i++) {
    std::string line;
    if (!Line(files[i], &line)) {
      result = Fail("cannot read or digest " + files[i]);
      break;
    }
    if (!line.empty()) listed++;
    text += line;
  }
  if (result == 0) {
    rc = WriteManifest(outFile, text, manifestKey, manifestIv);
    if (rc != CRYPTO_OK) {
      remove(outFile.c_str());
      result = Fail("cannot write " + outFile + " (code " + std::to_string(rc) + ")");
    }
  }
  if (result == 0) {
    printf("manifesttool: %zu files listed in %s (%zu empty ones left out)\n", listed,
           outFile.c_str(), files.size() - listed);
  }
  FileAccess_SetFileTestKeys(nullptr, nullptr, nullptr, nullptr);
  OPENSSL_cleanse(manifestKey, sizeof manifestKey);
  OPENSSL_cleanse(manifestIv, sizeof manifestIv);
  return result;
}
