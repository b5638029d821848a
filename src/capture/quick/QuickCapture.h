#pragma once
// The capture command's quick path: `orvello --capture full|region=X,Y,W,H --output FILE.png`
// finished without loading the GUI libraries, whose loading would be most of the command's time.
//
// It takes only requests it can complete exactly as the full program would (same pixels, same
// file, same printed path, same exit code). Anything else, and every failure, is left to the
// full program, which handles every form of the command and explains what went wrong.
#include <string>

struct QuickCaptureRequest {
    bool full = false;
    int x = 0, y = 0, w = 0, h = 0;
    std::string output;
};

// The request, when `argv` is one this path takes; false otherwise.
bool ParseQuickCapture(int argc, const char* const* argv, QuickCaptureRequest& out);

// Runs the request; true when it is done and the path has been printed, false to leave it (and
// any error) to the full program. Nothing is left behind when it returns false.
bool RunQuickCapture(const QuickCaptureRequest& request);
