#pragma once
// Recorded sound from the desktop's sound server: installs the factory that gives each recording a
// feed over audio/AudioCapture (the microphone and the monitor of an output, mixed at 48 kHz).
// Main thread, at start-up. Without the sound library or a server, each recording's start() says
// why and the recording goes on silent.
void UseServerAudioForRecordings();
