#pragma once
// The texts of the About window: what the program is, its version and the licence notices of the
// outside software it links or loads. Plain constants, so they can be checked without a window.
#include "common/Version.h"

inline constexpr char kAboutVersionLine[] = "Version " ORVELLO_VERSION;
inline constexpr char kAboutDescription[] = "Lightweight screen capture, recording and annotation for Linux.";

// Shown in the window's notices box and copied by "Copy notices", lines separated by "\n". The QR
// code generator's licence asks for its notice to go with every copy, so it is given whole; the
// other libraries of the system are named with their licences (their own notices come with their
// packages). Only what the program itself links or loads is named: libcurl and OpenSSL come in
// only as dependencies of the Tesseract library, for features the program does not use.
inline constexpr char kThirdPartyNotices[] =
    "Orvello uses the following third-party software.\n"
    "\n"
    "QR Code generator library (C++)\n"
    "https://www.nayuki.io/page/qr-code-generator-library\n"
    "Copyright (c) Project Nayuki. (MIT License)\n"
    "\n"
    "Permission is hereby granted, free of charge, to any person obtaining a copy of this software and "
    "associated documentation files (the \"Software\"), to deal in the Software without restriction, "
    "including without limitation the rights to use, copy, modify, merge, publish, distribute, sublicense, "
    "and/or sell copies of the Software, and to permit persons to whom the Software is furnished to do so, "
    "subject to the following conditions:\n"
    "- The above copyright notice and this permission notice shall be included in all copies or substantial "
    "portions of the Software.\n"
    "- The Software is provided \"as is\", without warranty of any kind, express or implied, including but not "
    "limited to the warranties of merchantability, fitness for a particular purpose and noninfringement. In no "
    "event shall the authors or copyright holders be liable for any claim, damages or other liability, whether "
    "in an action of contract, tort or otherwise, arising from, out of or in connection with the Software or "
    "the use or other dealings in the Software.\n"
    "\n"
    "Orvello also uses these libraries of the system it runs on: Qt 6 (GNU LGPL 3), FFmpeg (GNU LGPL 2.1 or "
    "later) with x264 (GNU GPL 2 or later), Tesseract (Apache License 2.0) with Leptonica (BSD 2-Clause "
    "License), libdeflate (MIT License), the PulseAudio client library (GNU LGPL 2.1 or later) and libxcb "
    "(MIT/X11 License).";
