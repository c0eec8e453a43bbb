/*
 * Loads banks of sounds from disk and starts them on SDL_mixer channels, with one record per
 * channel. A play runs through Resolve (playlist pick, sound, default volume), then ChooseChannel
 * unless the caller names the channel, then Launch, which fills the record and calls the mixer.
 * Banks live in one list whose order decides which bank answers a name. Busy channels point into
 * those banks, so they are halted before a bank's memory goes. SoundInit has to run before banks
 * are loaded, because SDL_mixer decodes into the open device's format. The mixer's thread reports
 * back through a record's finished flag.
 */
#include "media/sound.h"

#include <ctype.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "core/alloc.h"
#include "core/fileaccess.h"
#include "core/filelookup.h"
#include "core/fileutil.h"
#include "core/gamelog.h"
#include "core/mempool.h"
#include "core/strcopy.h"
#include "datatypes/recordfile.h"

namespace {

// These values hold unless SoundSetConfig replaces them. SoundInit itself may change two of them:
// outputChannels for a one-speaker cabinet and mixChannels when the channel table gets no memory.
struct SoundConfig {
  int outputChannels = 2;
  int mixChannels = 16;
  int frequency = 22050;
  int chunkSize = 4096;
  int format = 0x8010;
};

// count is the length of the channels table and stays 0 without one, so loops over the channels
// then do nothing. bytesPerSecond is a starting value until SoundInit works it out from the opened
// format.
struct SoundState {
  SoundConfig config;
  SoundChannel* channels = nullptr;
  int count = 0;
  int32_t nextId = 0;
  float master = 100.0f;
  float masterScale = 1.0f;  // master / 100
  SoundMasterVolumeHook hook = nullptr;
  List banks{};
  bool banksReady = false;
  int bytesPerSecond = 176400;
};

SoundState gSound;
SoundServices gServices;

void LowerCopy(char* out, const char* in) {
  int n = 0;
  for (; in[n] && n < SOUND_NAME_SIZE - 1; n++) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char above 127 can be.
    out[n] = static_cast<char>(tolower(static_cast<unsigned char>(in[n])));
  }
  out[n] = 0;
}

// The entry name of a file: no folder, cut at the first '.'.
void EntryName(char* out, const char* path) {
  // Example: "hall/sounds/door.open.wav" gives "door". A file such as ".wav" gives an empty name,
  // which both callers refuse.
  const char* base = strrchr(path, '/');
  base = base ? base + 1 : path;
  const char* dot = strchr(base, '.');
  StrCopyRange(out, base, dot ? dot : base + strlen(base), SOUND_NAME_SIZE);
}

// Sets the bank list up on first use, so the bank functions may be called before SoundInit has
// run.
void BanksReady() {
  if (gSound.banksReady) return;
  ListInit(&gSound.banks);
  ListSetAllocator(&gSound.banks, MemAllocSound, MemFree);
  gSound.banksReady = true;
}

// The comparison is exact and stored names are lower case. SoundLoadBank lowers its argument
// first; the other functions taking a bank name pass it on as given, so their callers supply lower
// case.
SoundBank* FindBank(const char* name) {
  BanksReady();
  for (ListNode* n = gSound.banks.head; n; n = n->next) {
    SoundBank* bank = static_cast<SoundBank*>(n->data);
    if (strcmp(bank->name, name) == 0) return bank;
  }
  return nullptr;
}

// Same search as FindBank, but it returns the list node, which SoundUnloadBank needs for unlinking
// and freeing.
ListNode* FindBankNode(const char* name) {
  BanksReady();
  for (ListNode* n = gSound.banks.head; n; n = n->next) {
    if (strcmp(static_cast<SoundBank*>(n->data)->name, name) == 0) return n;
  }
  return nullptr;
}

// ---- Loading -------------------------------------------------------------------------------------

uint32_t Le32(const uint8_t* p) {
  // The top byte is widened to unsigned before the shift, since a value of 128 or more shifted by
  // 24 does not fit a signed int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// SDL's WAVE reader trusts the header it reads (a file with no channels or an odd sample size
// crashes its format conversion), so a RIFF file reaches it only with a sound header SDL can
// play and chunks that lie inside the file. Empty text when it can, else why not.
const char* WaveProblem(const uint8_t* b, int n) {
  if (n < 12 || memcmp(b + 8, "WAVE", 4) != 0) return "not a WAVE file";
  bool fmt = false;
  // Each chunk is a four-byte tag and a four-byte length, followed by its content; the loop runs
  // while a whole chunk header still fits.
  for (int at = 12; at + 8 <= n;) {
    const uint32_t len = Le32(b + at + 4);
    // The length is compared with the bytes left instead of being added to the position, so a huge
    // length cannot overflow. The loop condition keeps n - at - 8 from being negative.
    if (len > static_cast<uint32_t>(n - at - 8)) return "a chunk runs past the end";
    const uint8_t* c = b + at + 8;
    if (memcmp(b + at, "fmt ", 4) == 0) {
      // The fields read below end at byte 16 of the chunk.
      if (len < 16) return "short sound header";
      const uint16_t tag = Le16(c), channels = Le16(c + 2), align = Le16(c + 12),
                     bits = Le16(c + 14);
      const uint32_t rate = Le32(c + 4);
      // In the WAVE format 1 is plain PCM, 2 is Microsoft ADPCM and 0x11 is IMA ADPCM.
      if (tag != 1 && tag != 2 && tag != 0x11) return "unknown sample encoding";
      if (channels < 1 || channels > 2) return "channel count not 1 or 2";
      if (rate < 4000 || rate > 192000) return "sample rate out of 4000..192000";
      // For PCM the block size must match the other fields: 2 channels of 16 bits need an align of
      // 2 * 16 / 8 = 4.
      if (tag == 1 && ((bits != 8 && bits != 16) || align != channels * bits / 8)) {
        return "PCM samples not 8 or 16 bits";
      }
      if (tag != 1 && (bits != 4 || align < 4 * channels || len < 20)) return "bad ADPCM header";
      fmt = true;
    } else if (memcmp(b + at, "data", 4) == 0) {
      // The walk ends at the first data chunk, so the sound header must come before it; whatever
      // follows is not looked at.
      return fmt ? "" : "sound data before its header";
    }
    // Chunks start at even offsets, so an odd length is followed by one pad byte: length 5 moves
    // on by 8 + 5 + 1 = 14.
    at += 8 + static_cast<int>(len) + static_cast<int>(len & 1);
  }
  return "no sound data";
}

// The file's sound decoded by the mixer, or null (logged).
Mix_Chunk* DecodeFile(const char* path) {
  void* data = nullptr;
  int length = 0;
  // Sound files run to megabytes, beyond the pools' largest block.
  if (FileLoad(path, &data, &length, nullptr, nullptr, 0) != 0 || !data) {
    GameLog("Sound file '%s' could not be read\n", path);
    return nullptr;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // A file that does not start with "RIFF" skips the check and goes straight to SDL_mixer, which
  // recognises other formats by itself.
  const char* problem =
      length >= 4 && memcmp(bytes, "RIFF", 4) == 0 ? WaveProblem(bytes, length) : "";
  Mix_Chunk* chunk = nullptr;
  if (problem[0]) {
    GameLog("Sound file '%s' did not decode: %s\n", path, problem);
  } else {
    SDL_RWops* rw = SDL_RWFromConstMem(data, length);
    // The argument 1 makes the mixer close rw. The decoded chunk has its own sample memory, so the
    // file's bytes can be freed afterwards.
    chunk = rw ? Mix_LoadWAV_RW(rw, 1) : nullptr;
    if (!chunk) GameLog("Sound file '%s' did not decode: %s\n", path, SDL_GetError());
  }
  free(data);
  return chunk;
}

// A file that fails to decode is still entered, with a null chunk: its name then resolves, and the
// play functions answer -1 for it.
int AddSoundFile(const char* path, void* user) {
  SoundBank* bank = static_cast<SoundBank*>(user);
  SoundEntry entry{};
  EntryName(entry.name, path);
  if (!entry.name[0]) return -1;
  entry.chunk = DecodeFile(path);
  SoundEntry* old = static_cast<SoundEntry*>(HashTableGet(&bank->sounds, entry.name, nullptr));
  if (old) {
    // A later file with the same entry name replaces the earlier one. Freeing the old chunk here
    // cannot cut off a playing sound, because FillBank works on a bank that is not in the list
    // yet.
    if (old->chunk) Mix_FreeChunk(old->chunk);
    *old = entry;
    return 0;
  }
  if (HashTableInsert(&bank->sounds, entry.name, &entry, sizeof entry) != 0) {
    // No table took the entry, so the chunk has no other owner.
    if (entry.chunk) Mix_FreeChunk(entry.chunk);
    return -1;
  }
  return 0;
}

// An unreadable file still leaves a playlist under its name. previous starts at 0, so with two or
// more names the first pick is never the first line.
int AddPlaylistFile(const char* path, void* user) {
  SoundBank* bank = static_cast<SoundBank*>(user);
  SoundPlaylist list{};
  EntryName(list.name, path);
  if (!list.name[0]) return -1;
  ListInit(&list.names);
  ListSetAllocator(&list.names, MemAllocSound, MemFree);
  if (ListLoadFile(&list.names, path, "#", 0) < 0) {
    GameLog("Sound playlist '%s' could not be read\n", path);
  }
  SoundPlaylist* old =
      static_cast<SoundPlaylist*>(HashTableGet(&bank->playlists, list.name, nullptr));
  if (old) {
    // The old strings go first, then the assignment hands the new list's nodes to the stored
    // record. The local list must therefore not be cleared on this path.
    ListClear(&old->names);
    *old = list;
    return 0;
  }
  if (HashTableInsert(&bank->playlists, list.name, &list, sizeof list) != 0) {
    ListClear(&list.names);
    return -1;
  }
  return 0;
}

// Run over the table before HashTableClear, which knows nothing of the mixer chunk an entry owns.
// Setting the pointer to null keeps a second pass from freeing it again.
int FreeSoundEntry(HashEntry* e, void*) {
  SoundEntry* entry = static_cast<SoundEntry*>(e->value);
  if (entry && entry->chunk) Mix_FreeChunk(entry->chunk);
  if (entry) entry->chunk = nullptr;
  return 0;
}

int FreePlaylist(HashEntry* e, void*) {
  SoundPlaylist* list = static_cast<SoundPlaylist*>(e->value);
  if (list) ListClear(&list->names);
  return 0;
}

// For a bank "hall" this reads hall/sounds, then each direct subfolder of it, then hall/playlists
// and the volume table. A subfolder's sound therefore replaces one of the same name from the top
// folder. Without default_volume.txt the table stays empty and Resolve falls back to 100.
void FillBank(SoundBank* bank) {
  char folder[FILEACCESS_PATH_MAX];
  snprintf(folder, sizeof folder, "%s/%s", bank->name, "sounds");
  FileAccess_WalkFiles("SND", folder, FILEACCESS_RESULT_PATH, AddSoundFile, bank);
  List subs;
  ListInit(&subs);
  ListSetAllocator(&subs, MemAllocSound, MemFree);
  if (FileAccess_ListFolders("SND", folder, FILEACCESS_RESULT_NAME, &subs) > 0) {
    for (ListNode* n = subs.head; n; n = n->next) {
      char sub[FILEACCESS_PATH_MAX];
      snprintf(sub, sizeof sub, "%s/%s/%s", bank->name, "sounds",
               static_cast<const char*>(n->data));
      FileAccess_WalkFiles("SND", sub, FILEACCESS_RESULT_PATH, AddSoundFile, bank);
    }
  }
  ListClear(&subs);
  snprintf(folder, sizeof folder, "%s/%s", bank->name, "playlists");
  FileAccess_WalkFiles("SND", folder, FILEACCESS_RESULT_PATH, AddPlaylistFile, bank);
  char path[FILEACCESS_PATH_MAX];
  if (FileAccess_FindFile("SND", bank->name, "default_volume.txt", path, sizeof path) == 0) {
    FileAccess_LoadHashTable("SND", path, &bank->volumes, MemAllocSound, MemFree);
  }
}

int LoadBank(const char* lowerName, uint32_t owners) {
  SoundBank bank{};
  StrCopyN(bank.name, lowerName, SOUND_NAME_SIZE);
  bank.owners = owners;
  HashTableCreate(&bank.sounds, SOUND_BANK_BUCKETS, MemAllocSound, MemFree);
  HashTableCreate(&bank.playlists, SOUND_BANK_BUCKETS, MemAllocSound, MemFree);
  HashTableCreate(&bank.volumes, SOUND_BANK_BUCKETS, MemAllocSound, MemFree);
  FillBank(&bank);
  // The bank is built in a local record and listed only once filled, so lookups never meet a
  // half-loaded bank. After a successful push the list's record owns the tables, and the local one
  // is dropped without clearing.
  if (!ListPushBack(&gSound.banks, &bank, sizeof bank)) {
    GameLog("Sound bank '%s': no memory for its record\n", lowerName);
    HashTableForEach(&bank.sounds, FreeSoundEntry, nullptr);
    HashTableForEach(&bank.playlists, FreePlaylist, nullptr);
    HashTableClear(&bank.sounds);
    HashTableClear(&bank.playlists);
    HashTableClear(&bank.volumes);
  }
  return 1;
}

// ---- Name resolution ---------------------------------------------------------------------------

const char* PickFrom(SoundPlaylist* list) {
  const int n = list->names.count;
  int pick = 0;
  // Steps 1 to n - 1 places on from the previous pick, so a name never repeats directly. With n =
  // 4 and previous = 1 the sums are 2, 3 and 4, giving picks 2, 3 and 0. The test for n >= 2 also
  // avoids a modulo by zero.
  if (n >= 2) pick = (list->previous + 1 + rand() % (n - 1)) % n;
  list->previous = pick;
  return ListStringAt(&list->names, pick);
}

// The sound a play of name starts: playlist pick, sound lookup, default volume.
SoundEntry* Resolve(const char* name, float* volume, SoundBank** bankOut) {
  if (!name) return nullptr;
  BanksReady();
  // The pick advances the playlist here, even if the play later finds no channel. The result is
  // then looked up as a sound only, so a playlist cannot name another playlist.
  const char* picked = SoundPlaylistPick(name);
  if (!picked) return nullptr;
  // The search covers the banks in list order, not just the one that held the playlist, and the
  // first one with the sound wins. An entry without a chunk also ends it.
  for (ListNode* n = gSound.banks.head; n; n = n->next) {
    SoundBank* bank = static_cast<SoundBank*>(n->data);
    SoundEntry* entry = static_cast<SoundEntry*>(HashTableGet(&bank->sounds, picked, nullptr));
    if (!entry) continue;
    // Exactly -1.0 asks for the default; other volumes pass through unchanged. The default is
    // looked up in the bank that supplied the sound.
    if (volume && *volume == -1.0f) {
      const char* text = HashTableGetString(&bank->volumes, entry->name);
      *volume = text ? static_cast<float>(atof(text)) : 100.0f;
    }
    if (bankOut) *bankOut = bank;
    return entry;
  }
  return nullptr;
}

// Ids run from 0 to SOUND_PLAY_ID_LAST and then start again at 0, so they never become -1, the
// mark of a free channel.
int32_t TakePlayId() {
  const int32_t id = gSound.nextId;
  gSound.nextId = id >= SOUND_PLAY_ID_LAST ? 0 : id + 1;
  return id;
}

// The halt must come first: it makes the mixer call the finished hook, which sets the flag that
// the release then clears. In the other order the flag would survive and the next SoundUpdate
// would release the new sound.
void Steal(SoundChannel* ch, int index) {
  Mix_HaltChannel(index);
  SoundChannelRelease(ch);
}

// The channel choice of the play operations; -1 when none. honourReserved: the reserved field
// keeps a channel out of every step (SoundPlay), else it is not looked at (SoundPlayAt).
int ChooseChannel(int32_t mask, int priority, bool honourReserved) {
  // Unsigned, so bit 31 of the mask works like the others; a mask of -1 covers the first 32
  // channels. Channels from 32 on have bit 0 and never match.
  const uint32_t m = static_cast<uint32_t>(mask);
  for (int i = 0; i < gSound.count; i++) {
    SoundChannel* ch = &gSound.channels[i];
    if (!(ch->bit & m)) continue;
    if (ch->playId == -1 && (!honourReserved || ch->reserved == 0)) return i;
  }
  // With no free channel, takes the first in index order whose priority is lower than asked, which
  // need not be the lowest of them.
  for (int i = 0; i < gSound.count; i++) {
    SoundChannel* ch = &gSound.channels[i];
    if (!(ch->bit & m) || (honourReserved && ch->reserved == 1)) continue;
    if (ch->priority < priority) return i;
  }
  // Last resort: among channels of equal priority, the one that has played longest. Because of >=,
  // a tie goes to the higher index: frames 10, 30, 30 choose the third. Channels of higher
  // priority are never taken.
  int best = -1;
  for (int i = 0; i < gSound.count; i++) {
    SoundChannel* ch = &gSound.channels[i];
    if (!(ch->bit & m) || (honourReserved && ch->reserved == 1)) continue;
    if (ch->priority == priority && (best < 0 || ch->frames >= gSound.channels[best].frames)) {
      best = i;
    }
  }
  return best;
}

// Fills the record of a started sound and hands the chunk to the mixer; the play id.
int Launch(int index, SoundBank* bank, SoundEntry* entry, float volume, int loops, int priority,
           int is3d, Mix_Chunk* chunk) {
  SoundChannel* ch = &gSound.channels[index];
  ch->playId = TakePlayId();
  ch->volume = volume;
  ch->effVolume = volume;
  ch->priority = priority;
  ch->loops = loops;
  ch->frames = 0;
  ch->ramp.to = -1.0f;
  ch->is3d = is3d;
  ch->bank = bank;
  ch->sound = entry;
  ch->mixVolume = SoundMixerVolume(volume);
  ch->mixLeft = -1;
  // The volume is set before the start, so the first samples are not mixed at the level of the
  // channel's previous sound.
  Mix_Volume(index, ch->mixVolume);
  if (Mix_PlayChannelTimed(index, chunk, loops, -1) < 0) {
    GameLog("Mix_PlayChannelTimed() err: %s\n", SDL_GetError());
  }
  return ch->playId;
}

// Starts a chosen channel with its own copy of the chunk.
int ChannelStart(int index, SoundBank* bank, SoundEntry* entry, float volume, int loops,
                 int priority, int offsetSeconds) {
  SoundChannel* ch = &gSound.channels[index];
  // These copy only the chunk's header; both still point at the entry's samples, so they must not
  // be freed and stay valid only while the bank is loaded. The mixer keeps the pointer it is
  // given, hence copies inside the channel record and not on the stack.
  ch->playing = *entry->chunk;
  ch->saved = *entry->chunk;
  if (offsetSeconds > 0) {
    // Example: 3 seconds at 176400 bytes a second skip 529200 bytes. The 64-bit product cannot
    // overflow. An offset at or beyond the end is ignored and the sound starts at its beginning.
    const int64_t bytes = static_cast<int64_t>(offsetSeconds) * SoundBytesPerSecond();
    if (bytes < static_cast<int64_t>(ch->playing.alen)) {
      ch->playing.abuf += bytes;
      ch->playing.alen -= static_cast<Uint32>(bytes);
    }
  }
  // The mixer loops over the shortened copy; restore asks SoundUpdate to put the full one back, so
  // later passes start at the beginning. Counts other than -1 and -2 become a single play.
  if (loops == -2) {
    ch->restore = 1;
    loops = -1;
  } else if (loops != -1) {
    loops = 0;
  }
  return Launch(index, bank, entry, volume > 100.0f ? 100.0f : (volume < 0.0f ? 0.0f : volume),
                loops, priority, 0, &ch->playing);
}

}  // namespace

SoundServices* SoundGetServices() { return &gServices; }

// ---- Set-up and shutdown -------------------------------------------------------------------------

void SoundSetConfig(int outputChannels, int mixChannels, int frequency, int chunkSize, int format) {
  // Only stored here; the device takes these values when SoundInit opens it.
  gSound.config = SoundConfig{outputChannels, mixChannels, frequency, chunkSize, format};
}

int SoundInit() {
  int cabinetType = 0;
  const char* info =
      gServices.systemInfoGet ? gServices.systemInfoGet("SysInfoGameCabinetType") : nullptr;
  if (info && info[0]) {
    char text[16];
    StrCopyN(text, info, sizeof text);
    cabinetType = atoi(text);
  }
  // No optional decoders are requested, so 0 is the expected answer.
  if (Mix_Init(0) != 0) {
    GameLog("Mix_Init() err: %s\n", SDL_GetError());
    return -1;
  }
  // Changed before the device is opened; c below refers to the same record and sees the new value.
  if (cabinetType == SOUND_CABINET_MONO) gSound.config.outputChannels = 1;
  const SoundConfig& c = gSound.config;
  if (Mix_OpenAudio(c.frequency, static_cast<Uint16>(c.format), c.outputChannels, c.chunkSize) !=
      0) {
    GameLog("Mix_OpenAudio() err: %s\n", SDL_GetError());
    return -1;
  }
  const int opened = Mix_AllocateChannels(c.mixChannels);
  if (opened != c.mixChannels) {
    GameLog("Mix_AllocateChannels() err: %s - Tried to open %d channels, but opened %d\n",
            SDL_GetError(), c.mixChannels, opened);
    return -1;
  }
  // The device may have opened in another format than asked, so the real one is queried. If the
  // query fails, the requested values stay in place.
  int frequency = c.frequency, channels = c.outputChannels;
  uint16_t format = static_cast<uint16_t>(c.format);
  SoundQuerySpec(&frequency, &format, &channels);
  // The low byte of an SDL audio format is its bits per sample. Format 0x8010 with 2 channels
  // gives 2 * (16 / 8) = 4 bytes a frame, and at 22050 Hz 88200 bytes a second.
  const int frame = channels * ((format & 0xFF) / 8);
  gSound.bytesPerSecond = frequency * (frame > 0 ? frame : 1);
  gSound.channels =
      static_cast<SoundChannel*>(MemAllocSound(sizeof(SoundChannel) * (c.mixChannels + 0u)));
  if (!gSound.channels) {
    GameLog("MemAllocSound() FAILED\n");
    gSound.config.mixChannels = 0;
    gSound.count = 0;
    return -1;
  }
  // The zeroing has to precede SoundChannelRelease, which reads the reserved field to decide
  // whether to keep it.
  memset(gSound.channels, 0, sizeof(SoundChannel) * c.mixChannels);
  gSound.count = c.mixChannels;
  for (int i = 0; i < gSound.count; i++) {
    SoundChannel* ch = &gSound.channels[i];
    SoundChannelRelease(ch);
    // A shift by 32 or more is undefined. Channels without a bit can be started only through
    // SoundPlayOnChannel.
    ch->bit = i < SOUND_MASK_CHANNELS ? 1u << i : 0u;
  }
  BanksReady();
  ListClear(&gSound.banks);
  // Installed once the table is complete, because the hook writes into it from the mixer's thread.
  Mix_ChannelFinished(SoundChannelFinished);
  return 1;
}

void SoundShutdown() {
  if (gSound.channels) Mix_HaltChannel(-1);
  BanksReady();
  // Each unload removes the head, so the loop ends. This runs before Mix_CloseAudio, while the
  // chunks can still be freed through an open mixer.
  while (gSound.banks.head) {
    SoundUnloadBank(static_cast<SoundBank*>(gSound.banks.head->data)->name);
  }
  ListClear(&gSound.banks);
  if (gSound.channels) {
    // The hook goes before the table is freed; otherwise the mixer's thread could still mark a
    // record in released memory.
    Mix_ChannelFinished(nullptr);
    MMS_Free(gSound.channels);
    gSound.channels = nullptr;
    gSound.count = 0;
    Mix_CloseAudio();
  }
}

void SoundReset() { SoundFreeUnownedBanks(); }

// The percentage is not clamped. Playing channels are not touched here: the new scale counts when
// SoundMixerVolume is next called for them.
void SoundSetMasterVolume(float percent) {
  gSound.master = percent;
  gSound.masterScale = percent / 100.0f;
  if (gSound.hook) gSound.hook(percent);
}

float SoundGetMasterVolume() { return gSound.master; }

void SoundSetMasterVolumeHook(SoundMasterVolumeHook hook) { gSound.hook = hook; }

int SoundQuerySpec(int* frequency, uint16_t* format, int* channels) {
  int f = 0, c = 0;
  Uint16 fmt = 0;
  // On failure the caller's variables are left as they were, which SoundInit relies on.
  if (Mix_QuerySpec(&f, &fmt, &c) == 0) {
    GameLog("Mix_QuerySpec() err: %s\n", SDL_GetError());
    return 0;
  }
  if (frequency) *frequency = f;
  if (format) *format = fmt;
  if (channels) *channels = c;
  return 1;
}

int SoundBytesPerSecond() { return gSound.bytesPerSecond; }

int SoundMixerVolume(float volume) {
  // Example at full master volume: 33 percent gives 42.24, which becomes 43. Rounding up keeps a
  // very small volume audible: 0.5 percent gives 0.64, so 1.
  const float m = volume > 100.0f ? 128.0f : (volume < 0.0f ? 0.0f : volume / 100.0f * 128.0f);
  // ceilf, then truncation to an integer: a fraction above a whole number rounds up, below 0
  // the truncation already is the ceiling.
  const float v = m * gSound.masterScale;
  const int t = static_cast<int>(v);
  return static_cast<float>(t) < v ? t + 1 : t;
}

// ---- Banks ---------------------------------------------------------------------------------------

int SoundLoadBank(const char* name, uint32_t ownerBits) {
  if (!name) return -1;
  char lower[SOUND_NAME_SIZE];
  LowerCopy(lower, name);
  SoundBank* bank = FindBank(lower);
  if (bank) {
    // A bank already loaded is not read again; it just gains the new owners.
    bank->owners |= ownerBits;
    return 1;
  }
  return LoadBank(lower, ownerBits);
}

// Owner bits are not checked: the bank goes even if somebody still holds it. SoundFreeUnownedBanks
// is the call that respects them.
int SoundUnloadBank(const char* name) {
  if (!name) return -1;
  ListNode* node = FindBankNode(name);
  if (!node) return -1;
  SoundBank* bank = static_cast<SoundBank*>(node->data);
  // Channels playing from this bank are halted first, since the mixer still reads the samples and
  // the records point at the bank and its entries.
  for (int i = 0; i < gSound.count; i++) {
    SoundChannel* ch = &gSound.channels[i];
    if (ch->playId != -1 && ch->bank && strcmp(ch->bank->name, bank->name) == 0) {
      Steal(ch, i);
    }
  }
  // Chunks and playlist strings are released while the tables can still be walked; clearing the
  // tables first would lose the pointers to them.
  HashTableForEach(&bank->sounds, FreeSoundEntry, nullptr);
  HashTableForEach(&bank->playlists, FreePlaylist, nullptr);
  HashTableClear(&bank->sounds);
  HashTableClear(&bank->playlists);
  HashTableClear(&bank->volumes);
  ListUnlink(&gSound.banks, node);
  ListNodeFree(node);
  return 1;
}

int SoundReloadBank(const char* name) {
  if (!name) return -1;
  SoundBank* bank = FindBank(name);
  if (!bank) return -1;
  // Owners and name are copied out because the unload frees the record, and name itself may point
  // into it. The bank returns at the end of the list, so other banks with the same sound or
  // playlist name now come before it.
  const uint32_t owners = bank->owners;
  char keep[SOUND_NAME_SIZE];
  StrCopyN(keep, bank->name, sizeof keep);
  SoundUnloadBank(keep);
  return LoadBank(keep, owners);
}

// Only drops the bits. A bank left without owners stays loaded until SoundFreeUnownedBanks runs,
// for example through SoundReset.
int SoundBankReleaseOwner(const char* name, uint32_t bits) {
  SoundBank* bank = name ? FindBank(name) : nullptr;
  if (!bank) return -1;
  bank->owners &= ~bits;
  return 0;
}

int SoundReleaseOwnerAll(uint32_t bits) {
  BanksReady();
  for (ListNode* n = gSound.banks.head; n; n = n->next) {
    static_cast<SoundBank*>(n->data)->owners &= ~bits;
  }
  return 0;
}

int SoundFreeUnownedBanks() {
  BanksReady();
  ListNode* n = gSound.banks.head;
  while (n) {
    // The next node is read first, as the unload may free the current one.
    ListNode* next = n->next;
    SoundBank* bank = static_cast<SoundBank*>(n->data);
    if (bank->owners == 0) SoundUnloadBank(bank->name);
    n = next;
  }
  return 0;
}

int SoundBankIsLoaded(const char* name) { return name && FindBank(name) ? 1 : 0; }

// Both lists get one element per bank in the same order. A mask is stored as the pointer value
// itself with size 0, so readers convert the pointer back to a number and never follow it.
int SoundListBanks(List* names, List* masks) {
  if (!names) return -1;
  BanksReady();
  for (ListNode* n = gSound.banks.head; n; n = n->next) {
    SoundBank* bank = static_cast<SoundBank*>(n->data);
    ListPushString(names, bank->name);
    if (masks)
      ListPushBack(masks, reinterpret_cast<void*>(static_cast<uintptr_t>(bank->owners)), 0);
  }
  return gSound.banks.count;
}

// fn gets the live record and must not unload that bank, because the loop reads the node's next
// pointer after the call.
int SoundForEachBank(SoundBankFn fn) {
  if (!fn) return 0;
  BanksReady();
  for (ListNode* n = gSound.banks.head; n; n = n->next) fn(static_cast<SoundBank*>(n->data), 0);
  return 0;
}

// Walks the buckets directly so that fn can be told the bucket index. fn must not remove the
// playlist it is given, since e->next is read afterwards.
static void PlaylistsOf(SoundBank* bank, SoundPlaylistFn fn) {
  for (int b = 0; b < bank->playlists.bucketCount; b++) {
    for (HashEntry* e = bank->playlists.buckets[b]; e; e = e->next) {
      fn(static_cast<SoundPlaylist*>(e->value), b);
    }
  }
}

int SoundForEachPlaylist(SoundPlaylistFn fn) {
  if (!fn) return 0;
  BanksReady();
  for (ListNode* n = gSound.banks.head; n; n = n->next) {
    PlaylistsOf(static_cast<SoundBank*>(n->data), fn);
  }
  return 0;
}

int SoundForEachPlaylistInBank(const char* bankName, SoundPlaylistFn fn) {
  if (!fn || !bankName) return 0;
  SoundBank* bank = FindBank(bankName);
  if (bank) PlaylistsOf(bank, fn);
  return 0;
}

// The first bank with such a playlist decides. A picked string belongs to that playlist and is
// valid only while its bank stays loaded.
const char* SoundPlaylistPick(const char* name) {
  if (!name) return nullptr;
  BanksReady();
  for (ListNode* n = gSound.banks.head; n; n = n->next) {
    SoundBank* bank = static_cast<SoundBank*>(n->data);
    SoundPlaylist* list =
        static_cast<SoundPlaylist*>(HashTableGet(&bank->playlists, name, nullptr));
    if (list) return PickFrom(list);
  }
  return name;
}

// ---- Playing -------------------------------------------------------------------------------------

int SoundPlay(const char* name, int32_t mask, float volume, int loops, int priority, int offset) {
  if (!gSound.channels) return -1;
  SoundBank* bank = nullptr;
  // The sound is resolved before a channel is chosen, so an unknown or undecodable name never
  // stops another sound.
  SoundEntry* entry = Resolve(name, &volume, &bank);
  if (!entry || !entry->chunk) return -1;
  const int index = ChooseChannel(mask, priority, true);
  if (index < 0) return -1;
  SoundChannel* ch = &gSound.channels[index];
  if (ch->playId != -1) Steal(ch, index);
  // Steal clears attached, so a channel taken from another sound also loses its old position.
  if (!ch->attached) ch->position = Vec3{0.0f, 0.0f, 0.0f};
  return ChannelStart(index, bank, entry, volume, loops, priority, offset);
}

int SoundPlayOnChannel(const char* name, int channel, float volume, int loops, int priority,
                       float offset) {
  SoundChannel* ch = SoundGetChannel(channel);
  if (!ch) return -1;
  SoundBank* bank = nullptr;
  SoundEntry* entry = Resolve(name, &volume, &bank);
  if (!entry || !entry->chunk) return -1;
  // The channel is taken whatever its priority or reservation; mask and choice rules do not apply
  // here.
  if (ch->playId != -1) Steal(ch, channel);
  // The fraction of the offset is dropped: 2.9 starts at second 2.
  return ChannelStart(channel, bank, entry, volume, loops, priority, static_cast<int>(offset));
}

int SoundPlayAt(const char* name, int32_t mask, float volume, int loops, int priority, float x,
                float y, float z) {
  if (!gSound.channels) return -1;
  SoundBank* bank = nullptr;
  SoundEntry* entry = Resolve(name, &volume, &bank);
  if (!entry || !entry->chunk) return -1;
  const int index = ChooseChannel(mask, priority, false);
  if (index < 0) return -1;
  SoundChannel* ch = &gSound.channels[index];
  if (ch->playId != -1) Steal(ch, index);
  ch->position = Vec3{x, y, z};
  // Positioned sounds have no offset, so the mixer plays the bank's own chunk and no copy is made.
  return Launch(index, bank, entry, volume, loops, priority, 1, entry->chunk);
}

// Sounds already running on the selected channels carry on; the value matters when SoundPlay next
// looks for a channel.
void SoundSelectChannels(int32_t mask, int value) {
  for (int i = 0; i < gSound.count; i++) {
    if (gSound.channels[i].bit & static_cast<uint32_t>(mask)) gSound.channels[i].reserved = value;
  }
}

void SoundChannelMarkFinished(int index) {
  SoundChannel* ch = SoundGetChannel(index);
  // Called from the mixer's thread, where SDL_mixer functions must not be used, so it only raises
  // a flag. The atomic store makes it visible to the main thread.
  if (ch) __atomic_store_n(&ch->finished, 1, __ATOMIC_RELEASE);
}

void SoundChannelFinished(int channel) { SoundChannelMarkFinished(channel); }

// Resets the record only and does not stop the mixer, so a sound still playing must be halted
// first, as Steal does.
void SoundChannelRelease(SoundChannel* ch) {
  ch->playId = -1;
  __atomic_store_n(&ch->finished, 0, __ATOMIC_RELEASE);
  ch->volume = 0.0f;
  ch->effVolume = 0.0f;
  ch->priority = 0;
  ch->loops = 0;
  ch->frames = 0;
  // A reservation of 1 outlives the sound; other values fall back to 0.
  if (ch->reserved != 1) ch->reserved = 0;
  ch->ramp.to = -1.0f;
  ch->is3d = 0;
  ch->attached = 0;
  ch->objectId = 0;
  ch->listener = 0;
  ch->bank = nullptr;
  ch->sound = nullptr;
  ch->mixVolume = -1;
  ch->mixLeft = -1;
}

SoundChannel* SoundGetChannel(int index) {
  if (!gSound.channels || index < 0 || index >= gSound.count) return nullptr;
  return &gSound.channels[index];
}

int SoundGetChannelCount() { return gSound.channels ? gSound.count : 0; }

// Ids out of range become 0, which keeps negative ids, and so the free mark -1, out of
// circulation.
void SoundSetNextPlayId(int32_t id) { gSound.nextId = id < 0 || id > SOUND_PLAY_ID_LAST ? 0 : id; }
