#pragma once
// The library strip in an editor window: the window's Library record, the OVStrip that shows it,
// and the answers to the strip's requests, behind the window's LibraryPane interface
// (editor/window/LibraryPane.h). The program installs makeStripPane as the editor's factory.
//
// The library's folder is the capture folder of the settings, read again at every refresh (the
// preferences may change it); the tags are those of tags.ini in the data folder.
#include "editor/window/LibraryPane.h"

struct Library;

std::unique_ptr<LibraryPane> makeStripPane(Document& document, LibraryPaneHost host, QWidget* parent);

// The library record behind a pane made by makeStripPane, for tests; null for any other pane.
Library* stripPaneLibrary(LibraryPane& pane);
