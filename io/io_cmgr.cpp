/*
 * Keeps USB devices open and carries their packets from a reader thread to the device module. Each
 * managed connection has a reader that fills a table of pages while the connection is active; the
 * consumer claims the oldest page with io_cmgr_page_to_read and gives it back with
 * io_cmgr_page_consumed. A failed read clears active, which idles the reader and tells the manager
 * thread, conn_thread, that the device is lost. The manager then resets or reopens it and sets
 * active again, so that flag decides which thread may touch the USB side. A shared address list
 * keeps two connections off the same device.
 */
#include "io/io_cmgr.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "io/iodevices_lib.h"
#include "lightgun/tracking.h"

enum { ADDR_LIST_MAX = 128, CMGR_FAIL_WAIT_MS = 10000 };

// Guards gAddrs and gAddrCount. It is not recursive, so code holding it must not call the
// io_usb_addr functions.
static pthread_mutex_t gAddrLock = PTHREAD_MUTEX_INITIALIZER;
static int gAddrs[ADDR_LIST_MAX];
static int gAddrCount;

// Acquire pairs with the release in StoreInt: a thread that sees active as 1 also sees the usb
// pointer written before it.
static int LoadInt(const int* p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
static void StoreInt(int* p, int v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }
static uint8_t LoadFlags(const dptable_page* p) {
  return __atomic_load_n(&p->flags, __ATOMIC_ACQUIRE);
}
// Both threads change bits of the same byte, so the update is one atomic step; a separate load and
// store could lose a bit the other side set in between.
static void SetFlags(dptable_page* p, uint8_t bits) {
  __atomic_fetch_or(&p->flags, bits, __ATOMIC_ACQ_REL);
}
static void ClearFlags(dptable_page* p, uint8_t bits) {
  __atomic_fetch_and(&p->flags, (uint8_t)~bits, __ATOMIC_ACQ_REL);
}

// ---------------------------------------------------------------------------------------------
// Device-address list

static int AddrKey(int bus, int address) { return (bus << 8) | (address & 0xff); }

void io_usb_addr_clear() {
  pthread_mutex_lock(&gAddrLock);
  gAddrCount = 0;
  pthread_mutex_unlock(&gAddrLock);
}

// The caller holds gAddrLock, and the index is valid no longer than that lock is held.
static int AddrIndex(int key) {
  for (int i = 0; i < gAddrCount; i++) {
    if (gAddrs[i] == key) return i;
  }
  return -1;
}

// Bus 3 and address 7 give the key 3 * 256 + 7 = 775. A full list is reported first, so with 128
// entries even a key already present gives -1 rather than -2.
int io_usb_addr_add(int bus, int address) {
  int key = AddrKey(bus, address);
  pthread_mutex_lock(&gAddrLock);
  int rc = 0;
  if (gAddrCount >= ADDR_LIST_MAX)
    rc = -1;
  else if (AddrIndex(key) >= 0)
    rc = -2;
  else
    gAddrs[gAddrCount++] = key;
  pthread_mutex_unlock(&gAddrLock);
  return rc;
}

// The last key fills the gap, so order is not kept. An empty list gives -1, an unknown address -2.
int io_usb_addr_remove(int bus, int address) {
  int key = AddrKey(bus, address);
  pthread_mutex_lock(&gAddrLock);
  int rc = 0;
  int i = AddrIndex(key);
  if (gAddrCount == 0)
    rc = -1;
  else if (i < 0)
    rc = -2;
  else
    gAddrs[i] = gAddrs[--gAddrCount];
  pthread_mutex_unlock(&gAddrLock);
  return rc;
}

int io_usb_addr_contains(int bus, int address) {
  pthread_mutex_lock(&gAddrLock);
  int found = AddrIndex(AddrKey(bus, address)) >= 0;
  pthread_mutex_unlock(&gAddrLock);
  return found;
}

// Belongs before the first connection: clearing the list later would forget devices that are still
// open and let them be opened twice.
int io_usb_start() {
  io_usb_addr_clear();
  return usbdev_init();
}

// ---------------------------------------------------------------------------------------------
// USB connections

// The place of the last device a create passed over because another connection holds it.
static thread_local int tHeldBus = -1, tHeldAddress = -1;

// Called for candidate devices during the open; 1 makes it pass over the device. The place is
// noted so the create can tell "in use" from "would not open".
static int HeldByAnother(int bus, int address) {
  if (!io_usb_addr_contains(bus, address)) return 0;
  tHeldBus = bus;
  tHeldAddress = address;
  return 1;
}

// Returns -1 for bad arguments or a device not attached, -3 when the match is held by another
// connection, -4 when the open fails and -6 without memory. *out is written on success alone,
// which the reopen relies on.
int io_usbdev_connection_create(io_usbdev_connection** out, const io_usb_desc* desc) {
  if (!out || !desc) return -1;
  if (!usbdev_is_attached(desc->vid, desc->pid)) {
    io_log_console(
        "io_usbdev_connection_create(): Error - Could not locate device [vid:%04x, "
        "pid:%04x]!",
        desc->vid, desc->pid);
    return -1;
  }
  // Cleared for each attempt, or a place noted by an earlier create on this thread would turn a
  // plain open failure into -3.
  tHeldBus = tHeldAddress = -1;
  usbdev* dev = usbdev_open_unless(desc->vid, desc->pid, HeldByAnother, desc->configuration,
                                   desc->interface, desc->inEndpoint, desc->outEndpoint, 100, 100);
  if (!dev && tHeldBus >= 0) {
    io_log("io_usbdev_connection_create(): Error - Bus:Device number %d:%d already in use.",
           tHeldBus, tHeldAddress);
    return -3;
  }
  if (!dev) {
    io_log_console(
        "io_usbdev_connection_create(): Error - Could not open device [vid:%04x, "
        "pid:%04x]",
        desc->vid, desc->pid);
    return -4;
  }
  io_usbdev_connection* conn = (io_usbdev_connection*)calloc(1, sizeof *conn);
  if (!conn) {
    io_log("io_usbdev_connection_create(): Error - Out of memory while allocating connection");
    usbdev_close(dev);
    return -6;
  }
  conn->desc = *desc;
  conn->dev = dev;
  conn->bus = usbdev_bus_number(dev);
  conn->address = usbdev_device_address(dev);
  io_usb_addr_add(conn->bus, conn->address);
  *out = conn;
  return 0;
}

// Closes the connection's device and frees it; with unlist its address is given back.
static void Release(io_usbdev_connection** conn, int unlist) {
  if (unlist) io_usb_addr_remove((*conn)->bus, (*conn)->address);
  usbdev_close((*conn)->dev);
  free(*conn);
  *conn = nullptr;
}

int io_usbdev_connection_reopen(io_usbdev_connection** conn, const io_usb_desc* desc) {
  if (!conn) return -1;
  // The old connection's device may be the one to open again: its address is free meanwhile.
  io_usbdev_connection* old = *conn;
  if (old) io_usb_addr_remove(old->bus, old->address);
  io_usbdev_connection* fresh = nullptr;
  int rc = io_usbdev_connection_create(&fresh, desc);
  if (rc != 0) {
    // The old connection is still in *conn and still open, so its address has to be listed again.
    if (old) io_usb_addr_add(old->bus, old->address);
    return rc;
  }
  // Released without unlisting: if old and new are both at bus 1, address 5, the create has just
  // listed that address for the new one, and removing it would make an open device look free.
  if (old) Release(conn, 0);
  *conn = fresh;
  return 0;
}

int io_usbdev_connection_destroy(io_usbdev_connection** conn) {
  if (!conn) {
    io_log("io_usbdev_connection_destroy: error. bad parameter");
    return -1;
  }
  if (*conn) Release(conn, 1);
  return 0;
}

// A return of 0 means the device still answers, not that data came; the byte count is in the
// device's lastTransfer. The transfer asks for packetLength bytes even when the buffer is longer,
// hence the length check.
int io_usbdev_connection_read(io_usbdev_connection* conn, uint8_t* buffer, int length) {
  if (!conn) {
    io_log("io_usbdev_connection_read(): Error - Null connection object!");
    return -1;
  }
  if (length < conn->desc.packetLength) {
    io_log(
        "io_usbdev_connection_read(): Error - Allocated buffer length shorter than device "
        "packet size!");
    return -2;
  }
  int rc;
  if (conn->desc.transferKind == 0)
    rc = usbdev_bulk_read(conn->dev, buffer, conn->desc.packetLength);
  else if (conn->desc.transferKind == 1)
    rc = usbdev_interrupt_read(conn->dev, buffer, conn->desc.packetLength);
  else
    return 0;
  // A timeout is normal for a quiet device and must not count as a loss, since a failure here
  // makes the caller set the connection inactive.
  return (rc == USBDEV_OK || rc == USBDEV_ERR_TIMEOUT) ? 0 : -3;
}

// The device stays open under the same connection object; ReconnectConnection takes a result of 0
// as recovered.
int io_usbdev_connection_reset(io_usbdev_connection* conn) {
  if (!conn) return -2;
  return usbdev_reset(conn->dev);
}

// ---------------------------------------------------------------------------------------------
// Page table

int dptable_create(io_cmgr_connection* conn, int count, int length) {
  if (!conn || count <= 0 || length <= 0) {
    io_log("zqkv_io:dptable_create(): Error - Bad parameters: %p %i %i", (void*)conn, count,
           length);
    return -1;
  }
  dptable_page* pages = (dptable_page*)calloc((size_t)count, sizeof(dptable_page));
  if (!pages) return -2;
  // Pages come zeroed, so with no flag set they all start out free to write.
  for (int i = 0; i < count; i++) {
    pages[i].length = length;
    pages[i].buffer = (uint8_t*)calloc(1, (size_t)length);
    if (!pages[i].buffer) {
      for (int j = 0; j < i; j++) free(pages[j].buffer);
      free(pages);
      return -2;
    }
  }
  // The reader reads into this buffer first, so a page is given up only once a packet has really
  // arrived.
  uint8_t* incoming = (uint8_t*)calloc(1, (size_t)length);
  if (!incoming) {
    for (int i = 0; i < count; i++) free(pages[i].buffer);
    free(pages);
    return -2;
  }
  // The connection's table is filled in last, after every allocation has succeeded, so a failed
  // create leaves it as it was.
  conn->table.pages = pages;
  conn->table.count = count;
  conn->table.incoming = incoming;
  conn->table.lastStamp = 0;
  return 0;
}

// The reader must have stopped, since it uses these buffers without a lock. The count is set to 0
// at the end, so a second call returns -2 instead of freeing twice.
int dptable_destroy(io_cmgr_connection* conn) {
  if (!conn) {
    io_log("zqkv_io:dptable_destroy(): Error - Null connection object!");
    return -1;
  }
  if (conn->table.count == 0) {
    io_log("zqkv_io:dptable_destroy(): Error - Zero table size!");
    return -2;
  }
  for (int i = 0; i < conn->table.count; i++) {
    dptable_page* p = &conn->table.pages[i];
    if (p->buffer) memset(p->buffer, 0, (size_t)p->length);
    free(p->buffer);
  }
  free(conn->table.pages);
  free(conn->table.incoming);
  conn->table.pages = nullptr;
  conn->table.incoming = nullptr;
  conn->table.count = 0;
  return 0;
}

// Suggests a page without claiming it; dptable_store_packet does the claiming and asks again if
// that fails. Status bit 0 shows whether the last search found no free page. The result is -1 when
// all pages are being written or read.
int dptable_find_page_to_write(io_cmgr_connection* conn) {
  if (!conn) {
    io_log("zqkv_io:dptable_find_page_to_write(): Error - Null connection object!");
    return -1;
  }
  dptable* t = &conn->table;
  for (int i = 0; i < t->count; i++) {
    uint8_t f = LoadFlags(&t->pages[i]);
    if (!(f & DPTABLE_WRITING) && (!(f & DPTABLE_HOLDS_DATA) || (f & DPTABLE_CONSUMED))) {
      conn->status &= ~1u;
      return i;
    }
  }
  // Every page holds unread data: the oldest one gives way, never the newest, nor the one the
  // device module is parsing.
  conn->status |= 1u;
  int oldest = -1;
  for (int i = 0; i < t->count; i++) {
    if (LoadFlags(&t->pages[i]) & (DPTABLE_WRITING | DPTABLE_READING)) continue;
    // The signed difference keeps the age order right when the stamp wraps: 0xFFFFFFF0 minus 5 is
    // -21 as a signed number, so the page stamped before the wrap counts as older.
    if (oldest < 0 || (int32_t)(t->pages[i].stamp - t->pages[oldest].stamp) < 0) oldest = i;
  }
  return oldest;
}

int dptable_find_page_to_read(io_cmgr_connection* conn) {
  if (!conn) {
    io_log("dptable_find_page_to_read(): Error - Null connection object!");
    return -1;
  }
  // The oldest first: packets reach the device module in the order they came.
  const dptable* t = &conn->table;
  int oldest = -1;
  for (int i = 0; i < t->count; i++) {
    uint8_t f = LoadFlags(&t->pages[i]);
    if ((f & DPTABLE_WRITING) || !(f & DPTABLE_HOLDS_DATA) || (f & DPTABLE_CONSUMED)) continue;
    if (oldest < 0 || (int32_t)(t->pages[i].stamp - t->pages[oldest].stamp) < 0) oldest = i;
  }
  return oldest;
}

// Returns the claimed index, or -1 when nothing is unread. Hand the page back with
// io_cmgr_page_consumed before asking again: a claimed page still counts as unread, so the same
// one would be returned.
int io_cmgr_page_to_read(io_cmgr_connection* conn) {
  // The page is claimed before it is parsed, so the reader cannot fill it anew in between (the
  // new packet would then be marked consumed unread).
  for (;;) {
    const int i = dptable_find_page_to_read(conn);
    if (i < 0) return -1;
    dptable_page* p = &conn->table.pages[i];
    uint8_t f = LoadFlags(p);
    if ((f & DPTABLE_WRITING) || !(f & DPTABLE_HOLDS_DATA) || (f & DPTABLE_CONSUMED)) continue;
    // The exchange succeeds only if the flags are still those just checked. If the reader took the
    // page meanwhile, the loop looks for the oldest page afresh.
    if (__atomic_compare_exchange_n(&p->flags, &f, (uint8_t)(f | DPTABLE_READING), false,
                                    __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
      return i;
    }
  }
}

void io_cmgr_page_consumed(io_cmgr_connection* conn, int index) {
  if (!conn || index < 0 || index >= conn->table.count) return;
  // CONSUMED goes on before READING comes off. In the other order the reader could refill the page
  // between the two steps, and the new packet would be marked consumed.
  SetFlags(&conn->table.pages[index], DPTABLE_CONSUMED);
  ClearFlags(&conn->table.pages[index], DPTABLE_READING);
}

int dptable_store_packet(io_cmgr_connection* conn, const uint8_t* data, int length,
                         uint32_t stamp) {
  if (!conn || !data || length <= 0 || conn->table.count <= 0) return -1;
  dptable* t = &conn->table;
  // Stamps must grow strictly, since they alone give the packet order. Three packets in the same
  // millisecond 500 get 500, 501 and 502. A lastStamp of 0 means nothing has been stored yet.
  if ((int32_t)(stamp - t->lastStamp) <= 0 && t->lastStamp != 0) stamp = t->lastStamp + 1;
  for (;;) {
    const int i = dptable_find_page_to_write(conn);
    if (i < 0) {
      // Every page is being written or read: the device module gives its page back shortly.
      if (LoadInt(&conn->stop) || io_threads_stopping()) return -1;
      io_thread_wait_ms(0);
      continue;
    }
    dptable_page* p = &t->pages[i];
    uint8_t f = LoadFlags(p);
    // A page being handed back carries CONSUMED while READING is still set, so the search can
    // offer it; it is left alone until the consumer has finished.
    if (f & (DPTABLE_WRITING | DPTABLE_READING)) continue;
    // Dropping HOLDS_DATA in the same step as the claim discards the old packet, so the consumer
    // cannot take it while it is overwritten.
    const uint8_t claimed =
        (uint8_t)((f | DPTABLE_WRITING) & ~(DPTABLE_CONSUMED | DPTABLE_HOLDS_DATA));
    if (!__atomic_compare_exchange_n(&p->flags, &f, claimed, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE)) {
      continue;  // the device module claimed it in between
    }
    // A packet longer than the page is cut: 80 bytes into a 64-byte page store 64, and used says
    // 64.
    const int n = length < p->length ? length : p->length;
    memcpy(p->buffer, data, (size_t)n);
    p->used = n;
    p->stamp = stamp;
    t->lastStamp = stamp;
    SetFlags(p, DPTABLE_HOLDS_DATA);
    // The consumer skips the page until WRITING is cleared, and this release makes the bytes, used
    // and stamp visible to it.
    ClearFlags(p, DPTABLE_WRITING);
    return i;
  }
}

// ---------------------------------------------------------------------------------------------
// Managed connections

int io_cmgr_connection_active(const io_cmgr_connection* conn) {
  return conn ? LoadInt(&conn->active) : 0;
}

// Starts the reader but opens no device: the connection is inactive, so the reader idles until
// someone opens the USB side and sets active. Kinds other than USB get no page table.
int io_cmgr_connection_create(io_cmgr_connection** out, int kind, const io_usb_desc* desc,
                              int pageCount) {
  if (!out || !desc || pageCount <= 0) {
    io_log("io_cmgr_connection_create(): Error - bad parameter!");
    return -1;
  }
  io_cmgr_connection* conn = (io_cmgr_connection*)calloc(1, sizeof *conn);
  if (!conn) {
    io_log("io_cmgr_connection_create(): Error - could not malloc!");
    return -2;
  }
  conn->kind = kind;
  // Slot 0 is a valid thread slot, so "no thread" has to be -1.
  conn->readerSlot = -1;
  if (kind == IO_CMGR_KIND_USB) {
    conn->desc = *desc;
    conn->descSize = (int)sizeof(io_usb_desc);
    if (dptable_create(conn, pageCount, desc->packetLength) != 0) {
      free(conn);
      io_log("io_cmgr_connection_create(): Error - could not malloc!");
      return -2;
    }
  }
  conn->reconnectInterval = 2000;
  // Counted as running from here, so a destroy right after the create waits for the reader.
  conn->readerRunning = 1;
  conn->readerSlot = io_thread_create(read_thread, conn, "io-cmgr-read");
  // No reader started, so nothing would ever clear this flag and the destroy would wait for ever.
  if (conn->readerSlot < 0) conn->readerRunning = 0;
  *out = conn;
  return 0;
}

// Leaves active alone; the caller sets it once this has returned 0, so the reader never starts on
// a half-replaced connection.
int io_cmgr_connection_create_usb(io_cmgr_connection* conn, const io_usb_desc* desc) {
  if (!conn || !desc) {
    io_log("io_cmgr_connection_create_usb(): Error - Bad parameter!");
    return -1;
  }
  // The reader is idle while the connection is inactive, so the USB side may be replaced.
  if (io_usbdev_connection_reopen(&conn->usb, desc) != 0) {
    io_log("io_cmgr_connection_create_usb(): Error - Could not create usbdev connection!");
    return -2;
  }
  return 0;
}

// Waits for the connection's own threads but not for a manager whose block points here, so such a
// manager has to end first. With -3 the memory is still freed and *pconn cleared.
int io_cmgr_connection_destroy(io_cmgr_connection** pconn) {
  if (!pconn) {
    io_log("io_cmgr_connection_destroy(): Error - Bad parameter!");
    return -1;
  }
  io_cmgr_connection* conn = *pconn;
  if (!conn) {
    io_log("io_cmgr_connection_destro(): Error - Null connection object!");
    return -2;
  }
  StoreInt(&conn->stop, 1);
  // The reader may be in the middle of a transfer, so nothing is freed until its running flag has
  // dropped.
  StoreInt(&conn->stop2, 1);
  while (LoadInt(&conn->readerRunning) || LoadInt(&conn->running2)) io_sleep_us(1000);
  if (conn->readerSlot >= 0) io_thread_destroy(conn->readerSlot);
  int rc = 0;
  if (conn->kind == IO_CMGR_KIND_USB && conn->usb &&
      io_usbdev_connection_destroy(&conn->usb) != 0) {
    io_log("io_cmgr_connection_destroy(): Error - Could not properly destroy usb connection!");
    rc = -3;
  }
  if (conn->table.count > 0) dptable_destroy(conn);
  free(conn);
  *pconn = nullptr;
  return rc;
}

// Returns the number of bytes transferred, 0 for kinds other than USB, or a negative error.
int io_cmgr_connection_read_data(io_cmgr_connection* conn, uint8_t* buffer, int length) {
  if (!conn || !buffer || length == 0) {
    io_log("io_cmgr_connection_read_data(): Error - Bad parameter!");
    return -1;
  }
  if (!LoadInt(&conn->active)) {
    io_log(
        "io_cmgr_connection_read_data(): Error - Attempted to read from a inactive "
        "connection!");
    return -2;
  }
  if (conn->kind != IO_CMGR_KIND_USB) return 0;
  if (io_usbdev_connection_read(conn->usb, buffer, length) != 0) {
    io_log(
        "io_cmgr_connection_read_data(): Error - Device disconnected! Setting state to "
        "inactive...");
    // This is how the manager learns of the loss. From here the reader leaves conn->usb alone, so
    // the manager can replace it.
    StoreInt(&conn->active, 0);
    return -3;
  }
  return conn->usb->dev->lastTransfer;
}

// The pointer is merely stored: the destroy does not free it, so its memory stays the caller's
// business.
int io_cmgr_connection_cb_data_set(io_cmgr_connection* conn, void* value) {
  if (!conn) {
    io_log("io_cmgr_connection_cb_data_set(): Error - Null connection object!");
    return -1;
  }
  conn->cbData = value;
  return 0;
}

void read_thread(void* arg) {
  io_cmgr_connection* conn = (io_cmgr_connection*)arg;
  if (!conn) {
    io_log("zqkv_io:read_thread(): Error - Null connection object!");
    return;
  }
  io_log_console("zqkv_io:read_thread(): begun. conn = %p", (void*)conn);
  StoreInt(&conn->readerRunning, 1);
  while (!LoadInt(&conn->stop) && !io_threads_stopping()) {
    // While inactive the reader stays off the USB side, which another thread may be replacing.
    if (!LoadInt(&conn->active)) {
      io_thread_wait_ms(5);
      continue;
    }
    // Read first: a page gives way only to a packet that came, never to an empty read.
    if (conn->table.count > 0) {
      const int n =
          io_cmgr_connection_read_data(conn, conn->table.incoming, conn->table.pages[0].length);
      if (n > 0) dptable_store_packet(conn, conn->table.incoming, n, io_clock_ms());
    }
    io_thread_wait_ms(1);
  }
  io_log_console("zqkv_io:read_thread(): ended. conn = %p", (void*)conn);
  // Must be the last use of conn: as soon as the destroy sees 0 it may free the connection.
  StoreInt(&conn->readerRunning, 0);
}

// ---------------------------------------------------------------------------------------------
// Manager thread

static io_cmgr_connection* RowConnection(const io_cmgr_block* b, int index) {
  // A hit pad row points to an array of two connection pointers, other rows to a single
  // connection. Asking those for index 1 gives null, so callers can loop over two places for any
  // row.
  if (!b->connection) return nullptr;
  if (b->device == IO_DEV_HITPAD) return ((io_cmgr_connection**)b->connection)[index];
  return index == 0 ? (io_cmgr_connection*)b->connection : nullptr;
}

// A null connection is not lost, so a hit pad row with one pad is judged by that pad alone.
static int ConnLost(const io_cmgr_connection* c) { return c && !io_cmgr_connection_active(c); }

static int LostTest(io_cmgr_block* b) {
  switch (b->device) {
    case IO_DEV_IRGUNS: return irt_systemResetRequested() == 1;
    case IO_DEV_XBOX360:
    case IO_DEV_SPINNER: return ConnLost(RowConnection(b, 0));
    case IO_DEV_HITPAD: return ConnLost(RowConnection(b, 0)) || ConnLost(RowConnection(b, 1));
    case IO_DEV_MODEM:
    case IO_DEV_WIFIADAPTER:
    case IO_DEV_CARDREADER:
    // The argument -1 asks whether the device is lost; during recovery the same hook gets the
    // state instead. Without a hook these devices never count as lost.
    case IO_DEV_WEBCAM: return b->failCheck && b->failCheck(-1) != 0;
    case IO_DEV_UMC: return !io_umc_is_connected();
    default: return 0;
  }
}

// Tries a reset of the open device first and a full reopen second. Active is set after either has
// worked, so the reader wakes up to a usable connection.
static int ReconnectConnection(io_cmgr_connection* c) {
  if (!c) return 0;
  if (c->usb && io_usbdev_connection_reset(c->usb) == 0) {
    StoreInt(&c->active, 1);
    return 1;
  }
  if (io_usbdev_connection_reopen(&c->usb, &c->desc) == 0) {
    StoreInt(&c->active, 1);
    return 1;
  }
  return 0;
}

// Devices without a case give 0, so unless the row has a customRecovery, an attempt for them
// counts as failed.
static int Reconnect(io_cmgr_block* b) {
  switch (b->device) {
    case IO_DEV_XBOX360:
    case IO_DEV_SPINNER: return ReconnectConnection(RowConnection(b, 0));
    case IO_DEV_HITPAD: {
      int ok = 1;
      for (int i = 0; i < 2; i++) {
        io_cmgr_connection* c = RowConnection(b, i);
        // The loop goes on after a failure, so the second pad gets its attempt even when the first
        // stays away.
        if (c && !ReconnectConnection(c)) ok = 0;
      }
      return ok;
    }
    case IO_DEV_UMC: return io_umc_reconnect() > 0;
    default: return 0;
  }
}

// The open step of a manager without settings: open the row's connections that are closed.
// The hit pads' are opened here as well: a configured manager only reopens a device it has
// seen alive, so without this step they would never be opened.
static void OpenStep(io_cmgr_block* b) {
  if (b->device != IO_DEV_SPINNER && b->device != IO_DEV_XBOX360 && b->device != IO_DEV_HITPAD) {
    return;
  }
  for (int i = 0; i < 2; i++) {
    io_cmgr_connection* c = RowConnection(b, i);
    if (c && !io_cmgr_connection_active(c) && c->kind == IO_CMGR_KIND_USB) {
      // The reader may start reading as soon as active is set, so the open comes first.
      if (io_cmgr_connection_create_usb(c, &c->desc) == 0) StoreInt(&c->active, 1);
    }
  }
  io_thread_wait_ms(1);
}

// Waits while the host's bus reset is pending, pausing between looks so the thread never
// spins against the host.
static void WaitResetPending(io_cmgr_block* b) {
  while (b->pendingHook && b->pendingHook()) {
    // A nonzero result means the threads are to stop. The caller checks for that itself, as this
    // return does not tell it why the wait ended.
    if (io_thread_wait_ms(IO_CMGR_PENDING_POLL_MS)) return;
  }
}

// Counts a failed attempt and moves to the next state at the limit: with a limit of 3 the third
// failure moves on, and the new state starts with tries at 0.
static void CountTry(io_cmgr_block* b, int limit, const char* message, int next) {
  b->tries++;
  if (b->tries >= limit) {
    io_log("%s", message);
    b->tries = 0;
    b->state = next;
  }
}

// One pass of a configured manager: the milliseconds to wait, or -1 to end the thread.
static int ManagerStep(io_cmgr_block* b) {
  int poll = b->pollInterval;
  int lost = LostTest(b);
  // A row is armed once its device has been seen alive, so a device absent from the start never
  // triggers resets or a reboot. For an armed row, a live device puts the recovery back to its
  // first step, ready for the next loss.
  if (!lost || !b->armed) {
    if (b->armed) {
      b->tries = 0;
      b->state = IO_CMRG_STATE_RETRY;
    } else if (!lost) {
      StoreInt(&b->armed, 1);  // watched from other threads
    }
    return poll;
  }
  io_log("CMGR-Device:%s State:%s Tries:%i", io_device_type_name(b->device),
         io_cmgr_state_name(b->state), b->tries);
  int wait = CMGR_FAIL_WAIT_MS;
  // With retryTries 3, resetTries 2 and recoveryLevel 2, failures at 0, 10 and 20 s lead to RESET,
  // those at 30 and 40 s to REBOOT, and the reboot step runs at 50 s, not counting the time the
  // attempts take.
  switch (b->state) {
    case IO_CMRG_STATE_RETRY:
      // Zero retries means the manager just keeps polling and never goes on to a bus reset.
      if (b->retryTries == 0) return poll;
      if (b->failCheck && b->failCheck(IO_CMRG_STATE_RETRY)) {
        b->state = IO_CMRG_STATE_FAILED;
        break;
      }
      if (b->customRecovery ? b->customRecovery(b->state) != 0 : Reconnect(b) != 0) {
        // With a customRecovery the tries stay counted until the device is seen alive, so repeated
        // claims of success do not restart the count.
        if (!b->customRecovery) b->tries = 0;
        return poll;
      }
      CountTry(b, b->retryTries, "Error CMGR - Could not reset device, trying to reset bus!",
               IO_CMRG_STATE_RESET);
      break;
    case IO_CMRG_STATE_RESET:
      if (b->resetTries == 0) break;
      // The recovery level limits how far this goes: 0 or less stops before the bus reset, 1
      // allows that reset, and 2 or more allows the reboot as well.
      if (b->recoveryLevel <= 0 || (b->failCheck && b->failCheck(IO_CMRG_STATE_RESET))) {
        b->state = IO_CMRG_STATE_FAILED;
        break;
      }
      if (b->customRecovery) {
        if (b->customRecovery(b->state)) return poll;
      } else {
        // Waiting before the hook avoids asking for a reset on top of a pending one; waiting after
        // it keeps Reconnect from trying while the bus is still resetting.
        WaitResetPending(b);
        if (b->resetHook) b->resetHook();
        WaitResetPending(b);
        if (io_threads_stopping()) return -1;
        // Back on the bus: the state stays RESET until the device is seen alive.
        if (Reconnect(b)) break;
      }
      CountTry(b, b->resetTries,
               "Error CMGR - Could not reconnect to device, attempting to reboot!",
               IO_CMRG_STATE_REBOOT);
      break;
    case IO_CMRG_STATE_REBOOT:
      if (b->recoveryLevel <= 1 || (b->failCheck && b->failCheck(IO_CMRG_STATE_REBOOT))) {
        b->state = IO_CMRG_STATE_FAILED;
        break;
      }
      if (b->rebootHook) b->rebootHook();
      b->tries = 0;
      b->state = IO_CMRG_STATE_RETRY;
      // The thread ends after asking for the reboot instead of going on to watch the device.
      return -1;
    default:  // FAILED
      b->tries = 0;
      b->state = IO_CMRG_STATE_RETRY;
      // With 0 the manager gives up and its thread ends; with 1 it starts over after the poll
      // interval, and with other values after the long wait.
      if (b->onFailure == 0) return -1;
      if (b->onFailure == 1) return poll;
      break;
  }
  return wait;
}

void conn_thread(void* arg) {
  io_cmgr_block* b = (io_cmgr_block*)arg;
  int idleSleeps = 0;
  while (b && !io_threads_stopping()) {
    // A row with neither a recovery level nor a poll interval just opens its connections: one
    // attempt about every second, and the thread ends after the eleventh. Lost devices are not
    // recovered in this mode.
    if (b->recoveryLevel == 0 && b->pollInterval == 0) {
      OpenStep(b);
      if (io_thread_wait_ms(1000)) break;
      if (++idleSleeps >= 11) break;
      continue;
    }
    int wait = ManagerStep(b);
    if (wait < 0) break;
    // A poll interval of 0 still pauses, so a configured manager never spins.
    if (io_thread_wait_ms(wait > 0 ? (unsigned)wait : 1u)) break;
  }
  io_log_console("zqkv_io:conn_thread(): ended.");
}
