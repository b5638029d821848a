#pragma once
// The values a release of the program is built with.

// The program's version: shown by --version and the About window, written into crash reports,
// compared by the updater. The top CMakeLists.txt checks that it is the project's version.
#define ORVELLO_VERSION "1.4.9"

// The web page that takes the users' feedback ("Send feedback…").
#define ORVELLO_FEEDBACK_URL "https://orvello.example/feedback"
