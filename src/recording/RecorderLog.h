#pragma once
// recorder.log in the data folder: recreated when a recorder opens, one line per event, UTF-8,
// each line appended on its own (opened, written, closed), so a crash loses nothing written.
// Lines may come from any thread; failed writes are ignored.
#include <QString>

// The log's path (the data folder's recorder.log).
QString RecorderLogPath();
// Deletes the log and writes its header line.
void StartRecorderLog();
// Appends one line (at most 512 bytes, a line feed added).
void RecorderLog(const QString& line);
