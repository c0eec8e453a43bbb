/*
 * Compares a connection's live state with its connectedReported flag to announce changes, then
 * lends at most one page to the parser and gives it back.
 */
#include "io/usbpad_lib.h"

int usbpad_update(io_cmgr_connection* conn, const usbpad_messages* m, usbpad_parse_fn parse,
                  void* user, int* lost) {
  if (lost) *lost = 0;
  if (!conn) return 0;
  int active = io_cmgr_connection_active(conn);
  if (active && !conn->connectedReported) {
    io_log("%s", m->connected);
    if (m->onConnect) m->onConnect();
    conn->connectedReported = 1;
  } else if (!active && conn->connectedReported) {
    io_log("%s", m->disconnected);
    if (m->onDisconnect) m->onDisconnect();
    conn->connectedReported = 0;
    if (lost) *lost = 1;
  }
  // A disconnect does not end the update: a page still waiting is parsed, so lost can be 1 while
  // the result is 1.
  int page = io_cmgr_page_to_read(conn);
  if (page < 0) return 0;
  const dptable_page* p = &conn->table.pages[page];
  parse(p->buffer, p->used, user);
  io_cmgr_page_consumed(conn, page);
  return 1;
}

io_cmgr_connection* usbpad_connection(const io_usb_desc* desc, int pages) {
  io_cmgr_connection* conn = nullptr;
  if (io_cmgr_connection_create(&conn, IO_CMGR_KIND_USB, desc, pages) != 0) return nullptr;
  return conn;
}
