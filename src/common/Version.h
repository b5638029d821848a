#pragma once
// The program's version: shown by --version, written into crash reports, compared by the updater.
#define ORVELLO_VERSION "1.4.9"
