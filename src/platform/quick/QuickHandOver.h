#pragma once
// The launcher's own hand-over of a file to the running instance. `orvello FILE` with the program
// already running only has to pass the path on; doing that here, over the instance's socket and
// without loading the toolkit, saves the full program's start-up on every such open. Anything
// out of the ordinary (no instance, another user's socket, an odd name, no answer) is left to the
// full program, which hands over or starts as usual, so the fast path never changes an outcome.
#include <string>

// The absolute, lexically cleaned path the full program would hand over for `arg` started in
// `cwd` (".", ".." and repeated slashes resolved without looking at the file system).
std::string HandOverPath(const std::string& arg, const std::string& cwd);

// Sends `text` as one hand-over frame to the instance listening on `socketPath` and waits up to
// `timeoutMs` for its answer. True only when a process of this user accepted it.
bool SendHandOver(const std::string& socketPath, const std::string& text, int timeoutMs);

// For `orvello FILE` (one argument naming an existing file, valid UTF-8): hands the file to the
// running instance. True when it was accepted; false when the full program should run instead.
bool TryQuickHandOver(int argc, char** argv);
