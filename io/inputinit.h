// Start and stop of the game's input layer: hands the I/O library the host's clock and log,
// the connection manager's recovery hooks (USB bus reset, power cycle) and the callbacks that
// book device connections and losses in the "io_connections" and "io_umc_conn" audits.
// Start-up calls InputSetup, InputInit, InputInit_Vio2 and SysUsbReset_Init in that order.
// Depends on: core/frameclock, core/gamelog, stores/sys, io/input, io/inputloop, io/io_spinner,
// io/io_vio, io/io_vio2, stores/iohealth, io/iolib, io/usbdev, io/usbreset, lightgun/tracking;
// SDL 1.2.
#pragma once
#include "io/input.h"

// The build setting ZQ_USB_BACKEND ("libusb" on a cabinet, "simulated" in a development build)
// chooses the USB bus backend before the library starts.
// 0; -1 InputSetup has not run; -2 key repeat could not be set; -3 the pointer Y inversion
// could not be set (both logged; start-up goes on).
int InputInit();
// With the VIO2 board enabled: runs the game's VIO2 configuration function, waits for the board
// to report ready (up to 100 board updates 50 ms apart, through the library's sleep) and stores
// its firmware text as the system information "SysInfoVio2Firmware". 0, ready or not; -1 when
// no configuration function is installed.
int InputInit_Vio2();
// Stops the I/O library and removes the hooks and callbacks InputInit installed.
int InputShutdown();

void InputSetVio2ConfigFunc(InputVio2ConfigFn fn);
// The game's callbacks, called after the bookkeeping; their result becomes the hook's result.
void InputSetVioDisconnectCallback(InputGameCallback fn);
void InputSetVioConnectCallback(InputGameCallback fn);
void InputSetSpinnerDisconnectCallback(InputGameCallback fn);
void InputSetSpinnerConnectCallback(InputGameCallback fn);
void InputSetVioReconnectInterval(int ms);
void InputSetSpinnerReconnectInterval(int ms);

// The auxiliary board has no device row: never connected.
int io_aux_is_connected();

// The bookkeeping hooks, as the device modules call them (0, or the game callback's result).
int InputVioDisconnected();
int InputVioConnected();
int InputSpinnerDisconnected();
int InputSpinnerConnected();
int InputUmcDisconnected();
int InputUmcConnected();
