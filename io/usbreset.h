// The USB bus reset: the connection managers and the light-gun link request a reset; a thread
// of its own looks at the request once a second, runs the bus reset script and holds the
// request as pending for 20 s after it, so the requesters wait for the bus to settle.
// Depends on: core/gamelog, core/spawn, core/thread.
#pragma once

// Starts the reset thread: 0, or -1 (logged) when it cannot be started.
int SysUsbReset_Init();
// Stops and joins the reset thread (shutdown).
int SysUsbReset_Shutdown();
int UsbResetRequest(const char* description);
int UsbResetPending();
int UsbResetCount();

// The script run for a bus reset (default "/zq/utils/reset_usb_bus.sh"); it gets no arguments.
void UsbResetSetScript(const char* path);
// The sleep of the reset thread (default: a sleep that SysUsbReset_Shutdown cuts short); tests
// install one that returns at once.
void UsbResetSetSleep(void (*sleep)(unsigned ms));
// Serves a pending request as the thread does: 1 reset done, 0 nothing pending, -1 the script
// failed (logged; the request is dropped and not counted).
int UsbResetServe();
