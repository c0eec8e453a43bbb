// Entry of the boot checker.
#include "io/usbdev.h"
#include "kvinit/kvinit.h"

int main(int argc, char** argv) {
  usbdev_init();
  int status = KvinitMain(argc, argv, KvinitSystemHost());
  usbdev_exit();
  return status;
}
