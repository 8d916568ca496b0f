/*
 * Runs sitemodbus through the shared RunDaemon with its own settings and hooks.
 */
#include "sitemodbus/sitemodbus_process.h"

int main(int argc, char** argv) {
  return RunDaemon(SitemodbusSettings(), SitemodbusHooks(), argc, argv);
}
