#pragma once
// Connects services of the feature folders to the shared layers below them (for example the GIF
// encoder behind ".gif" saving). Called once at start-up by every role that saves images.
void InstallFeatureServices();
