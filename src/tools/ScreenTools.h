#pragma once
// The screen tools that work on an area the user picks, or on text the user types: grab text,
// read a QR code, create a QR code. They run on the main thread; recognition runs in its helper
// process while the event loop goes on, so windows keep painting.
#include "capture/RunCapture.h"

class QWidget;

// Picks an area, recognises its text and puts it on the clipboard, then shows it in a text
// result window. A failure is shown in a box titled "Grab Text"; no text, in a notification.
void GrabText(CaptureContext& ctx);

// Picks an area and reads a QR code in it (retrying on an enlarged copy): its text goes to the
// clipboard and a text result window, or a box says none was found.
void ReadQrFromScreen(CaptureContext& ctx);

// Asks for a text and a size and opens the QR picture in the editor (through ctx.hooks).
void CreateQrCode(QWidget* owner, CaptureContext& ctx);

// The module size of the "Size" choice: 0 small (6 pixels), 1 medium (10), else large (16).
int QrModuleForChoice(int choice);
