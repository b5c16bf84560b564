#pragma once
// The updater's version: the resource script and the log both read it here.
#define UPDATER_VERSION_NUMBERS 1, 20, 3, 0
#define UPDATER_VERSION_TEXT "1.20.3.0"
