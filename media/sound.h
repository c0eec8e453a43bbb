// The sound layer: the program's one user of SDL_mixer. Opens the audio device, keeps one record
// per mixing channel, loads sound banks (sounds, playlists and default volumes) from the data
// category "SND" and starts sounds on channels chosen by a channel mask and a priority, stealing
// busy channels when none is free. Every started sound gets a play id. The operations on playing
// channels (stop, volume ramps, pan, 3D position, objects, the frame step) are in
// media/soundchannel.h; both share the records declared here.
// Depends on: SDL_mixer, core (pools, hash tables, lists, ramps, the file layer, the game log),
// datatypes/recordfile (key/value tables of the data categories); the cabinet type only through
// SoundServices.
#pragma once
#include <SDL/SDL_mixer.h>
#include <stdint.h>

#include "core/hashtable.h"
#include "core/list.h"
#include "core/ramp.h"
#include "core/vecmath.h"

enum {
  SOUND_NAME_SIZE = 64,  // names keep at most 63 characters
  SOUND_BANK_BUCKETS = 512,
  SOUND_MASK_CHANNELS = 32,  // channels 32 and above have the bit 0
  SOUND_PLAY_ID_LAST = 0x7ffffffe,
  SOUND_DUMP_SIZE = 4096,
  SOUND_CABINET_MONO = 11,  // "SysInfoGameCabinetType" of a cabinet with one speaker
};

struct SoundEntry {
  char name[SOUND_NAME_SIZE];  // the file name without folder, cut at its first '.'
  Mix_Chunk* chunk;            // owned; null when the file did not decode
};

struct SoundPlaylist {
  char name[SOUND_NAME_SIZE];
  List names;        // sound names in file order (owned strings)
  int32_t previous;  // index of the previous pick
};

struct SoundBank {
  char name[SOUND_NAME_SIZE];  // lower case
  HashTable sounds;            // name -> SoundEntry
  HashTable playlists;         // name -> SoundPlaylist
  HashTable volumes;           // sound name -> volume text ("default_volume.txt")
  uint32_t owners;             // the bank stays loaded while any bit is set
};

struct SoundChannel {
  int32_t playId;    // -1: free
  int32_t finished;  // non-zero: released at the next SoundUpdate (set by the mixer's thread)
  float volume;      // percent, as asked
  float effVolume;   // after the 3D attenuation
  int32_t priority;
  uint32_t bit;  // 1 << index (0 from 32 on)
  int32_t loops;
  int32_t frames;  // SoundUpdate passes since the start
  Ramp ramp;       // ramp.to is -1.0 while no ramp runs
  Vec3 position;
  int32_t is3d;
  int32_t attached;
  uint32_t objectId;
  int32_t listener;   // camera slot 0..7
  int32_t reserved;   // 1: SoundPlay never chooses the channel
  Mix_Chunk playing;  // the copy the mixer plays
  Mix_Chunk saved;    // the unchanged copy
  int32_t restore;    // 1: copy saved over playing at the next SoundUpdate
  SoundBank* bank;
  SoundEntry* sound;
  // The volume and the panning's left level the mixer was last given for this start (-1: none
  // yet; a start clears the mixer's panning): each hand-over takes the audio lock, so the frame
  // step gives only what changed.
  int32_t mixVolume;
  int32_t mixLeft;
};

// What the sound layer asks of the layers above it. systemInfoGet answers a system-information
// key ("SysInfoGameCabinetType"); null (or a null answer) means no cabinet type: stereo.
struct SoundServices {
  const char* (*systemInfoGet)(const char* key);
};
SoundServices* SoundGetServices();

// Set-up and shutdown.
void SoundSetConfig(int outputChannels, int mixChannels, int frequency, int chunkSize, int format);
// Start-up step "SoundInit()": 1, or -1 on failure (logged).
int SoundInit();
// Halts every channel, unloads every bank, frees the channel table, closes the audio device.
void SoundShutdown();
// The world reset: frees the banks no owner keeps.
void SoundReset();
void SoundSetMasterVolume(float percent);
float SoundGetMasterVolume();
typedef void (*SoundMasterVolumeHook)(float percent);
void SoundSetMasterVolumeHook(SoundMasterVolumeHook hook);
// Asks the mixer for the format it opened (any output null); 1, or 0 logged when not open.
int SoundQuerySpec(int* frequency, uint16_t* format, int* channels);

// Banks.
int SoundLoadBank(const char* name, uint32_t ownerBits);
int SoundUnloadBank(const char* name);
int SoundReloadBank(const char* name);
int SoundBankReleaseOwner(const char* name, uint32_t bits);
int SoundReleaseOwnerAll(uint32_t bits);
int SoundFreeUnownedBanks();
int SoundBankIsLoaded(const char* name);
int SoundListBanks(List* names, List* masks);
typedef void (*SoundBankFn)(SoundBank* bank, int unused);
typedef void (*SoundPlaylistFn)(SoundPlaylist* playlist, int bucket);
int SoundForEachBank(SoundBankFn fn);
int SoundForEachPlaylist(SoundPlaylistFn fn);
int SoundForEachPlaylistInBank(const char* bankName, SoundPlaylistFn fn);
// The name a play of name would use (advances the playlist's pick); name itself when no bank has
// such a playlist, null when the playlist is empty.
const char* SoundPlaylistPick(const char* name);

// Playing: the new play id, or -1. volume -1.0: the bank's default; loops -1 forever, -2 forever
// with the offset on the first pass only, else once; offset in whole seconds.
int SoundPlay(const char* name, int32_t mask, float volume, int loops, int priority, int offset);
int SoundPlayOnChannel(const char* name, int channel, float volume, int loops, int priority,
                       float offset);
int SoundPlayAt(const char* name, int32_t mask, float volume, int loops, int priority, float x,
                float y, float z);
void SoundSelectChannels(int32_t mask, int value);
void SoundChannelMarkFinished(int index);
// The mixer's channel-finished hook: only marks the channel; SoundUpdate releases it.
void SoundChannelFinished(int channel);

// Channel index of the table, null outside 0 .. count - 1 or without a table.
SoundChannel* SoundGetChannel(int index);
int SoundGetChannelCount();
// The play id the next start takes (for the debugger console and tests).
void SoundSetNextPlayId(int32_t id);
// Bytes of one second of sound in the opened format, a whole number of sample frames.
int SoundBytesPerSecond();
// The mixer volume (0..128) of a volume in percent under the master volume.
int SoundMixerVolume(float volume);

// Frees a channel record (a reservation survives); shared with media/soundchannel.cpp.
void SoundChannelRelease(SoundChannel* ch);
