#pragma once
// What the menu handlers (Edit, Image, Insert, Effects, Share) share: finishing a document
// operation in the window, message boxes, placing a picture as an object, and recognising text in
// the helper process while the window goes on.
#include "common/Raster.h"
#include "common/Status.h"
#include "common/dialogs/MessageBox.h"
#include "recognition/Ocr.h"

#include <QString>
#include <functional>

class CommandHost;

// How the view follows an operation that changed the image.
enum class ViewAfter { Clamp, Fit };
// Ends a document operation: on success the canvas learns the new image size, the view is
// clamped or fitted, every view of the document is told and the window's bars are refreshed; a
// refusal is shown in the status bar and changes nothing. Returns whether it succeeded.
bool finishOperation(CommandHost& host, const Status& result, ViewAfter view);

// A message box over the host's window, caption "Orvello".
void tellUser(CommandHost& host, BoxIcon icon, const QString& text);

// Integer text typed into a prompt; `fallback` when it is not a number.
int promptNumber(const QString& text, int fallback);

// Adds `picture` as a new image object in the middle of the canvas, selected, with the Move tool,
// exactly as pasting a bitmap does (a picture larger than 90 % of the image is shown smaller).
void insertImageObject(CommandHost& host, const Raster& picture);

// Recognises the text of `image` in the helper process. Meanwhile the window keeps painting, the
// wait cursor shows and the status bar reads "Reading text…"; both go when the helper answers,
// and then `done` runs with its result. If the window closes first the helper is stopped and
// `done` never runs. A window runs one recognition at a time: asking again meanwhile only says so
// in the status bar, and returns false.
bool recognizeForWindow(CommandHost& host, const Raster& image, std::function<void(const OcrResult&)> done);
