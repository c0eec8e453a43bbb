/*
 * Rebuilds the game's input state from the device records and then lets registered callbacks act
 * on it. InputLoop drives the work: device update, drop booking, then on a change the state is
 * cleared, direct copies come in, mappings are folded onto them and handlers run on the result.
 * That order matters, since folding adds to what the copy left and handlers read the final sums.
 * Mappings, handlers and last-change times sit in the shared InputContext and outlive the
 * clearing. Both tables are packed arrays, so positions and pointers into them do not last across
 * a removal.
 */
#include "io/inputloop.h"
#include "io/vio.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "core/clock.h"
#include "core/frameclock.h"
#include "core/gamelog.h"
#include "io/io_vio2.h"
#include "io/inputids.h"
#include "io/iolib.h"
#include "stores/audit.h"
#include "stores/sys.h"

// ---- Mappings --------------------------------------------------------------------------------

int InputMapAdd(InputId source, InputId target) {
  InputContext* c = InputGetContext();
  if (c->mappingCount >= INPUT_MAX_MAPPINGS) {
    GameLog("WARNING: Cannot add any more input mappings! (MAX: %d)\n", INPUT_MAX_MAPPINGS);
    return -1;
  }
  c->mappings[c->mappingCount].source = source;
  c->mappings[c->mappingCount].target = target;
  c->mappingCount++;
  return 0;
}

// Removes the mappings the predicate selects, filling each hole with the table's last mapping.
template <class Pred>
static int RemoveMappings(Pred selected) {
  InputContext* c = InputGetContext();
  int removed = 0;
  // The index stays put after a removal because the entry moved in from the end has not been
  // tested yet. With A, B, A and A selected, slot 0 takes the last A, is tested again, then takes
  // B; two are removed and B is left.
  for (int i = 0; i < c->mappingCount;) {
    if (selected(c->mappings[i])) {
      c->mappings[i] = c->mappings[--c->mappingCount];
      removed++;
    } else {
      i++;
    }
  }
  return removed;
}

// Duplicates of the pair all go in one call; the result is how many went, 0 when none matched.
int InputMapRemove(InputId source, InputId target) {
  return RemoveMappings(
      [&](const InputMapping& m) { return m.source == source && m.target == target; });
}

int InputMapRemoveSource(InputId source) {
  return RemoveMappings([&](const InputMapping& m) { return m.source == source; });
}

// When several sources feed the target, the first one in table order is returned; -1 means there
// is none.
InputId InputMapFindSource(InputId target) {
  InputContext* c = InputGetContext();
  for (int i = 0; i < c->mappingCount; i++) {
    if (c->mappings[i].target == target) return c->mappings[i].source;
  }
  return -1;
}

void InputSetDefaultMappingsFunc(InputDefaultMappingsFn fn) {
  InputGetContext()->defaultMappings = fn;
}

// An id of 0 or less leaves that slot as it was, so (0, 40, 0) changes just the second. Mappings
// already in the table keep their old source ids.
void InputSetVio2DefaultMappingIds(int first, int second, int third) {
  InputContext* c = InputGetContext();
  const int ids[3] = {first, second, third};
  for (int i = 0; i < 3; i++) {
    if (ids[i] > 0) c->vio2Defaults[i] = ids[i];
  }
}

// A registered function replaces the built-in mappings entirely. With both board bits in the mask,
// the IO_DEV_VIO set wins. The table is not cleared first, so a second call adds duplicates, and
// FoldMappings would then count one press twice.
void InputAddDefaultMappings() {
  InputContext* c = InputGetContext();
  if (c->defaultMappings) {
    c->defaultMappings();
    return;
  }
  if (c->mask & IO_DEV_VIO) {
    InputMapAdd(IO_IN_TEST, INPUT_TEST);
    InputMapAdd(IO_IN_START0, INPUT_START0);
    InputMapAdd(IO_IN_START1, INPUT_START1);
  } else if (c->mask & IO_DEV_VIO2) {
    InputMapAdd(c->vio2Defaults[0], INPUT_TEST);
    if (c->vio2Defaults[1] > 0) InputMapAdd(c->vio2Defaults[1], INPUT_START0);
    if (c->vio2Defaults[2] > 0) InputMapAdd(c->vio2Defaults[2], INPUT_START1);
  }
}

// ---- Handlers --------------------------------------------------------------------------------

// Game axis ids, which take handlers though InputGetButton has no record for them.
static bool IsAxisId(InputId id) {
  return id == 324 || id == 325 || (id >= 331 && id <= 333) || (id >= 342 && id <= 344) ||
         (id >= 353 && id <= 355) || (id >= 364 && id <= 366) || (id >= 391 && id <= 394) ||
         id == 410 || id == 411 || (id >= 419 && id <= 421);
}

// The new handler goes to the end of the table, and RunHandlers sorts before its pass. One added
// by a callback can therefore still run late in the current pass whatever its priority, and takes
// its sorted place in the next.
uint32_t InputAddHandler(InputId input, int priority, uint32_t mask, uint32_t keep, intptr_t user,
                         InputHandlerFn callback) {
  InputContext* c = InputGetContext();
  if (!callback || c->handlerCount >= INPUT_MAX_HANDLERS || input < 0) return 0;
  if (!InputGetButton(input) && !IsAxisId(input)) return 0;
  const uint32_t id = static_cast<uint32_t>(c->nextHandlerId);
  // After the last 32-bit id the ids go on from 1000.
  c->nextHandlerId = static_cast<int>(id == 0xFFFFFFFFu ? 1000u : id + 1u);
  InputHandler* h = &c->handlers[c->handlerCount++];
  h->id = id;
  h->keep = keep;
  h->input = input;
  h->priority = priority;
  h->mask = mask;
  h->user = user;
  h->callback = callback;
  return id;
}

// The pointer leads into the live table: sorting or a removal can put another handler in that
// slot, so keep the id and look it up again.
InputHandler* InputFindHandler(uint32_t id) {
  InputContext* c = InputGetContext();
  for (int i = 0; i < c->handlerCount; i++) {
    if (c->handlers[i].id == id) return &c->handlers[i];
  }
  return nullptr;
}

template <class Pred>
static int RemoveHandlers(Pred selected) {
  InputContext* c = InputGetContext();
  int removed = 0;
  for (int i = 0; i < c->handlerCount;) {
    if (selected(c->handlers[i])) {
      c->handlers[i] = c->handlers[--c->handlerCount];
      removed++;
    } else {
      i++;
    }
  }
  return removed;
}

int InputRemoveHandler(uint32_t id) {
  return RemoveHandlers([&](const InputHandler& h) { return h.id == id; }) > 0 ? 0 : -1;
}

int InputRemoveHandlersForInput(InputId input) {
  if (input < 0) return RemoveHandlers([](const InputHandler&) { return true; });
  return RemoveHandlers([&](const InputHandler& h) { return h.input == input; });
}

int InputReset(int all) {
  InputContext* c = InputGetContext();
  memset(&c->state, 0, sizeof c->state);
  for (int id = 0; id < INPUT_GAME_ID_COUNT; id++) {
    InputButton* b = InputGetButton(id);
    // The context holds the change times apart from the state, so they can be written back after
    // the clearing.
    if (b) b->changedMs = c->changedMs[id];
  }
  if (all) {
    c->handlerCount = 0;
  } else {
    RemoveHandlers([](const InputHandler& h) { return (h.keep & 1u) == 0; });
  }
  return 0;
}

// ---- The loop --------------------------------------------------------------------------------

// Copies the device records that mean the same input on both sides into the game's state.
static void CopyDeviceRecords(InputContext* c) {
  InputState* s = &c->state;
  if (InputAxis* a = io_axis_get(324)) s->pointerX = *a;
  if (InputAxis* a = io_axis_get(325)) s->pointerY = *a;
  for (int id = 326; id <= 330; id++) {
    InputButton* from = io_button_get(id);
    InputButton* to = InputGetButton(id);
    if (from && to) *to = *from;
  }
  io_state* io = io_state_get();
  if (io) {
    // One byte is held back for the terminator, so text that fills the buffer still ends inside
    // it.
    memcpy(s->text, io->sdl.text, sizeof s->text - 1);
    s->text[sizeof s->text - 1] = 0;
    // Just pressed and value are taken over here; whatever else these records hold stays zero from
    // the clearing in InputLoop.
    for (int i = 0; i < 132; i++) s->joyButtons[i].pressed = io->joyButtons[i].pressed;
    for (int i = 0; i < 4; i++) s->joyAxes[i].value = io->joyAxes[i].value;
  }
  for (int id = 0; id < IO_SDL_KEYS; id++) {
    InputButton* from = io_button_get(id);
    if (from) s->keys[id] = *from;
  }
}

// Several sources may feed one button: counts add up while the longest hold wins. Sources held 120
// and 300 ms with one press each give heldMs 300 and pressed 2. An axis target is overwritten
// instead, so the last mapping in the table decides.
static void FoldMappings(InputContext* c) {
  for (int i = 0; i < c->mappingCount; i++) {
    const InputId s = c->mappings[i].source;
    const InputId t = c->mappings[i].target;
    InputAxis* srcAxis = io_axis_get(s);
    InputButton* srcButton = io_button_get(s);
    InputAxis* dstAxis = InputGetAxis(t);
    InputButton* dstButton = t < 0 ? nullptr : InputGetButton(t);
    if (srcAxis && dstAxis) *dstAxis = *srcAxis;
    if (srcButton && dstButton) {
      if (srcButton->heldMs > dstButton->heldMs) dstButton->heldMs = srcButton->heldMs;
      dstButton->pressed += srcButton->pressed;
      dstButton->released += srcButton->released;
      dstButton->pressCount += srcButton->pressCount;
      dstButton->releaseCount += srcButton->releaseCount;
      // Change times go to the context because the state is zeroed on the next changed frame.
      // Copying them back below keeps the old time visible in frames without a press or release.
      if ((srcButton->pressed || srcButton->released) && t < INPUT_GAME_ID_COUNT) {
        c->changedMs[t] = SysClockMs();
        c->changedTime[t] = static_cast<int32_t>(TimeNowSec());
      }
      if (t < INPUT_GAME_ID_COUNT) {
        dstButton->changedMs = c->changedMs[t];
        dstButton->changedTime = c->changedTime[t];
      }
      // Not combined like the counts: the last mapping with a button source sets raw.
      dstButton->raw = srcButton->raw;
    }
  }
}

// Lower priority numbers run first. The id breaks ties because qsort does not keep the order of
// equal elements.
static int CompareHandlers(const void* a, const void* b) {
  const InputHandler* x = static_cast<const InputHandler*>(a);
  const InputHandler* y = static_cast<const InputHandler*>(b);
  if (x->priority != y->priority) return x->priority < y->priority ? -1 : 1;
  if (x->id != y->id) return x->id < y->id ? -1 : 1;
  return 0;
}

// The handler in slot i is still the one being run.
static bool StillThere(InputContext* c, int i, uint32_t id) {
  // A removal either shortens the table or moves its last handler into this slot, so both the
  // bound and the id are checked.
  return i < c->handlerCount && c->handlers[i].id == id;
}

static void RunHandlers(InputContext* c) {
  if (c->handlerCount <= 0) return;
  qsort(c->handlers, static_cast<size_t>(c->handlerCount), sizeof(InputHandler), CompareHandlers);
  // The count is read again for every slot: callbacks may add and remove handlers.
  for (int i = 0; i < c->handlerCount; i++) {
    // A copy, because a callback may remove its own handler and the slot then belongs to another
    // one.
    const InputHandler h = c->handlers[i];
    InputAxis* axis = InputGetAxis(h.input);
    InputButton* button = h.input < 0 ? nullptr : InputGetButton(h.input);
    if (axis) {
      if ((h.mask & INPUT_EVENT_AXIS_UP) && axis->delta > 0.0f) {
        h.callback(h.input, INPUT_EVENT_AXIS_UP, axis, button, h.user);
      }
      if ((h.mask & INPUT_EVENT_AXIS_DOWN) && axis->delta < 0.0f && StillThere(c, i, h.id)) {
        h.callback(h.input, INPUT_EVENT_AXIS_DOWN, axis, button, h.user);
      }
    }
    if (button) {
      if (h.mask & INPUT_EVENT_PRESSED) {
        // One call for each press of the frame: pressed 3 gives three calls, unless the callback
        // removes its handler, which ends the loop early.
        for (uint32_t n = 0; n < button->pressed && StillThere(c, i, h.id); n++) {
          h.callback(h.input, INPUT_EVENT_PRESSED, axis, button, h.user);
        }
      }
      if (h.mask & INPUT_EVENT_RELEASED) {
        for (uint32_t n = 0; n < button->released && StillThere(c, i, h.id); n++) {
          h.callback(h.input, INPUT_EVENT_RELEASED, axis, button, h.user);
        }
      }
      if ((h.mask & INPUT_EVENT_HELD) && button->heldMs != 0 && StillThere(c, i, h.id)) {
        h.callback(h.input, INPUT_EVENT_HELD, axis, button, h.user);
      }
      if ((h.mask & INPUT_EVENT_NOT_HELD) && button->heldMs == 0 && StillThere(c, i, h.id)) {
        h.callback(h.input, INPUT_EVENT_NOT_HELD, axis, button, h.user);
      }
    }
  }
}

static InputServices gServices;

InputServices* InputGetServices() { return &gServices; }

static void BookWatchdogEvents(InputContext* c) {
  if (c->watchdogEvents <= 0) return;
  SystemAudit* audit = static_cast<SystemAudit*>(Aud_GetRecord("system"));
  if (!audit) return;  // kept for a frame that finds the record
  GameLog("InputLoop(): Watchdog has occurred. Incrementing watchdog audit count...\n");
  audit->watchdogs += static_cast<uint32_t>(c->watchdogEvents);
  Aud_Save("system");
  // Zeroed once booked, or the next changed frame would add the same events again.
  c->watchdogEvents = 0;
  if (c->mask & IO_DEV_VIO2) io_vio2_watchdog_counter_clear();
}

// Board events lost to a full event ring are added to the "system" audit.
static void BookEventDrops(InputContext* c) {
  // The count is cumulative, so just its growth is booked: 8 drops with 5 already booked add 3.
  const uint32_t drops = VIO_GetEventDrops();
  if (drops < c->eventDropsBooked) c->eventDropsBooked = 0;  // the board library started again
  if (drops == c->eventDropsBooked) return;
  SystemAudit* audit = static_cast<SystemAudit*>(Aud_GetRecord("system"));
  if (!audit) return;  // kept for a frame that finds the record
  GameLog("InputLoop(): %u board events were lost to a full event ring\n",
          drops - c->eventDropsBooked);
  audit->vioEventDrops += drops - c->eventDropsBooked;
  Aud_Save("system");
  c->eventDropsBooked = drops;
}

int InputLoop() {
  InputContext* c = InputGetContext();
  io_update();
  // Done before the change test, so lost events reach the audit even in a frame without a change.
  BookEventDrops(c);
  // Without a change the previous state stays readable and no handler runs, not even those for
  // HELD and NOT_HELD.
  if (!io_state_changed()) return 0;
  memset(&c->state, 0, sizeof c->state);
  CopyDeviceRecords(c);
  FoldMappings(c);
  RunHandlers(c);
  BookWatchdogEvents(c);
  return 0;
}
