/*
 * Runs the common daemon with the web process's settings and hooks.
 */
#include "web/web_process.h"

int main(int argc, char** argv) { return RunDaemon(WebSettings(), WebHooks(), argc, argv); }
